// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

#include "color/color_adjuster.h"

namespace slidepack::testing {

// Opens an adjuster's state to the tests, for either variant.
template <class Adjuster = ColorAdjuster>
class AdjusterProbe : public Adjuster {
 public:
  using Adjuster::blackCurve;
  using Adjuster::cachedBlack;
  using Adjuster::cachedCyan;
  using Adjuster::cachedMagenta;
  using Adjuster::cachedSaturation;
  using Adjuster::cachedTone;
  using Adjuster::cachedWhitePoint;
  using Adjuster::cachedYellow;
  using Adjuster::cyanCurve;
  using Adjuster::enabled;
  using Adjuster::magentaCurve;
  using Adjuster::saturationCurve;
  using Adjuster::toneCurve;
  using Adjuster::whiteX;
  using Adjuster::whiteZ;
  using Adjuster::yellowCurve;
};

using Rgb = std::array<int, 3>;

// Runs one colour through the adjuster's virtual AdjustPixel.
inline Rgb Adjust(ColorAdjuster& adjuster, Rgb in) {
  auto red = static_cast<std::uint8_t>(in[0]);
  auto green = static_cast<std::uint8_t>(in[1]);
  auto blue = static_cast<std::uint8_t>(in[2]);
  adjuster.AdjustPixel(red, green, blue);
  return {red, green, blue};
}

}  // namespace slidepack::testing
