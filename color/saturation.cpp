// SPDX-License-Identifier: MIT
// Saturation stage: not in effect yet; the slider's curve is built and changes nothing.
#include "color/color_adjuster.h"

namespace slidepack {

void ColorAdjuster::AdjustSaturation(std::uint8_t& /*red*/, std::uint8_t& /*green*/,
                                     std::uint8_t& /*blue*/) const {}

}  // namespace slidepack
