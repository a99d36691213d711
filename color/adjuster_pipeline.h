// SPDX-License-Identifier: MIT
#pragma once
// The pipeline of AdjustPixel, with its stages inlined into one function.
#include <cstdint>

#include "color/color_adjuster.h"
#include "color/saturation_stage.h"
#include "color/white_point_stage.h"

namespace slidepack {

template <class Maths>
void ColorAdjuster::AdjustPixelWith(std::uint8_t& red, std::uint8_t& green,
                                    std::uint8_t& blue) const {
  if (enabled == 0) {
    return;
  }
  // The stages work on copies, which stay in registers; the caller's bytes are written once.
  std::uint8_t r = red;
  std::uint8_t g = green;
  std::uint8_t b = blue;
  if (cachedTone != 0) {
    r = toneCurve[r];
    g = toneCurve[g];
    b = toneCurve[b];
  }
  if (cachedBlack != 0 || cachedCyan != 0 || cachedMagenta != 0 || cachedYellow != 0) {
    ApplyCmykCurves(r, g, b);
  }
  if (cachedWhitePoint != 0) {
    WhitePointStage{whiteX, whiteZ}.AdjustColour<Maths>(r, g, b);
  }
  if (cachedSaturation != 0) {
    SaturationStage{saturationCurve}.AdjustColour<Maths>(r, g, b);
  }
  red = r;
  green = g;
  blue = b;
}

}  // namespace slidepack
