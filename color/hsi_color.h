// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "color/adjustment_curve.h"
#include "color/stage_maths.h"

namespace slidepack {

// level / 255.0 for every saturation level 0..255: step 8's division, done once, same bits.
inline constexpr std::array<double, 256> kLevelFractions = [] {
  std::array<double, 256> fractions{};
  for (std::size_t level = 0; level < fractions.size(); ++level) {
    fractions[level] = static_cast<double>(level) / 255.0;
  }
  return fractions;
}();

// One colour in the HSI model, as the saturation stage sees it: converted from red, green and
// blue, given a new saturation, and converted back with the same hue and sum. Inline, because
// the stage runs these once per pixel; see ColorAdjuster::AdjustSaturation. The maths functions
// come from Maths (see stage_maths.h).
//
// The floating-point operations run one at a time in the order of the steps, each rounded to
// double: the hue decides the sector and feeds the cosines, and every channel is rounded at the
// end, so a reordered or fused operation could move a channel by one.
struct HsiColor {
  static constexpr double kOneThird = 0.3333333333333333;  // multiplied, never a division by 3
  static constexpr double kDegreesPerRadian = 57.3;        // not 180/pi: hues are on this scale
  static constexpr double kHalf = 0.5;

  std::int32_t sum = 0;     // red + green + blue, 0..765; the back conversion scales by it
  double hue = 0.0;         // degrees, 0 <= hue < 360; 0 for every grey
  double saturation = 0.0;  // 0..1; 0 for black and every grey

  // Steps 1 to 5: the forward conversion.
  template <class Maths = RoundedMaths>
  static HsiColor FromRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  // Steps 6 to 8: the saturation as a level 0..255, through the curve, and back to 0..1.
  void MapSaturation(const AdjustmentCurve& curve);
  // Steps 9 to 14: the back conversion, rounded but not yet clamped to 0..255 (step 15 is the
  // caller's), so that what the clamp has to correct can be seen.
  template <class Maths = RoundedMaths>
  std::array<std::int32_t, 3> ToRgbBeforeClamp() const;

 private:
  // A double becomes an integer by truncation toward zero.
  static std::int32_t Truncate(double value) { return static_cast<std::int32_t>(value); }
};

template <class Maths>
inline HsiColor HsiColor::FromRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const std::int32_t r = red;
  const std::int32_t g = green;
  const std::int32_t b = blue;
  HsiColor color;

  // 1. The sum in integers, and as the double S.
  color.sum = r + g + b;
  const double s = static_cast<double>(color.sum);
  // 2. Intensity.
  const double intensity = s * kOneThird;
  // 3. Minimum.
  const std::int32_t minimum = std::min({r, g, b});
  // 4. Saturation: none for black, whose intensity is 0.
  if (color.sum == 0) {
    color.saturation = 0.0;
  } else {
    const double quotient = static_cast<double>(minimum) / intensity;
    color.saturation = 1.0 - quotient;
  }
  // 5.1. D is exact in integers and never negative.
  const std::int32_t d = (r - g) * (r - g) + (r - b) * (g - b);
  // 5.2.
  const double root = Maths::Sqrt(static_cast<double>(d));
  if (root == 0.0) {
    // 5.3. The three channels are equal.
    color.hue = 0.0;
  } else {
    // 5.4. For channels 0..255 the argument stays within -1..1.
    const std::int32_t n = 2 * r - g - b;
    const double half = static_cast<double>(n) * kHalf;
    const double cosine = half / root;
    const double angle = Maths::Acos(cosine);
    color.hue = angle * kDegreesPerRadian;
  }
  // 5.5. Reflect when blue exceeds green.
  if (b > g) {
    color.hue = 360.0 - color.hue;
  }
  return color;
}

inline void HsiColor::MapSaturation(const AdjustmentCurve& curve) {
  // 6. Multiply, then add the half, then truncate.
  const double scaled = saturation * 255.0;
  const std::int32_t level = Truncate(scaled + kHalf);
  // 7. Level 0 stays 0; the curve is not consulted.
  const std::int32_t newLevel = level == 0 ? 0 : curve[static_cast<std::size_t>(level)];
  // 8. newLevel / 255.0.
  saturation = kLevelFractions[static_cast<std::size_t>(newLevel)];
}

template <class Maths>
inline std::array<std::int32_t, 3> HsiColor::ToRgbBeforeClamp() const {
  // 9. Sector: a hue of exactly 120 is in the first, one of exactly 240 in the second.
  int sector = 0;
  double h = 0.0;
  if (hue <= 120.0) {
    sector = 1;
    h = hue;
  } else if (hue <= 240.0) {
    sector = 2;
    h = hue - 120.0;
  } else {
    sector = 3;
    h = hue - 240.0;
  }
  // 10.
  const double low = (1.0 - saturation) * kOneThird;
  // 11. a, b, q, high in this order; b is at least 0.5, since 60 - h lies within -60..60. With
  // no saturation left, a is a finite cosine times 0, so q is a zero and high is (0 + 1) x one
  // third: the cosines cannot change it and are not taken.
  double high = kOneThird;
  if (saturation != 0.0) {
    const double a = Maths::Cos(h / kDegreesPerRadian) * saturation;
    const double b = Maths::Cos((60.0 - h) / kDegreesPerRadian);
    const double q = a / b;
    high = (q + 1.0) * kOneThird;
  }
  // 12.
  const double rest = 1.0 - (high + low);
  // 13. The fractions of red, green and blue by sector.
  std::array<double, 3> fractions{high, rest, low};
  if (sector == 2) {
    fractions = {low, high, rest};
  } else if (sector == 3) {
    fractions = {rest, low, high};
  }
  // 14. Scale by the sum S and round.
  const double s = static_cast<double>(sum);
  std::array<std::int32_t, 3> channels{};
  for (std::size_t i = 0; i < 3; ++i) {
    const double scaled = fractions[i] * s;
    channels[i] = Truncate(scaled + kHalf);
  }
  return channels;
}

}  // namespace slidepack
