// SPDX-License-Identifier: MIT
// White point stage: not in effect yet; the slider is accepted and changes nothing.
#include "color/color_adjuster.h"

namespace slidepack {

void ColorAdjuster::SetWhitePoint(std::int8_t /*whitePoint*/) {}

void ColorAdjuster::AdjustWhitePoint(std::uint8_t& /*red*/, std::uint8_t& /*green*/,
                                     std::uint8_t& /*blue*/) const {}

}  // namespace slidepack
