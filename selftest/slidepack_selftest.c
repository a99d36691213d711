/* SPDX-License-Identifier: MIT */
/*
 * slidepack-selftest.exe: tells a driver team, on their own machine, whether the slidepack.dll
 * beside this program gives the packets it must. It loads the DLL from its own folder by full
 * path (never through the search path, so a slidepack.dll elsewhere is never the one tested),
 * finds the exports by ordinal as a driver may, plays the jobs of selftest_jobs.h, and compares
 * each outcome and each packet's SHA-256 (Windows' own bcrypt.dll, loaded from the system folder)
 * with what the Linux module gave at build time. One line per job that differs, then a verdict.
 * Exit status: 0 every job matches, 1 some differ, 2 the test could not run.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "selftest_play.h"
/* After selftest_play.h, whose types it fills in. */
#include "selftest_expected.h"

#if defined(_WIN64)
#define SELFTEST_ARCH "x64"
#else
#define SELFTEST_ARCH "x86"
#endif

#define PROGRAM "slidepack-selftest"

/* NTSTATUS, BCRYPT_ALG_HANDLE and BCRYPT_HASH_HANDLE as bcrypt.h declares them. */
typedef LONG(WINAPI* OpenAlgorithmProviderFn)(void** algorithm, LPCWSTR id, LPCWSTR provider,
                                              ULONG flags);
typedef LONG(WINAPI* CreateHashFn)(void* algorithm, void** hash, UCHAR* object, ULONG objectSize,
                                   UCHAR* secret, ULONG secretSize, ULONG flags);
typedef LONG(WINAPI* HashDataFn)(void* hash, UCHAR* input, ULONG size, ULONG flags);
typedef LONG(WINAPI* FinishHashFn)(void* hash, UCHAR* output, ULONG size, ULONG flags);
typedef LONG(WINAPI* DestroyHashFn)(void* hash);

/* Filled once by LoadSha256 and used by each Sha256Hex call, so LoadSha256 must have succeeded
   before the first job is played. The algorithm handle stays open until the process ends. */
static struct {
  void* algorithm;
  CreateHashFn createHash;
  HashDataFn hashData;
  FinishHashFn finishHash;
  DestroyHashFn destroyHash;
} sha256;

static wchar_t dllPath[32768];
static char shownPath[3 * 32768];
/* Shared by the jobs and the media signatures. Each play reuses it, so a packet has to be hashed
   before the next play starts. */
static uint8_t buffer[SLIDEPACK_SELFTEST_BUFFER_SIZE];

/* Every function pointer passes through here from FARPROC; the ordinal fixes its type. */
#define RESOLVE(field, type, ordinal) \
  (exports->field = (type)(void (*)(void))Resolve(module, ordinal))

/* MAKEINTRESOURCEA marks the number as an ordinal, which GetProcAddress would otherwise take for a
   pointer to a name. A missing export is reported here and null returned, so that the caller can
   go on to look up the rest. */
static FARPROC Resolve(HMODULE module, WORD ordinal) {
  FARPROC f = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  if (f == NULL) {
    printf("FAIL ordinal %u: slidepack.dll exports nothing there\n", (unsigned)ordinal);
  }
  return f;
}

