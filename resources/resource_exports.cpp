// SPDX-License-Identifier: MIT
// The resource exports drive the packager's resource operations; no exception leaves them.
#include "interface/packager.h"
#include "slidepack/slidepack.h"

extern "C" {

SLIDEPACK_API int32_t SLIDEPACK_CALL
ResMgrDownloadResources(const PackagerDescriptor* /*descriptor*/, SlidepackPackager* packager) {
  if (packager == nullptr) {
    return 0;
  }
  try {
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
      return -1;
    }
    packager->CopyResourcePacket(buffer, bufferSize);
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
