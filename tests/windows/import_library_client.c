/* SPDX-License-Identifier: MIT */
/*
 * A C client linked against slidepack.dll's import library with nothing but the public header:
 * it only starts if every stdcall symbol the header declares binds to the DLL's plain export.
 */
#include <stdio.h>
#include <string.h>

#include "slidepack/slidepack.h"

int main(void) {
  PackagerDescriptor d;
  memset(&d, 0, sizeof d);
  d.size = SLIDEPACK_DESCRIPTOR_SIZE;
  d.deviceType = 7;
  d.toneSlider = 50;
  static uint8_t buffer[SLIDEPACK_GRID_PACKET_SIZE];
  uint8_t media = 0xEE;

  SlidepackPackager* packager = AllocatePackager(&d);
  int ok = packager != NULL;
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
  printf("import library client: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
