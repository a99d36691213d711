// SPDX-License-Identifier: MIT
// The slider exports work from the descriptor alone; no packager is involved.
#include "sliders/slider_lut.h"

extern "C" {

SLIDEPACK_API int32_t SLIDEPACK_CALL ResMgrDownloadSliders(const PackagerDescriptor* descriptor) {
  // Any non-zero slider byte counts, in range or not.
  const bool anySet = descriptor->whitePointSlider != 0 || descriptor->toneSlider != 0 ||
                      descriptor->saturationSlider != 0 || descriptor->blackSlider != 0 ||
                      descriptor->cyanSlider != 0 || descriptor->magentaSlider != 0 ||
                      descriptor->yellowSlider != 0;
  return anySet ? 1 : 0;
}

SLIDEPACK_API uint32_t SLIDEPACK_CALL
ResMgrGetSliderPacketSize(const PackagerDescriptor* descriptor) {
  return slidepack::SliderPacketSize(slidepack::SliderLutFormFor(descriptor->deviceType));
}

SLIDEPACK_API int32_t SLIDEPACK_CALL ResMgrGetSliderPacket(const PackagerDescriptor* descriptor,
                                                           uint8_t* buffer, uint32_t bufferSize) {
  return slidepack::FillSliderPacket(*descriptor, buffer, bufferSize,
                                     &slidepack::MakeColorAdjuster);
}

}  // extern "C"
