// SPDX-License-Identifier: MIT
// A driver written in C++: one grid slider packet through the whole protocol.
#include <slidepack/slidepack.h>

#include <cstdio>
#include <vector>

namespace {

int failures = 0;

// Takes the line as an argument because __LINE__ in this body would give the same line for every
// check. The macro below supplies the caller's.
void Check(bool ok, const char* what, int line) {
  if (!ok) {
    std::fprintf(stderr, "consumer.cpp:%d: failed: %s\n", line, what);
    ++failures;
  }
}

#define CHECK(cond) Check((cond), #cond, __LINE__)

}  // namespace

int main() {
  // Value initialization zeroes the record, so sliders not named below stay at 0.
  PackagerDescriptor descriptor = PackagerDescriptor();
  descriptor.size = SLIDEPACK_DESCRIPTOR_SIZE;
  descriptor.deviceType = 7;
  descriptor.rangeMode = 1;
  descriptor.saturationSlider = -30;
  descriptor.whitePointSlider = 15;

  SlidepackPackager* packager = AllocatePackager(&descriptor);
  CHECK(packager != nullptr);
  CHECK(ResMgrDownloadSliders(&descriptor) == 1);
  const uint32_t size = ResMgrGetSliderPacketSize(&descriptor);
  CHECK(size == SLIDEPACK_GRID_PACKET_SIZE);

  // Exactly size bytes, with no slack: size - 1 must be refused and size itself accepted.
  std::vector<uint8_t> packet(size, 0xA5);
  CHECK(ResMgrGetSliderPacket(&descriptor, packet.data(), size - 1) == -1);
  CHECK(packet[0] == 0xA5);
  CHECK(ResMgrGetSliderPacket(&descriptor, packet.data(), size) == 0);
  bool nodeBytesZero = true;
  // Every fourth byte from 0 must have changed from 0xA5 to 0.
  for (uint32_t i = 0; i < size; i += 4) {
    nodeBytesZero = nodeBytesZero && packet[i] == 0;
  }
  CHECK(nodeBytesZero);

  DeallocatePackager(packager);
  // Releasing null must do nothing, so callers need no test of their own.
  DeallocatePackager(nullptr);

  if (failures != 0) {
    return 1;
  }
  std::printf("consumer (C++): slider packet of %u bytes\n", static_cast<unsigned>(size));
  return 0;
}