/* slidepack.dll in the folder of this program, as a full path. */
static int FindDll(void) {
  static const wchar_t name[] = L"slidepack.dll";
  const DWORD capacity = (DWORD)(sizeof dllPath / sizeof dllPath[0]);
  /* A result equal to capacity means the path was cut short, so it is refused just as 0 is. */
  DWORD length = GetModuleFileNameW(NULL, dllPath, capacity);
  DWORD folder;
  if (length == 0 || length >= capacity) {
    printf("%s: FAIL: cannot tell this program's own folder (error %lu)\n", PROGRAM,
           (unsigned long)GetLastError());
    return 0;
  }
  folder = length;
  /* Walks back to just after the last separator. For C:\t\a.exe, length is 10 and folder stops at
     5, so the copy below gives C:\t\slidepack.dll. */
  while (folder > 0 && dllPath[folder - 1] != L'\\' && dllPath[folder - 1] != L'/') {
    --folder;
  }
  /* name takes 14 units with its terminator, so the largest folder that fits is 32754. A folder of
     0 means that no separator was found, and the result would be a bare name instead of a full
     path. */
  if (folder == 0 || folder + sizeof name / sizeof name[0] > capacity) {
    printf("%s: FAIL: cannot tell this program's own folder\n", PROGRAM);
    return 0;
  }
  memcpy(dllPath + folder, name, sizeof name);
  /* The conversion may replace characters that the ANSI code page lacks, so shownPath is for
     printing only and dllPath is what gets loaded. If it fails, a fixed text stands in and the
     test goes on. */
  if (WideCharToMultiByte(CP_ACP, 0, dllPath, -1, shownPath, (int)sizeof shownPath, NULL, NULL) ==
      0) {
    strcpy(shownPath, "slidepack.dll (beside this program)");
  }
  return 1;
}

