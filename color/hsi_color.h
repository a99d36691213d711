// SPDX-License-Identifier: MIT
#pragma once
// The steps of the saturation stage: a colour to hue, saturation and intensity (HSI, hue in
// degrees), its saturation through a curve, and back with the same hue and sum. The steps that
// the block form runs two colours at a time are written once over the lane type L, one colour
// (double) or two (a Pair); the rest are per colour in both forms.
//
// The floating-point operations run one at a time in the order written, each rounded to double:
// the hue decides the sector and feeds the cosines, and every channel is rounded at the end, so
// a reordered or fused operation could move a channel by one.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "color/adjustment_curve.h"
#include "color/stage_maths.h"
#include "maths/double_pair.h"

namespace slidepack {

// level / 255.0 for every saturation level 0..255: the new saturation's division, done once,
// same bits.
inline constexpr std::array<double, 256> kLevelFractions = [] {
  std::array<double, 256> fractions{};
  for (std::size_t level = 0; level < fractions.size(); ++level) {
    fractions[level] = static_cast<double>(level) / 255.0;
  }
  return fractions;
}();

namespace hsi {

using rounded::Select;
using rounded::Splat;

inline constexpr double kOneThird = 0.3333333333333333;  // multiplied, never a division by 3
inline constexpr double kDegreesPerRadian = 57.3;        // not 180/pi: hues are on this scale
inline constexpr double kHalf = 0.5;

// A double becomes an integer by truncation toward zero.
inline std::int32_t Truncate(double value) {
  return static_cast<std::int32_t>(value);
}

// What the forward conversion takes from the channels in integers, all exact.
struct IntegerParts {
  std::int32_t sum;      // red + green + blue, 0..765; the back conversion scales by it
  std::int32_t minimum;  // the smallest channel
  std::int32_t spread;   // (r - g)^2 + (r - b)(g - b), never negative: 0 exactly for a grey
  std::int32_t excess;   // 2 r - g - b, the arc cosine's numerator
};

inline IntegerParts IntegerPartsOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const std::int32_t r = red;
  const std::int32_t g = green;
  const std::int32_t b = blue;
  return {r + g + b, std::min({r, g, b}), (r - g) * (r - g) + (r - b) * (g - b), 2 * r - g - b};
}

// 1 - minimum / intensity, from the sum S; none for black, whose intensity is 0 (its lane divides
// by 1 instead, so that no lane divides by zero).
template <class L>
inline L SaturationOf(L s, L minimum) {
  const L intensity = s * Splat<L>(kOneThird);
  const auto black = s == Splat<L>(0.0);
  const L quotient = minimum / Select(black, Splat<L>(1.0), intensity);
  return Select(black, Splat<L>(0.0), Splat<L>(1.0) - quotient);
}

// The arc cosine's argument (excess / 2) / sqrt(spread), within -1..1 for channels 0..255. A grey
// (root 0) has no hue and its argument is never used; its lane divides by 1 instead of 0.
template <class L>
inline L HueCosine(L excess, L root) {
  return (excess * Splat<L>(kHalf)) / Select(root == Splat<L>(0.0), Splat<L>(1.0), root);
}

// The hue in degrees from the arc cosine, reflected when blue exceeds green.
inline double HueOf(double angle, std::uint8_t green, std::uint8_t blue) {
  const double hue = angle * kDegreesPerRadian;
  return blue > green ? 360.0 - hue : hue;
}

// The saturation as a level 0..255 (multiply, add the half, truncate), through the curve (level 0
// stays 0 without consulting it), and back to 0..1.
inline double MappedSaturation(double saturation, const AdjustmentCurve& curve) {
  const double scaled = saturation * 255.0;
  const std::int32_t level = Truncate(scaled + kHalf);
  const std::int32_t newLevel = level == 0 ? 0 : curve[static_cast<std::size_t>(level)];
  return kLevelFractions[static_cast<std::size_t>(newLevel)];
}

// Which third of the hue circle a hue lies in, and its angle h from that third's start: a hue of
// exactly 120 is in the first, one of exactly 240 in the second.
struct Sector {
  int index;  // 1, 2 or 3
  double h;
};

inline Sector SectorOf(double hue) {
  if (hue <= 120.0) {
    return {1, hue};
  }
  if (hue <= 240.0) {
    return {2, hue - 120.0};
  }
  return {3, hue - 240.0};
}

// The arguments, in radians, of the two cosines of high: h and 60 - h.
template <class L>
struct CosineArguments {
  L ofH;
  L ofRest;
};

template <class L>
inline CosineArguments<L> CosineArgumentsOf(L h) {
  return {h / Splat<L>(kDegreesPerRadian), (Splat<L>(60.0) - h) / Splat<L>(kDegreesPerRadian)};
}

// The share of the sector's leading channel, from the two cosines: cos(h) s / cos(60 - h), plus 1,
// times one third; cos(60 - h) is at least 0.5, since 60 - h lies within -60..60.
template <class L>
inline L HighShare(L cosH, L cosRest, L saturation) {
  const L a = cosH * saturation;
  const L q = a / cosRest;
  return (q + Splat<L>(1.0)) * Splat<L>(kOneThird);
}

// The three shares of the sum, from the new saturation and the leading share: the trailing
// channel's (1 - s) / 3, and what is left for the middle one.
template <class L>
struct Shares {
  L high;
  L rest;
  L low;
};

template <class L>
inline Shares<L> SharesOf(L saturation, L high) {
  const L low = (Splat<L>(1.0) - saturation) * Splat<L>(kOneThird);
  return {high, Splat<L>(1.0) - (high + low), low};
}

// Each share times the sum S, plus the half that rounds it: what truncation makes a channel.
template <class L>
inline Shares<L> ScaledShares(const Shares<L>& shares, L s) {
  return {shares.high * s + Splat<L>(kHalf), shares.rest * s + Splat<L>(kHalf),
          shares.low * s + Splat<L>(kHalf)};
}

// Which share red, green and blue take in sectors 1, 2 and 3: 0 the high one, 1 the rest, 2 the
// low one.
inline constexpr std::array<std::array<std::uint8_t, 3>, 3> kSectorOrder{
    {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}}};

