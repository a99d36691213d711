// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "slidepack/slidepack.h"

namespace slidepack::testing {

// The seven sliders in descriptor order (bytes 24..30).
struct Sliders {
  std::int8_t whitePoint = 0;
  std::int8_t tone = 0;
  std::int8_t saturation = 0;
  std::int8_t black = 0;
  std::int8_t cyan = 0;
  std::int8_t magenta = 0;
  std::int8_t yellow = 0;
};

// A valid 36-byte record with the given device, range mode and sliders; reserved bytes zero.
inline PackagerDescriptor MakeDescriptor(std::int32_t deviceType = 0, std::int32_t rangeMode = 0,
                                         const Sliders& sliders = {}) {
  PackagerDescriptor d{};
  d.size = SLIDEPACK_DESCRIPTOR_SIZE;
  d.deviceType = deviceType;
  d.rangeMode = rangeMode;
  d.whitePointSlider = sliders.whitePoint;
  d.toneSlider = sliders.tone;
  d.saturationSlider = sliders.saturation;
  d.blackSlider = sliders.black;
  d.cyanSlider = sliders.cyan;
  d.magentaSlider = sliders.magenta;
  d.yellowSlider = sliders.yellow;
  return d;
}

}  // namespace slidepack::testing
