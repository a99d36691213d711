// SPDX-License-Identifier: MIT
// White point stage: shifts a colour from the reference white to the target white through CIELAB,
// then blends it back toward the input for light and near-neutral colours.
//
// Every value below is one IEEE double operation, in the order written: the packet's bytes depend
// on the last bit, so no step is merged, reordered or computed another way (no cbrt, no x * x * x).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "color/color_adjuster.h"
#include "color/rounded_math.h"
#include "color/white_point_table.h"

namespace slidepack {
namespace {

using Row = std::array<double, 3>;

// One matrix row times a column, summed left to right in the row's column order.
double RowTimes(const Row& row, double first, double second, double third) {
  double sum = row[0] * first;
  sum = sum + row[1] * second;
  sum = sum + row[2] * third;
  return sum;
}

// Step 7: undoes the lightness term, as a cube above the inverse threshold, linearly at or below.
double Relative(double f) {
  if (f > kInverseThreshold) {
    return rounded::Pow(f, kCubeExponent);
  }
  return (f - kLinearOffset) * kInverseSlope;
}

// Step 10.
double LimitToUnit(double value) {
  if (value > 1.0) {
    return 1.0;
  }
  if (value < 0.0) {
    return 0.0;
  }
  return value;
}

// Step 12 for one channel: truncation toward zero, no rounding term, then clamped to a byte.
std::uint8_t Blend(double limited, double input, double weight) {
  const double converted = limited * (1.0 - weight);
  const double kept = input * weight;
  const double v = (converted + kept) * kChannelScale;
  const int level = static_cast<int>(v);
  return static_cast<std::uint8_t>(std::clamp(level, 0, 255));
}

}  // namespace

void ColorAdjuster::SetWhitePoint(std::int8_t whitePoint) {
  // Beyond -62..+62 the position needs rows outside the table; such values act as the nearest end.
  const int slider = std::clamp<int>(whitePoint, kWhitePointSliderMin, kWhitePointSliderMax);
  // 1. Position, the division first: 8 at -50, 4 at 0, 0 at +50.
  const double position = kCentrePosition - static_cast<double>(slider) / kSliderStepsPerRow;
  // 2. Row index, truncated toward zero (0 also for positions between -1 and 0).
  const int row = static_cast<int>(position);
  // 3. Fraction, negative when the slider lies beyond +50.
  const double fraction = position - row;
  // 4. Weights of row and row + 1; above 1 and below 0 beyond +50 (extrapolation along rows 0, 1).
  const double rowWeight = std::fabs(1.0 - fraction);
  const double nextWeight = 1.0 - rowWeight;
  // 5. Position 8 and beyond -50 take the end white point, never row 8.
  if (row == kEndWhitePointRow) {
    whiteX = kEndWhiteX;
    whiteZ = kEndWhiteZ;
    return;
  }
  // 6. Interpolate X and Z between row and row + 1.
  const Row& here = whitePointTable[static_cast<std::size_t>(row)];
  const Row& next = whitePointTable[static_cast<std::size_t>(row) + 1];
  whiteX = next[0] * nextWeight + here[0] * rowWeight;
  whiteZ = next[2] * nextWeight + here[2] * rowWeight;
}

void ColorAdjuster::AdjustWhitePoint(std::uint8_t& red, std::uint8_t& green,
                                     std::uint8_t& blue) const {
  // 1. Normalise; all three inputs are read before anything is stored.
  const double r = red / kChannelScale;
  const double g = green / kChannelScale;
  const double b = blue / kChannelScale;

  // 2. Forward matrix.
  const double x = RowTimes(kRgbToXyz[0], r, g, b);
  const double y = RowTimes(kRgbToXyz[1], r, g, b);
  const double z = RowTimes(kRgbToXyz[2], r, g, b);

  // 3. Cube roots under the reference white, with no linear segment; Y is not divided.
  const double fX = rounded::Pow(x / kReferenceWhiteX, kCubeRootExponent);
  const double fY = rounded::Pow(y, kCubeRootExponent);
  const double fZ = rounded::Pow(z / kReferenceWhiteZ, kCubeRootExponent);

  // 4. CIELAB a* and b*, from the plain cube roots.
  const double aStar = (fX - fY) * kAStarFactor;
  const double bStar = (fY - fZ) * kBStarFactor;

  // 5. Lightness term (L* + 16) / 116: the only value with a linear segment for dark colours.
  const double fL = y > kLightnessThreshold ? fY : kLinearSlope * y + kLinearOffset;

  // 6. Back toward XYZ.
  const double fXPrime = aStar / kAStarFactor + fL;
  const double fZPrime = fL - bStar / kBStarFactor;

  // 7. Relative X and Z.
  const double xr = Relative(fXPrime);
  const double zr = Relative(fZPrime);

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

  // 11. Protection weight, from the input values of step 1.
  const double mn = std::min({r, g, b});
  const double mx = std::max({r, g, b});
  double t = (mn - kLightThreshold) / kLightSpan;
  if (t < 0.0) {
    t = 0.0;
  }
  double n = (1.0 - (mx - mn)) - kNeutralThreshold;
  if (n < 0.0) {
    n = 0.0;
  }
  double w = t + n * kNeutralGain;
  if (w > 1.0) {
    w = 1.0;
  }

  // 12. Blend with the input and store red, then green, then blue.
  red = Blend(rLimited, r, w);
  green = Blend(gLimited, g, w);
  blue = Blend(bLimited, b, w);
}

}  // namespace slidepack