static HMODULE LoadByFullPath(const wchar_t* path, DWORD flags) {
  /* Windows before the search-folder flags (Vista, 7 without KB2533623) refuses them. */
  HMODULE module = LoadLibraryExW(path, NULL, flags);
  /* Only this error leads to a second attempt; after any other failure the error code is still
     there for main to print. With a full path, the altered search looks for the DLL's own
     dependencies in its folder first. */
  if (module == NULL && GetLastError() == ERROR_INVALID_PARAMETER) {
    module = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return module;
}

static int LoadSha256(void) {
  static const wchar_t algorithmId[] = L"SHA256";
  /* From the system folder only: a bcrypt.dll beside this program is never loaded. */
  HMODULE bcrypt = LoadLibraryExW(L"bcrypt.dll", NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
  OpenAlgorithmProviderFn open;
  if (bcrypt == NULL && GetLastError() == ERROR_INVALID_PARAMETER) {
    wchar_t system[MAX_PATH + 16];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    /* The bound makes the append fit: at most 259 units, plus 12 for the backslash, name and
       terminator, is 271 of the 276 in system. If the call fails, bcrypt stays null and the check
       below reports it. */
    if (length > 0 && length < MAX_PATH) {
      memcpy(system + length, L"\\bcrypt.dll", sizeof L"\\bcrypt.dll");
      bcrypt = LoadLibraryExW(system, NULL, 0);
    }
  }
  if (bcrypt == NULL) {
    printf("%s: FAIL: cannot load Windows' bcrypt.dll (error %lu)\n", PROGRAM,
           (unsigned long)GetLastError());
    return 0;
  }
  open = (OpenAlgorithmProviderFn)(void (*)(void))GetProcAddress(bcrypt,
                                                                 "BCryptOpenAlgorithmProvider");
  sha256.createHash = (CreateHashFn)(void (*)(void))GetProcAddress(bcrypt, "BCryptCreateHash");
  sha256.hashData = (HashDataFn)(void (*)(void))GetProcAddress(bcrypt, "BCryptHashData");
  sha256.finishHash = (FinishHashFn)(void (*)(void))GetProcAddress(bcrypt, "BCryptFinishHash");
  sha256.destroyHash = (DestroyHashFn)(void (*)(void))GetProcAddress(bcrypt, "BCryptDestroyHash");
  /* The pointers are tested before open is called, since || stops at the first true operand. A
     negative NTSTATUS means failure, hence the < 0 here and in Sha256Hex. */
  if (open == NULL || sha256.createHash == NULL || sha256.hashData == NULL ||
      sha256.finishHash == NULL || sha256.destroyHash == NULL ||
      open(&sha256.algorithm, algorithmId, NULL, 0) < 0) {
    printf("%s: FAIL: bcrypt.dll offers no SHA-256\n", PROGRAM);
    return 0;
  }
  return 1;
}

/* The SHA-256 of size bytes at data in lower-case hex; 0 when bcrypt.dll fails. */
static int Sha256Hex(const uint8_t* data, uint32_t size, char hex[65]) {
  static const char digits[] = "0123456789abcdef";
  unsigned char digest[32];
  void* hash = NULL;
  int i;
  /* No object buffer is passed, which leaves the hash object's memory to bcrypt.dll. Once this
     call has succeeded, each way out must therefore go through destroyHash. */
  if (sha256.createHash(sha256.algorithm, &hash, NULL, 0, NULL, 0, 0) < 0) {
    return 0;
  }
  if (sha256.hashData(hash, (UCHAR*)data, size, 0) < 0 ||
      sha256.finishHash(hash, digest, sizeof digest, 0) < 0) {
    sha256.destroyHash(hash);
    return 0;
  }
  sha256.destroyHash(hash);
  /* Each byte gives two digits, high half first: 0xa7 is 167, so 167 >> 4 is 10, written a, and
     167 & 15 is 7. */
  for (i = 0; i < 32; ++i) {
    hex[2 * i] = digits[digest[i] >> 4];
    hex[2 * i + 1] = digits[digest[i] & 15];
  }
  hex[64] = '\0';
  return 1;
}

/* All ten lookups run before the result is formed, so one run lists every missing ordinal rather
   than just the first. Keep each ordinal paired with its exact signature: the casts in RESOLVE
   stop the compiler from checking it, and a mismatch would show only when the function is called. */
static int LoadExports(HMODULE module, SelftestExports* exports) {
  RESOLVE(allocatePackager, SlidepackPackager * (SLIDEPACK_CALL*)(PackagerDescriptor*), 1);
  RESOLVE(deallocatePackager, void(SLIDEPACK_CALL*)(SlidepackPackager*), 2);
  RESOLVE(downloadMediaSignatures, int32_t(SLIDEPACK_CALL*)(uint32_t), 4);
  RESOLVE(downloadResources,
          int32_t(SLIDEPACK_CALL*)(const PackagerDescriptor*, SlidepackPackager*), 5);
  RESOLVE(downloadSliders, int32_t(SLIDEPACK_CALL*)(const PackagerDescriptor*), 6);
  RESOLVE(getMediaSignaturesPacket, int32_t(SLIDEPACK_CALL*)(uint32_t, uint8_t*, uint32_t), 7);
  RESOLVE(getMediaSignaturesPacketSize, uint32_t(SLIDEPACK_CALL*)(void), 8);
  RESOLVE(getResourcePacketSize, uint32_t(SLIDEPACK_CALL*)(SlidepackPackager*), 10);
  RESOLVE(getSliderPacket, int32_t(SLIDEPACK_CALL*)(const PackagerDescriptor*, uint8_t*, uint32_t),
          11);
  RESOLVE(getSliderPacketSize, uint32_t(SLIDEPACK_CALL*)(const PackagerDescriptor*), 12);
  return exports->allocatePackager && exports->deallocatePackager &&
         exports->downloadMediaSignatures && exports->downloadResources &&
         exports->downloadSliders && exports->getMediaSignaturesPacket &&
         exports->getMediaSignaturesPacketSize && exports->getResourcePacketSize &&
         exports->getSliderPacket && exports->getSliderPacketSize;
}

/* Appends "; WHAT GOT, expected WANT" to a job's failure line when the two differ. */
static void Compare(char* line, size_t room, int* differs, const char* what, long got, long want) {
  size_t used;
  if (got == want) {
    return;
  }
  /* line must already be a terminated string, empty at first. snprintf cuts off what does not fit
     and still terminates, so used stays below room. The separator comes only from the second
     difference on. */
  used = strlen(line);
  snprintf(line + used, room - used, "%s%s %ld, expected %ld", *differs ? "; " : "", what, got,
           want);
  *differs = 1;
}

/* Returns 0 when the job matches, 1 when anything differs and -1 when the packet could not be
   hashed; main adds the 0 or 1 to its count and stops on -1. All comparisons run, so one line
   shows every difference found in the job. */
static int PlayJob(const SelftestExports* exports, size_t index) {
  const SelftestJob* job = &kSelftestJobs[index];
  const SelftestOutcome* want = &kSelftestExpected[index].outcome;
  SelftestOutcome got;
  char line[1024] = "";
  char hex[65];
  int differs = 0;
  SelftestPlay(exports, job, buffer, &got);
  Compare(line, sizeof line, &differs, "AllocatePackager gave a packager", got.allocated,
          want->allocated);
  Compare(line, sizeof line, &differs, "rangeMode after AllocatePackager", got.rangeMode,
          want->rangeMode);
  Compare(line, sizeof line, &differs, "auxIndex after AllocatePackager", got.auxIndex,
          want->auxIndex);
  Compare(line, sizeof line, &differs, "ResMgrDownloadResources", got.resourceDownload,
          want->resourceDownload);
  /* long has 32 bits on Windows, so a size of 2^31 or more would print as negative. Both sides are
     converted alike, so the test for equality still holds. */
  Compare(line, sizeof line, &differs, "ResMgrGetResourcePacketSize", (long)got.resourceSize,
          (long)want->resourceSize);
  Compare(line, sizeof line, &differs, "ResMgrDownloadSliders", got.sliderDownload,
          want->sliderDownload);
  Compare(line, sizeof line, &differs, "packet size", (long)got.sliderSize, (long)want->sliderSize);
  Compare(line, sizeof line, &differs, "ResMgrGetSliderPacket", got.sliderFill, want->sliderFill);
  Compare(line, sizeof line, &differs, "bytes past the packet untouched", got.untouchedBeyond,
          want->untouchedBeyond);
  /* Hashes as many bytes as this play gave, not as many as expected, so a wrong size normally
     shows up in the digest too. */
  if (!Sha256Hex(buffer, got.sliderSize, hex)) {
    printf("%s: FAIL: bcrypt.dll failed to hash a packet\n", PROGRAM);
    return -1;
  }
  /* strcmp heeds case, so the expected digests must be in lower-case hex, as Sha256Hex writes
     them. */
  if (strcmp(hex, kSelftestExpected[index].sha256) != 0) {
    const size_t used = strlen(line);
    snprintf(line + used, sizeof line - used, "%spacket SHA-256 %s, expected %s",
             differs ? "; " : "", hex, kSelftestExpected[index].sha256);
    differs = 1;
  }
  if (differs) {
    /* The labels start with the white point and have saturation third. LoadSliders passes
       saturation first, so its order must not be copied here. */
    printf(
        "FAIL job %lu \"%s\" (deviceType %ld, rangeMode %ld, sliders white point %d, tone %d, "
        "saturation %d, black %d, cyan %d, magenta %d, yellow %d): %s\n",
        (unsigned long)index, job->name, (long)job->deviceType, (long)job->rangeMode,
        job->sliders[0], job->sliders[1], job->sliders[2], job->sliders[3], job->sliders[4],
        job->sliders[5], job->sliders[6], line);
  }
  return differs;
}

/* Returns 0, 1 or -1 with the same meaning as PlayJob. */
static int PlayMedia(const SelftestExports* exports) {
  const SelftestExpectedMedia* want = &kSelftestExpectedMedia;
  int32_t download, fill;
  uint32_t size;
  char line[512] = "";
  char hex[65];
  int differs = 0;
  SelftestPlayMedia(exports, buffer, &download, &size, &fill);
  Compare(line, sizeof line, &differs, "ResMgrDownloadMediaSignatures", download, want->download);
  Compare(line, sizeof line, &differs, "packet size", (long)size, (long)want->size);
  Compare(line, sizeof line, &differs, "ResMgrGetMediaSignaturesPacket", fill, want->fill);
  if (!Sha256Hex(buffer, size, hex)) {
    printf("%s: FAIL: bcrypt.dll failed to hash a packet\n", PROGRAM);
    return -1;
  }
  if (strcmp(hex, want->sha256) != 0) {
    const size_t used = strlen(line);
    snprintf(line + used, sizeof line - used, "%spacket SHA-256 %s, expected %s",
             differs ? "; " : "", hex, want->sha256);
    differs = 1;
  }
  if (differs) {
    printf("FAIL media signatures: %s\n", line);
  }
  return differs;
}

int main(int argc, char** argv) {
  /* When the two counts differ the array size is -1, which does not compile. Both tables are read
     with the same index, so a stale set of expectations must not get as far as running. */
  typedef char
      JobsMatchExpectations[SLIDEPACK_SELFTEST_JOB_COUNT == SLIDEPACK_SELFTEST_EXPECTED_JOBS ? 1
                                                                                             : -1];
  SelftestExports exports;
  HMODULE module;
  size_t i;
  unsigned failed = 0;
  unsigned grid = 0;
  (void)sizeof(JobsMatchExpectations);
  if (argc > 1) {
    printf("usage: %s  (no arguments: tests slidepack.dll in this program's folder)\n", argv[0]);
    return 2;
  }
  if (!FindDll()) {
    return 2;
  }
  printf("%s %s (%s): %s\n", PROGRAM, SLIDEPACK_SELFTEST_VERSION, SELFTEST_ARCH, shownPath);
  /* Flushed before any code of the DLL runs, so the version and path are still seen if loading it
     or playing a job crashes the process. */
  fflush(stdout);
  /* These flags limit the search for the DLL's dependencies to its own folder and the system
     folder. The first of them requires a full path, which FindDll has built. */
  module = LoadByFullPath(dllPath, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == NULL) {
    printf(
        "%s: FAIL: cannot load %s (error %lu): slidepack.dll must be in this program's "
        "folder\n",
        PROGRAM, shownPath, (unsigned long)GetLastError());
    return 2;
  }
  if (!LoadExports(module, &exports)) {
    printf("%s: FAIL: %s lacks exports a driver calls: no job was played\n", PROGRAM, shownPath);
    return 2;
  }
  if (!LoadSha256()) {
    return 2;
  }
  /* A job that differs does not end the loop; only a failed hash does. The media signatures come
     after the jobs, the same order in which the expected results were recorded. */
  for (i = 0; i < SLIDEPACK_SELFTEST_JOB_COUNT; ++i) {
    const int differs = PlayJob(&exports, i);
    if (differs < 0) {
      return 2;
    }
    failed += (unsigned)differs;
    /* Counts expected sizes, not received ones. The total is printed only after every job has
       matched, when the two are equal. */
    grid += kSelftestExpected[i].outcome.sliderSize == SLIDEPACK_GRID_PACKET_SIZE;
  }
  {
    const int differs = PlayMedia(&exports);
    if (differs < 0) {
      return 2;
    }
    failed += (unsigned)differs;
  }
  if (failed > 0) {
    printf(
        "%s: FAIL: %u of %lu jobs differ from slidepack %s's: do not ship this "
        "slidepack.dll\n",
        PROGRAM, failed, (unsigned long)SLIDEPACK_SELFTEST_JOB_COUNT + 1,
        SLIDEPACK_SELFTEST_VERSION);
    return 1;
  }
  printf(
      "%s: PASS: %lu jobs (%lu slider packets of %u bytes, %u of %u, and the media "
      "signatures) match slidepack %s's, byte for byte\n",
      PROGRAM, (unsigned long)SLIDEPACK_SELFTEST_JOB_COUNT + 1,
      (unsigned long)SLIDEPACK_SELFTEST_JOB_COUNT - grid, SLIDEPACK_INTERLEAVED_PACKET_SIZE, grid,
      SLIDEPACK_GRID_PACKET_SIZE, SLIDEPACK_SELFTEST_VERSION);
  return 0;
}
