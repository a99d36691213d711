// SPDX-License-Identifier: MIT
// Media signatures never need a download; their packet is a single zero byte.
#include "slidepack/slidepack.h"

extern "C" {

SLIDEPACK_API int32_t SLIDEPACK_CALL ResMgrDownloadMediaSignatures(uint32_t /*ignored*/) {
  return 0;
}

SLIDEPACK_API uint32_t SLIDEPACK_CALL ResMgrGetMediaSignaturesPacketSize(void) {
  return SLIDEPACK_MEDIA_SIGNATURES_PACKET_SIZE;
}

SLIDEPACK_API int32_t SLIDEPACK_CALL ResMgrGetMediaSignaturesPacket(uint32_t /*ignored*/,
                                                                    uint8_t* buffer,
                                                                    uint32_t bufferSize) {
  if (bufferSize < SLIDEPACK_MEDIA_SIGNATURES_PACKET_SIZE) {
    return -1;
  }
  buffer[0] = 0;
  return 0;
}

}  // extern "C"
