// SPDX-License-Identifier: MIT
#pragma once
// White point stage: shifts a colour from the reference white to the target white through
// CIELAB, then blends it back toward the input for light and near-neutral colours. Each step is
// written once over its lane type L, one colour (double) or two (a Pair), and both forms of the
// stage are built from the same steps: the one-colour form takes each power as it comes, the
// block form takes the powers of a whole block together.
//
// Every value below is one IEEE double operation, in the order written: the packet's bytes depend
// on the last bit, so no step is merged, reordered or computed another way (no cbrt, no x * x * x).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "color/white_point_table.h"
#include "maths/double_pair.h"

namespace slidepack {
namespace white_point {

using Row = std::array<double, 3>;
using rounded::Select;
using rounded::Splat;

// One matrix row times a column, summed left to right in the row's column order.
template <class L>
inline L RowTimes(const Row& row, L first, L second, L third) {
  L sum = Splat<L>(row[0]) * first;
  sum = sum + Splat<L>(row[1]) * second;
  sum = sum + Splat<L>(row[2]) * third;
  return sum;
}

// How much of its input a colour keeps, from its bytes and their fractions r, g, b: a lightness
// part from the smallest channel (a table, since fractions rise with bytes) and a neutrality part
// for channels that span less than 0.2, together at most 1.
inline double ProtectionWeight(std::uint8_t red, std::uint8_t green, std::uint8_t blue, double r,
                               double g, double b) {
  const double mn = std::min({r, g, b});
  const double mx = std::max({r, g, b});
  const double t = kLightnessParts[std::min({red, green, blue})];
  double n = (1.0 - (mx - mn)) - kNeutralThreshold;
  if (n < 0.0) {
    n = 0.0;
  }
  double w = t + n * kNeutralGain;
  if (w > 1.0) {
    w = 1.0;
  }
  return w;
}

// The arguments of the three cube roots: X and Z relative to the reference white, and Y, which
// is not divided (the lightness term reads it as it is).
template <class L>
struct CubeRootArguments {
  L x;
  L y;
  L z;
};

// Normalised red, green, blue to X / Xw, Y, Z / Zw through the forward matrix.
template <class L>
inline CubeRootArguments<L> ToRelativeXyz(L r, L g, L b) {
  const L x = RowTimes<L>(kRgbToXyz[0], r, g, b);
  const L y = RowTimes<L>(kRgbToXyz[1], r, g, b);
  const L z = RowTimes<L>(kRgbToXyz[2], r, g, b);
  return {x / Splat<L>(kReferenceWhiteX), y, z / Splat<L>(kReferenceWhiteZ)};
}

// fX' and fZ': the cube roots through CIELAB a* and b* and back, around the lightness term.
template <class L>
struct LabPrimes {
  L x;
  L z;
};

// From the plain cube roots fX, fY, fZ and Y: a* and b*, the lightness term (L* + 16) / 116, which
// alone has a linear segment for dark colours, and back toward XYZ.
template <class L>
inline LabPrimes<L> ThroughLab(L fX, L fY, L fZ, L y) {
  const L aStar = (fX - fY) * Splat<L>(kAStarFactor);
  const L bStar = (fY - fZ) * Splat<L>(kBStarFactor);
  const L fL = Select(y > Splat<L>(kLightnessThreshold), fY,
                      Splat<L>(kLinearSlope) * y + Splat<L>(kLinearOffset));
  return {aStar / Splat<L>(kAStarFactor) + fL, fL - bStar / Splat<L>(kBStarFactor)};
}

// Whether undoing the lightness term for f takes the cube (above the inverse threshold).
template <class L>
inline auto TakesCube(L f) {
  return f > Splat<L>(kInverseThreshold);
}

// Relative X or Z from f: its cube above the inverse threshold, else the linear term undone. The
// cube is the caller's, so that each form takes its powers its own way.
template <class L>
inline L Relative(L f, L cube) {
  return Select(TakesCube(f), cube, (f - Splat<L>(kLinearOffset)) * Splat<L>(kInverseSlope));
}

// A value limited to 0..1.
template <class L>
inline L LimitToUnit(L value) {
  return Select(value > Splat<L>(1.0), Splat<L>(1.0),
                Select(value < Splat<L>(0.0), Splat<L>(0.0), value));
}

// One channel's converted value blended with its input by the weight, on the 0..255 scale.
template <class L>
inline L Blend(L limited, L input, L weight) {
  const L converted = limited * (Splat<L>(1.0) - weight);
  const L kept = input * weight;
  return (converted + kept) * Splat<L>(kChannelScale);
}

template <class L>
struct Levels {
  L red;
  L green;
  L blue;
};

// From relative X and Z and Y: under the target white, through the inverse matrix, limited to
// 0..1 and blended with the input fractions r, g, b; Y stays that of the forward matrix.
template <class L>
inline Levels<L> UnderTargetWhite(L xr, L zr, L y, L whiteX, L whiteZ, L r, L g, L b, L w) {
  const L xPrime = whiteX * xr;
  const L zPrime = zr * whiteZ;
  const L rPrime = RowTimes<L>(kXyzToRgb[0], xPrime, y, zPrime);
  const L gPrime = RowTimes<L>(kXyzToRgb[1], xPrime, y, zPrime);
  const L bPrime = RowTimes<L>(kXyzToRgb[2], xPrime, y, zPrime);
  return {Blend<L>(LimitToUnit<L>(rPrime), r, w), Blend<L>(LimitToUnit<L>(gPrime), g, w),
          Blend<L>(LimitToUnit<L>(bPrime), b, w)};
}

// A level to a byte: truncation toward zero, no rounding term, then clamped.
inline std::uint8_t ToChannel(double level) {
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(level), 0, 255));
}

