/* SPDX-License-Identifier: MIT */
/*
 * Plays slidepack-selftest's jobs through the Linux module and writes what it gave: OUT/job-N.bin
 * and OUT/media.bin, each packet's bytes, and OUT/selftest_expected.h.in, the header of expected
 * outcomes with a @SHA256:FILE@ mark where each packet's digest goes (expected_results.cmake
 * fills them in). The Windows builds compile the self-test with the result.
 * Usage: slidepack_selftest_results OUT-DIR
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "selftest_play.h"

static uint8_t buffer[SLIDEPACK_SELFTEST_BUFFER_SIZE];

static int WriteFile(const char* dir, const char* name, const uint8_t* bytes, uint32_t size) {
  char path[4096];
  FILE* f;
  size_t written;
  /* snprintf returns the length it needed, without the terminator, so 4096 or more means the path
     was cut short and no file is opened. */
  if (snprintf(path, sizeof path, "%s/%s", dir, name) >= (int)sizeof path) {
    fprintf(stderr, "slidepack_selftest_results: path too long: %s/%s\n", dir, name);
    return 0;
  }
  f = fopen(path, "wb");
  if (f == NULL) {
    fprintf(stderr, "slidepack_selftest_results: cannot write %s\n", path);
    return 0;
  }
  written = fwrite(bytes, 1, size, f);
  /* fclose comes first so that it runs even after a short write; its result matters because
     buffered bytes may fail to reach the disk only on closing. A size of 0 succeeds and leaves an
     empty file. */
  if (fclose(f) != 0 || written != size) {
    fprintf(stderr, "slidepack_selftest_results: cannot write %s\n", path);
    return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  /* These functions are linked directly, so the compiler checks each signature, while the
     self-test fills the same table by ordinal. SelftestPlay then takes either table. */
  static const SelftestExports exports = {
      .allocatePackager = AllocatePackager,
      .deallocatePackager = DeallocatePackager,
      .downloadMediaSignatures = ResMgrDownloadMediaSignatures,
      .downloadResources = ResMgrDownloadResources,
      .downloadSliders = ResMgrDownloadSliders,
      .getMediaSignaturesPacket = ResMgrGetMediaSignaturesPacket,
      .getMediaSignaturesPacketSize = ResMgrGetMediaSignaturesPacketSize,
      .getResourcePacketSize = ResMgrGetResourcePacketSize,
      .getSliderPacket = ResMgrGetSliderPacket,
      .getSliderPacketSize = ResMgrGetSliderPacketSize,
  };
  const char* dir;
  char name[64];
  char header[256 * 1024];
  size_t used = 0;
  size_t i;
  int32_t download, fill;
  uint32_t size;
  if (argc != 2) {
    fprintf(stderr, "usage: slidepack_selftest_results OUT-DIR\n");
    return 2;
  }
  dir = argv[1];
/* used stays below the size of header, so there is room for a terminator at each call. With 10
   bytes left, 9 characters fit; a result of 10 means the text was cut, and main returns 1 without
   writing the header. */
#define APPEND(...)                                                                   \
  do {                                                                                \
    const int n = snprintf(header + used, sizeof header - used, __VA_ARGS__);         \
    if (n < 0 || (size_t)n >= sizeof header - used) {                                 \
      fprintf(stderr, "slidepack_selftest_results: the header outgrew its buffer\n"); \
      return 1;                                                                       \
    }                                                                                 \
    used += (size_t)n;                                                                \
  } while (0)

  APPEND(
      "/* What the Linux module gives for slidepack-selftest's jobs (selftest_jobs.h), written\n"
      " * at build time by slidepack_selftest_results and expected_results.cmake. */\n"
      "#define SLIDEPACK_SELFTEST_EXPECTED_JOBS %lu\n"
      "static const SelftestExpected kSelftestExpected[] = {\n",
      (unsigned long)SLIDEPACK_SELFTEST_JOB_COUNT);
  for (i = 0; i < SLIDEPACK_SELFTEST_JOB_COUNT; ++i) {
    SelftestOutcome o;
    SelftestPlay(&exports, &kSelftestJobs[i], buffer, &o);
    snprintf(name, sizeof name, "job-%lu.bin", (unsigned long)i);
    /* Saved before the next play reuses buffer. name also goes into the mark below, so the two
       agree: job 3 gives job-3.bin and @SHA256:job-3.bin@. */
    if (!WriteFile(dir, name, buffer, o.sliderSize)) {
      return 1;
    }
    /* The initialiser is positional, so these values must keep the order of SelftestOutcome's
       fields. The job's name lands inside a C comment and must not contain the characters that end
       one. */
    APPEND("    /* %lu: %s */\n    {{%d, %d, %d, %d, %uu, %d, %uu, %d, %d}, \"@SHA256:%s@\"},\n",
           (unsigned long)i, kSelftestJobs[i].name, o.allocated, o.rangeMode, o.auxIndex,
           o.resourceDownload, o.resourceSize, o.sliderDownload, o.sliderSize, o.sliderFill,
           o.untouchedBeyond, name);
  }
  SelftestPlayMedia(&exports, buffer, &download, &size, &fill);
  if (!WriteFile(dir, "media.bin", buffer, size)) {
    return 1;
  }
  /* Closes the array that the first APPEND opened, then adds the media signatures' single record. */
  APPEND(
      "};\nstatic const SelftestExpectedMedia kSelftestExpectedMedia = "
      "{%d, %uu, %d, \"@SHA256:media.bin@\"};\n",
      download, size, fill);
#undef APPEND
  /* Written last, so a failure before this point produces no new header. used leaves out the
     terminator, which therefore stays out of the file. */
  return WriteFile(dir, "selftest_expected.h.in", (const uint8_t*)header, (uint32_t)used) ? 0 : 1;
}
