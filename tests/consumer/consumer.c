// SPDX-License-Identifier: MIT
// A driver written in C: one interleaved slider packet through the whole protocol.
#include <slidepack/slidepack.h>

#include <stdio.h>
#include <string.h>

// Takes one descriptor through the C interface in the order the calls build on each other:
// allocate a packager, ask whether there are sliders to download, ask for the packet size, fill a
// buffer of that size. The fill is then repeated with every slider at 0 to compare the two
// packets. A failed expectation is printed and counted here without stopping the run, and main
// turns a nonzero count into exit status 1.
static int failures = 0;

// A macro, so that __LINE__ is the line of the check itself. The do/while wrapper makes it one
// statement, which keeps it usable in an unbraced if.
#define CHECK(cond)                                                    \
  do {                                                                 \
    if (!(cond)) {                                                     \
      fprintf(stderr, "consumer.c:%d: failed: %s\n", __LINE__, #cond); \
      ++failures;                                                      \
    }                                                                  \
  } while (0)

enum { kGuard = 8, kFill = 0xA5 };

// The kGuard bytes after the packet show a fill that writes past its end.
static uint8_t packet[SLIDEPACK_INTERLEAVED_PACKET_SIZE + kGuard];
static uint8_t neutral[SLIDEPACK_INTERLEAVED_PACKET_SIZE];

int main(void) {
  PackagerDescriptor descriptor;
  SlidepackPackager* packager;
  uint32_t size;
  uint32_t i;
  int nodeBytesZero = 1;

  // Clears every slider that is not set below, so only the tone slider is nonzero.
  memset(&descriptor, 0, sizeof descriptor);
  descriptor.size = SLIDEPACK_DESCRIPTOR_SIZE;
  descriptor.deviceType = 0;
  descriptor.rangeMode = 9; /* out of range: AllocatePackager resets it in place */
  descriptor.toneSlider = 20;

  packager = AllocatePackager(&descriptor);
  CHECK(packager != NULL);
  CHECK(descriptor.rangeMode == 0);
  CHECK(ResMgrDownloadSliders(&descriptor) == 1);
  size = ResMgrGetSliderPacketSize(&descriptor);
  CHECK(size == SLIDEPACK_INTERLEAVED_PACKET_SIZE);

  memset(packet, kFill, sizeof packet);
  // One byte short: the fill must refuse with -1 and leave the buffer alone.
  CHECK(ResMgrGetSliderPacket(&descriptor, packet, size - 1) == -1);
  CHECK(packet[0] == kFill);
  CHECK(ResMgrGetSliderPacket(&descriptor, packet, (uint32_t)sizeof packet) == 0);
  // Bytes 0, 4, 8 and so on must be 0. The buffer held 0xA5, so a zero also proves the byte was
  // written.
  for (i = 0; i < size; i += 4) {
    nodeBytesZero = nodeBytesZero && packet[i] == 0;
  }
  CHECK(nodeBytesZero);
  // The fill was told of all size + 8 bytes but may write only the first size.
  for (i = size; i < sizeof packet; ++i) {
    CHECK(packet[i] == kFill);
  }

  /* The same lattice with every slider at 0: the tone slider must have changed the packet. */
  descriptor.toneSlider = 0;
  CHECK(ResMgrDownloadSliders(&descriptor) == 0);
  CHECK(ResMgrGetSliderPacket(&descriptor, neutral, (uint32_t)sizeof neutral) == 0);
  // Compares the packet alone; the guard bytes would lie outside neutral.
  CHECK(memcmp(packet, neutral, sizeof neutral) != 0);

  DeallocatePackager(packager);

  if (failures != 0) {
    return 1;
  }
  printf("consumer (C): slider packet of %u bytes\n", (unsigned)size);
  return 0;
}
