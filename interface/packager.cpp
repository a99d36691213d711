// SPDX-License-Identifier: MIT
#include "interface/packager.h"

namespace slidepack {

Packager::~Packager() = default;

// Ignores the key, so no pointer to it outlives the call.
void Packager::SubmitKey(ResourceKey* /*key*/) {}

ResourceSource* Packager::GetResourceSource() {
  return nullptr;
}

std::int32_t Packager::NeedsResourceDownload() {
  return 0;
}

std::uint32_t Packager::GetResourcePacketSize() {
  return 0;
}

// Agrees with the packet size of 0: the buffer is never touched, so even null works.
void Packager::CopyResourcePacket(std::uint8_t* /*buffer*/, std::uint32_t /*bufferSize*/) {}

}  // namespace slidepack
