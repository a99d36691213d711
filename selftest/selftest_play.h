/* SPDX-License-Identifier: MIT */
/*
 * One job played as a driver plays it, through a table of the module's exports: the Linux build
 * passes the functions themselves, slidepack-selftest what it found in the DLL by ordinal, so both
 * make the same calls in the same order and what the two record can be compared field by field.
 * Compiles as C99.
 */
#ifndef SLIDEPACK_SELFTEST_PLAY_H
#define SLIDEPACK_SELFTEST_PLAY_H

#include <stdint.h>
#include <string.h>

#include "selftest_jobs.h"
#include "slidepack/slidepack.h"

typedef struct SelftestExports {
  SlidepackPackager*(SLIDEPACK_CALL* allocatePackager)(PackagerDescriptor*); /* ordinal 1 */
  void(SLIDEPACK_CALL* deallocatePackager)(SlidepackPackager*);              /* 2 */
  int32_t(SLIDEPACK_CALL* downloadMediaSignatures)(uint32_t);                /* 4 */
  int32_t(SLIDEPACK_CALL* downloadResources)(const PackagerDescriptor*,      /* 5 */
                                             SlidepackPackager*);
  int32_t(SLIDEPACK_CALL* downloadSliders)(const PackagerDescriptor*);             /* 6 */
  int32_t(SLIDEPACK_CALL* getMediaSignaturesPacket)(uint32_t, uint8_t*, uint32_t); /* 7 */
  uint32_t(SLIDEPACK_CALL* getMediaSignaturesPacketSize)(void);                    /* 8 */
  uint32_t(SLIDEPACK_CALL* getResourcePacketSize)(SlidepackPackager*);             /* 10 */
  int32_t(SLIDEPACK_CALL* getSliderPacket)(const PackagerDescriptor*, uint8_t*,    /* 11 */
                                           uint32_t);
  uint32_t(SLIDEPACK_CALL* getSliderPacketSize)(const PackagerDescriptor*); /* 12 */
} SelftestExports;

/* What one job gave, besides the packet's bytes. */
typedef struct SelftestOutcome {
  int32_t allocated; /* AllocatePackager gave a packager */
  int32_t rangeMode; /* the record's fields after AllocatePackager corrected them */
  int32_t auxIndex;
  int32_t resourceDownload; /* ResMgrDownloadResources */
  uint32_t resourceSize;    /* ResMgrGetResourcePacketSize */
  int32_t sliderDownload;   /* ResMgrDownloadSliders */
  uint32_t sliderSize;      /* ResMgrGetSliderPacketSize */
  int32_t sliderFill;       /* ResMgrGetSliderPacket, -2 when the size left no room to call it */
  int32_t untouchedBeyond;  /* the buffer past the packet kept what it held */
} SelftestOutcome;

/* What the Linux module gave, as the build writes it into selftest_expected.h: the outcome and
 * the packet's SHA-256 in lower-case hex. */
typedef struct SelftestExpected {
  SelftestOutcome outcome;
  const char* sha256;
} SelftestExpected;

typedef struct SelftestExpectedMedia {
  int32_t download;
  uint32_t size;
  int32_t fill;
  const char* sha256;
} SelftestExpectedMedia;

/* Room for the larger packet and a margin past it that no fill may write. */
#define SLIDEPACK_SELFTEST_MARGIN 64u
#define SLIDEPACK_SELFTEST_BUFFER_SIZE (SLIDEPACK_GRID_PACKET_SIZE + SLIDEPACK_SELFTEST_MARGIN)
#define SLIDEPACK_SELFTEST_FILL_BYTE 0xEE

static int SelftestUntouched(const uint8_t* buffer, uint32_t from) {
  uint32_t i;
  for (i = from; i < SLIDEPACK_SELFTEST_BUFFER_SIZE; ++i) {
    if (buffer[i] != SLIDEPACK_SELFTEST_FILL_BYTE) {
      return 0;
    }
  }
  return 1;
}

/* Plays the job; the packet is the first outcome->sliderSize bytes of buffer. */
static void SelftestPlay(const SelftestExports* e, const SelftestJob* job, uint8_t* buffer,
                         SelftestOutcome* outcome) {
  PackagerDescriptor d;
  SlidepackPackager* packager;
  memset(&d, 0, sizeof d);
  d.size = SLIDEPACK_DESCRIPTOR_SIZE;
  d.deviceType = job->deviceType;
  d.auxIndex = job->auxIndex;
  d.rangeMode = job->rangeMode;
  d.whitePointSlider = job->sliders[0];
  d.toneSlider = job->sliders[1];
  d.saturationSlider = job->sliders[2];
  d.blackSlider = job->sliders[3];
  d.cyanSlider = job->sliders[4];
  d.magentaSlider = job->sliders[5];
  d.yellowSlider = job->sliders[6];

  packager = e->allocatePackager(&d);
  outcome->allocated = packager != NULL;
  outcome->rangeMode = d.rangeMode;
  outcome->auxIndex = d.auxIndex;
  outcome->resourceDownload = e->downloadResources(&d, packager);
  outcome->resourceSize = e->getResourcePacketSize(packager);
  outcome->sliderDownload = e->downloadSliders(&d);
  outcome->sliderSize = e->getSliderPacketSize(&d);
  memset(buffer, SLIDEPACK_SELFTEST_FILL_BYTE, SLIDEPACK_SELFTEST_BUFFER_SIZE);
  if (outcome->sliderSize <= SLIDEPACK_GRID_PACKET_SIZE) {
    outcome->sliderFill = e->getSliderPacket(&d, buffer, outcome->sliderSize);
    outcome->untouchedBeyond = SelftestUntouched(buffer, outcome->sliderSize);
  } else {
    outcome->sliderSize = 0;
    outcome->sliderFill = -2;
    outcome->untouchedBeyond = 1;
  }
  e->deallocatePackager(packager);
}

/* The media-signature questions; the packet is the first *size bytes of buffer. */
static void SelftestPlayMedia(const SelftestExports* e, uint8_t* buffer, int32_t* download,
                              uint32_t* size, int32_t* fill) {
  *download = e->downloadMediaSignatures(0);
  *size = e->getMediaSignaturesPacketSize();
  memset(buffer, SLIDEPACK_SELFTEST_FILL_BYTE, SLIDEPACK_SELFTEST_BUFFER_SIZE);
  if (*size <= SLIDEPACK_GRID_PACKET_SIZE) {
    *fill = e->getMediaSignaturesPacket(0, buffer, *size);
  } else {
    *size = 0;
    *fill = -2;
  }
}

#endif /* SLIDEPACK_SELFTEST_PLAY_H */
