// SPDX-License-Identifier: MIT
#include "tools/packets/slider_packet.h"

#include "tools/files/tool_error.h"

namespace slidepack::tooling {

// Gets slider packets through the module's exports: the size query sizes the buffer, and a nonzero
// result from the fill becomes a RunError.
std::vector<std::uint8_t> FillSliderPacket(const PackagerDescriptor& job) {
  std::vector<std::uint8_t> packet(ResMgrGetSliderPacketSize(&job));
  if (ResMgrGetSliderPacket(&job, packet.data(), static_cast<std::uint32_t>(packet.size())) != 0) {
    throw RunError("the module could not fill the slider packet");
  }
  return packet;
}

std::vector<std::uint8_t> FillGridSliderPacket(PackagerDescriptor job) {
  constexpr std::int32_t kGridDeviceType = 7;
  // job is a copy, so the caller's record keeps its own device type.
  if (ResMgrGetSliderPacketSize(&job) != SLIDEPACK_GRID_PACKET_SIZE) {
    job.deviceType = kGridDeviceType;
  }
  return FillSliderPacket(job);
}

}  // namespace slidepack::tooling
