/* SPDX-License-Identifier: MIT */
/*
 * What every Windows client of these tests does with the module, as a driver does for one job:
 * allocate a packager, ask every download, size and fill question, check a node of the slider
 * packet, release the packager. Needs nothing but the public header (no C runtime: the MSVC-mode
 * client links none), and compiles as C and as C++.
 */
#ifndef SLIDEPACK_TESTS_WINDOWS_EVERY_EXPORT_H
#define SLIDEPACK_TESTS_WINDOWS_EVERY_EXPORT_H

#include <stddef.h>
#include <stdint.h>

#include "slidepack/slidepack.h"

/* 1 when the eleven exports the header declares answer a tone +50 grid job as documented. */
static int call_every_export(void) {
  static uint8_t buffer[SLIDEPACK_GRID_PACKET_SIZE];
  PackagerDescriptor d;
  uint8_t* bytes = (uint8_t*)&d;
  size_t i;
  uint8_t media = 0xEE;
  SlidepackPackager* packager;
  int ok;

  for (i = 0; i < sizeof d; ++i)
    bytes[i] = 0;
  d.size = SLIDEPACK_DESCRIPTOR_SIZE;
  d.deviceType = 7;
  d.toneSlider = 50;

  packager = AllocatePackager(&d);
  ok = packager != NULL;
  ok = ok && ResMgrDownloadResources(&d, packager) == 0;
  ok = ok && ResMgrGetResourcePacketSize(packager) == 0;
  ok = ok && ResMgrGetResourcePacket(buffer, sizeof buffer, packager) == 0;
  ok = ok && ResMgrDownloadMediaSignatures(0) == 0;
  ok = ok && ResMgrGetMediaSignaturesPacketSize() == 1;
  ok = ok && ResMgrGetMediaSignaturesPacket(0, &media, 1) == 0 && media == 0;
  ok = ok && ResMgrDownloadSliders(&d) == 1;
  ok = ok && ResMgrGetSliderPacketSize(&d) == SLIDEPACK_GRID_PACKET_SIZE;
  /* Grey (127, 127, 127) at byte 9824 under tone +50. */
  ok = ok && ResMgrGetSliderPacket(&d, buffer, sizeof buffer) == 0 && buffer[9825] == 191;
  DeallocatePackager(packager);
  return ok;
}

#endif /* SLIDEPACK_TESTS_WINDOWS_EVERY_EXPORT_H */
