// SPDX-License-Identifier: MIT
// The resource exports: classify the job into a key, hand it to the packager, and relay the
// packager's answers. No exception leaves them.
#include "interface/packager.h"
#include "resources/resource_key.h"
#include "resources/resource_source.h"
#include "slidepack/slidepack.h"

namespace {

// The key's sourceValue when the packager has no resource source.
constexpr std::uint32_t kNoSourceValue = 1;

}  // namespace

extern "C" {

SLIDEPACK_API int32_t SLIDEPACK_CALL ResMgrDownloadResources(const PackagerDescriptor* descriptor,
                                                             SlidepackPackager* packager) {
  if (packager == nullptr) {
    return 0;  // the descriptor is not read
  }
  try {
    // Lives inside the try block, so it is gone, by return or by unwinding, before any answer.
    slidepack::ResourceKey key;
    slidepack::ResourceSource* source = packager->GetResourceSource();
    key.sourceValue = source != nullptr ? source->GetSourceValue() : kNoSourceValue;
    key.Classify(*descriptor);
    packager->SubmitKey(&key);
    return packager->NeedsResourceDownload();
  } catch (...) {
    return 0;
  }
}

SLIDEPACK_API uint32_t SLIDEPACK_CALL ResMgrGetResourcePacketSize(SlidepackPackager* packager) {
  if (packager == nullptr) {
    return 0;
  }
  try {
    return packager->GetResourcePacketSize();
  } catch (...) {
    return 0;
  }
}

SLIDEPACK_API int32_t SLIDEPACK_CALL ResMgrGetResourcePacket(uint8_t* buffer, uint32_t bufferSize,
                                                             SlidepackPackager* packager) {
  if (packager == nullptr) {
    return -1;
  }
  try {
    if (bufferSize < packager->GetResourcePacketSize()) {
      return -1;  // nothing written
    }
    packager->CopyResourcePacket(buffer, bufferSize);
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
