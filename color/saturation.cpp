// SPDX-License-Identifier: MIT
// Saturation stage with the module's maths; the stage itself is in saturation_stage.h.
#include <cstdint>

#include "color/color_adjuster.h"
#include "color/saturation_stage.h"
#include "color/stage_maths.h"

namespace slidepack {

void ColorAdjuster::AdjustSaturation(std::uint8_t& red, std::uint8_t& green,
                                     std::uint8_t& blue) const {
  AdjustSaturationWith<RoundedMaths>(red, green, blue);
}

}  // namespace slidepack
