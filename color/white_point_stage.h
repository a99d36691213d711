// SPDX-License-Identifier: MIT
#pragma once
// White point stage, per pixel: shifts a colour from the reference white to the target white
// through CIELAB, then blends it back toward the input for light and near-neutral colours.
// A template over the maths functions (see stage_maths.h); the module instantiates it once, in
// white_point.cpp and in the pipeline of adjuster_pipeline.h.
//
// Every value below is one IEEE double operation, in the order written: the packet's bytes depend
// on the last bit, so no step is merged, reordered or computed another way (no cbrt, no x * x * x).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "color/color_adjuster.h"
#include "color/white_point_table.h"

namespace slidepack {
namespace white_point {

using Row = std::array<double, 3>;

// One matrix row times a column, summed left to right in the row's column order.
inline double RowTimes(const Row& row, double first, double second, double third) {
  double sum = row[0] * first;
  sum = sum + row[1] * second;
  sum = sum + row[2] * third;
  return sum;
}

// Step 7: undoes the lightness term, as a cube above the inverse threshold, linearly at or below.
template <class Maths>
double Relative(double f) {
  if (f > kInverseThreshold) {
    return Maths::Pow(f, kCubeExponent);
  }
  return (f - kLinearOffset) * kInverseSlope;
}

// Step 10.
inline double LimitToUnit(double value) {
  if (value > 1.0) {
    return 1.0;
  }
  if (value < 0.0) {
    return 0.0;
  }
  return value;
}

// Step 12 for one channel: truncation toward zero, no rounding term, then clamped to a byte.
inline std::uint8_t Blend(double limited, double input, double weight) {
  const double converted = limited * (1.0 - weight);
  const double kept = input * weight;
  const double v = (converted + kept) * kChannelScale;
  const int level = static_cast<int>(v);
  return static_cast<std::uint8_t>(std::clamp(level, 0, 255));
}

}  // namespace white_point

template <class Maths>
void ColorAdjuster::AdjustWhitePointWith(std::uint8_t& red, std::uint8_t& green,
                                         std::uint8_t& blue) const {
  using namespace white_point;
  // 1. Normalise; all three inputs are read before anything is stored.
  const double r = kChannelFractions[red];
  const double g = kChannelFractions[green];
  const double b = kChannelFractions[blue];

  // 11, taken first since it needs only the inputs: the protection weight. mn is the fraction of
  // the smallest channel, whose lightness part t comes from a table (fractions rise with bytes).
  const double mn = std::min({r, g, b});
  const double mx = std::max({r, g, b});
  double t = kLightnessParts[std::min({red, green, blue})];
  double n = (1.0 - (mx - mn)) - kNeutralThreshold;
  if (n < 0.0) {
    n = 0.0;
  }
  double w = t + n * kNeutralGain;
  if (w > 1.0) {
    w = 1.0;
  }
  if (w == 1.0) {
    // 12 with the converted colour weighted by 1 - w = 0: it drops out (a limited value in 0..1
    // times 0 is a zero), so steps 2 to 10 cannot change the result and are skipped.
    red = Blend(0.0, r, w);
    green = Blend(0.0, g, w);
    blue = Blend(0.0, b, w);
    return;
  }

  // 2. Forward matrix.
  const double x = RowTimes(kRgbToXyz[0], r, g, b);
  const double y = RowTimes(kRgbToXyz[1], r, g, b);
  const double z = RowTimes(kRgbToXyz[2], r, g, b);

  // 3. Cube roots under the reference white, with no linear segment; Y is not divided.
  const double fX = Maths::Pow(x / kReferenceWhiteX, kCubeRootExponent);
  const double fY = Maths::Pow(y, kCubeRootExponent);
  const double fZ = Maths::Pow(z / kReferenceWhiteZ, kCubeRootExponent);

  // 4. CIELAB a* and b*, from the plain cube roots.
  const double aStar = (fX - fY) * kAStarFactor;
  const double bStar = (fY - fZ) * kBStarFactor;

  // 5. Lightness term (L* + 16) / 116: the only value with a linear segment for dark colours.
  const double fL = y > kLightnessThreshold ? fY : kLinearSlope * y + kLinearOffset;

  // 6. Back toward XYZ.
  const double fXPrime = aStar / kAStarFactor + fL;
  const double fZPrime = fL - bStar / kBStarFactor;

  // 7. Relative X and Z.
  const double xr = Relative<Maths>(fXPrime);
  const double zr = Relative<Maths>(fZPrime);

  // 8. Under the target white; Y stays that of step 2.
  const double xPrime = whiteX * xr;
  const double zPrime = zr * whiteZ;

  // 9. Inverse matrix.
  const double rPrime = RowTimes(kXyzToRgb[0], xPrime, y, zPrime);
  const double gPrime = RowTimes(kXyzToRgb[1], xPrime, y, zPrime);
  const double bPrime = RowTimes(kXyzToRgb[2], xPrime, y, zPrime);

  // 10. Limit to 0..1.
  const double rLimited = LimitToUnit(rPrime);
  const double gLimited = LimitToUnit(gPrime);
  const double bLimited = LimitToUnit(bPrime);

  // 12. Blend with the input and store red, then green, then blue.
  red = Blend(rLimited, r, w);
  green = Blend(gLimited, g, w);
  blue = Blend(bLimited, b, w);
}

}  // namespace slidepack