// A colour that keeps its whole input (weight 1): the converted colour is weighted by 0, and a
// limited value in 0..1 times 0 is a zero, so the conversion cannot change it and is skipped.
inline std::uint8_t KeptChannel(double input) {
  return ToChannel(Blend<double>(0.0, input, 1.0));
}

}  // namespace white_point

// The stage with its target white (whose Y is 1).
struct WhitePointStage {
  double whiteX;
  double whiteZ;

  // The target white for a slider value, by interpolation in whitePointTable.
  static WhitePointStage ForSlider(std::int8_t whitePoint);

  // One colour, in place, with the powers of Maths (see stage_maths.h).
  template <class Maths>
  void AdjustColour(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;

  // count colours held as three arrays of channels, at most kColours, each given exactly the bytes
  // of AdjustColour<RoundedMaths>, two colours to a Pair and the powers of the block together.
  static constexpr std::size_t kColours = 128;
  void AdjustBlock(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                   std::size_t count) const;
};

template <class Maths>
void WhitePointStage::AdjustColour(std::uint8_t& red, std::uint8_t& green,
                                   std::uint8_t& blue) const {
  using namespace white_point;
  // All three inputs are read before anything is stored.
  const double r = kChannelFractions[red];
  const double g = kChannelFractions[green];
  const double b = kChannelFractions[blue];
  // The weight needs only the inputs, so it comes first and may spare the conversion.
  const double w = ProtectionWeight(red, green, blue, r, g, b);
  if (w == 1.0) {
    red = KeptChannel(r);
    green = KeptChannel(g);
    blue = KeptChannel(b);
    return;
  }
  const CubeRootArguments<double> xyz = ToRelativeXyz<double>(r, g, b);
  // Plain cube roots, without the linear segment of CIELAB.
  const double fX = Maths::Pow(xyz.x, kCubeRootExponent);
  const double fY = Maths::Pow(xyz.y, kCubeRootExponent);
  const double fZ = Maths::Pow(xyz.z, kCubeRootExponent);
  const LabPrimes<double> primes = ThroughLab<double>(fX, fY, fZ, xyz.y);
  // A cube only where Relative reads it.
  const double xCube = TakesCube(primes.x) ? Maths::Pow(primes.x, kCubeExponent) : 0.0;
  const double zCube = TakesCube(primes.z) ? Maths::Pow(primes.z, kCubeExponent) : 0.0;
  const double xr = Relative<double>(primes.x, xCube);
  const double zr = Relative<double>(primes.z, zCube);
  const Levels<double> levels = UnderTargetWhite<double>(xr, zr, xyz.y, whiteX, whiteZ, r, g, b, w);
  red = ToChannel(levels.red);
  green = ToChannel(levels.green);
  blue = ToChannel(levels.blue);
}

}  // namespace slidepack