// The shares of red, green and blue by sector, each times the sum S and rounded; not yet clamped
// to 0..255, so that what the clamp has to correct can be seen.
inline std::array<std::int32_t, 3> ChannelsOf(int sector, const Shares<double>& shares, double s) {
  const Shares<double> scaled = ScaledShares<double>(shares, s);
  const std::array<double, 3> values{scaled.high, scaled.rest, scaled.low};
  const std::array<std::uint8_t, 3>& order = kSectorOrder[static_cast<std::size_t>(sector - 1)];
  return {Truncate(values[order[0]]), Truncate(values[order[1]]), Truncate(values[order[2]])};
}

// A rounded channel as a byte; for channels 0..255 only the upper bound ever acts.
inline std::uint8_t ClampToChannel(std::int32_t channel) {
  return static_cast<std::uint8_t>(std::clamp(channel, 0, 255));
}

}  // namespace hsi

// One colour in the HSI model, as the one-colour saturation stage sees it: converted from red,
// green and blue, given a new saturation, and converted back with the same hue and sum. The maths
// functions come from Maths (see stage_maths.h).
struct HsiColor {
  static constexpr double kOneThird = hsi::kOneThird;
  static constexpr double kDegreesPerRadian = hsi::kDegreesPerRadian;
  static constexpr double kHalf = hsi::kHalf;

  std::int32_t sum = 0;     // red + green + blue, 0..765; the back conversion scales by it
  double hue = 0.0;         // degrees, 0 <= hue < 360; 0 for every grey
  double saturation = 0.0;  // 0..1; 0 for black and every grey

  // The forward conversion.
  template <class Maths = RoundedMaths>
  static HsiColor FromRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  // The saturation as a level 0..255, through the curve, and back to 0..1.
  void MapSaturation(const AdjustmentCurve& curve);
  // The back conversion, rounded but not yet clamped to 0..255 (the caller's), so that what the
  // clamp has to correct can be seen.
  template <class Maths = RoundedMaths>
  std::array<std::int32_t, 3> ToRgbBeforeClamp() const;
};

template <class Maths>
inline HsiColor HsiColor::FromRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const hsi::IntegerParts parts = hsi::IntegerPartsOf(red, green, blue);
  HsiColor color;
  color.sum = parts.sum;
  color.saturation =
      hsi::SaturationOf<double>(static_cast<double>(parts.sum), static_cast<double>(parts.minimum));
  const double root = Maths::Sqrt(static_cast<double>(parts.spread));
  // A grey has hue 0 and takes no arc cosine.
  const double angle =
      root == 0.0 ? 0.0
                  : Maths::Acos(hsi::HueCosine<double>(static_cast<double>(parts.excess), root));
  color.hue = hsi::HueOf(angle, green, blue);
  return color;
}

inline void HsiColor::MapSaturation(const AdjustmentCurve& curve) {
  saturation = hsi::MappedSaturation(saturation, curve);
}

template <class Maths>
inline std::array<std::int32_t, 3> HsiColor::ToRgbBeforeClamp() const {
  const hsi::Sector sector = hsi::SectorOf(hue);
  // With no saturation left, cos(h) s is a finite cosine times 0, so the leading share is
  // (0 + 1) x one third: the cosines cannot change it and are not taken.
  double high = kOneThird;
  if (saturation != 0.0) {
    const hsi::CosineArguments<double> arguments = hsi::CosineArgumentsOf<double>(sector.h);
    high =
        hsi::HighShare<double>(Maths::Cos(arguments.ofH), Maths::Cos(arguments.ofRest), saturation);
  }
  return hsi::ChannelsOf(sector.index, hsi::SharesOf<double>(saturation, high),
                         static_cast<double>(sum));
}

}  // namespace slidepack
