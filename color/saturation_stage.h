// SPDX-License-Identifier: MIT
#pragma once
// Saturation stage, per pixel: converts a colour to hue, saturation and intensity, passes the
// saturation through saturationCurve and converts back with the same hue and intensity. A
// template over the maths functions (see stage_maths.h), like the white point stage.
#include <algorithm>
#include <array>
#include <cstdint>

#include "color/color_adjuster.h"
#include "color/hsi_color.h"

namespace slidepack {

template <class Maths>
void ColorAdjuster::AdjustSaturationWith(std::uint8_t& red, std::uint8_t& green,
                                         std::uint8_t& blue) const {
  // Steps 1 to 5 read all three channels before any is written.
  HsiColor color = HsiColor::FromRgb<Maths>(red, green, blue);
  // Steps 6 to 8.
  color.MapSaturation(saturationCurve);
  // Steps 9 to 14.
  const std::array<std::int32_t, 3> channels = color.ToRgbBeforeClamp<Maths>();
  // 15. For channels 0..255 only the upper bound ever acts.
  // 16. Stored red, green, blue, in that order.
  red = static_cast<std::uint8_t>(std::clamp(channels[0], 0, 255));
  green = static_cast<std::uint8_t>(std::clamp(channels[1], 0, 255));
  blue = static_cast<std::uint8_t>(std::clamp(channels[2], 0, 255));
}

}  // namespace slidepack
