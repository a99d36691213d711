// SPDX-License-Identifier: MIT
#pragma once
// The jobs every benchmark measures: both packet forms with no sliders, with only the five curve
// sliders, and with all seven.
#include <cstdint>

#include "slidepack/slidepack.h"

namespace slidepack::bench {

inline constexpr std::int32_t kInterleavedDevice = 0;  // 4964 bytes, 1241 nodes
inline constexpr std::int32_t kGridDevice = 7;         // 19652 bytes, 4913 nodes

enum class SliderSet { kNone, kCurves, kAllSeven };

// All seven: white point 30, tone 20, saturation 30, black -15, cyan 10, magenta -10, yellow 5;
// the curves are the same five without the white point and saturation.
inline PackagerDescriptor Job(std::int32_t deviceType, SliderSet sliders) {
  PackagerDescriptor d{};
  d.size = SLIDEPACK_DESCRIPTOR_SIZE;
  d.deviceType = deviceType;
  if (sliders != SliderSet::kNone) {
    d.toneSlider = 20;
    d.blackSlider = -15;
    d.cyanSlider = 10;
    d.magentaSlider = -10;
    d.yellowSlider = 5;
  }
  if (sliders == SliderSet::kAllSeven) {
    d.whitePointSlider = 30;
    d.saturationSlider = 30;
  }
  return d;
}

}  // namespace slidepack::bench
