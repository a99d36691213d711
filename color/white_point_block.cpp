// SPDX-License-Identifier: MIT
// White point stage across a block of colours: the steps of white_point_stage.h, each colour's
// operations exactly those of the one-colour stage, the arithmetic two colours at a time in a
// pair of doubles and the powers of the whole block taken together. Colours whose protection
// weight is 1 keep their input and skip the conversion, as they do there.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "color/color_adjuster.h"
#include "color/white_point_stage.h"
#include "color/white_point_table.h"
#include "maths/block_math.h"
#include "maths/double_pair.h"

namespace slidepack {
namespace {

using rounded::At;
using rounded::Both;
using rounded::Pair;
using rounded::Select;
using rounded::Store;

Pair RowTimes(const std::array<double, 3>& row, Pair first, Pair second, Pair third) {
  Pair sum = Both(row[0]) * first;
  sum = sum + Both(row[1]) * second;
  sum = sum + Both(row[2]) * third;
  return sum;
}

// Step 7 with the cube already taken.
Pair Relative(Pair f, Pair cube) {
  const Pair linear = (f - Both(kLinearOffset)) * Both(kInverseSlope);
  return Select(f > Both(kInverseThreshold), cube, linear);
}

Pair LimitToUnit(Pair value) {
  return Select(value > Both(1.0), Both(1.0), Select(value < Both(0.0), Both(0.0), value));
}

// Step 12 up to the truncation.
Pair Blend(Pair limited, Pair input, Pair weight) {
  const Pair converted = limited * (Both(1.0) - weight);
  const Pair kept = input * weight;
  return (converted + kept) * Both(kChannelScale);
}

std::uint8_t ToChannel(double v) {
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
}

}  // namespace

// The maths get the arrays' filled part only, which GCC cannot see through the calls; zeroing
// them first would cost a store for every entry of every block.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
void ColorAdjuster::AdjustWhitePointBlock(std::uint8_t* red, std::uint8_t* green,
                                          std::uint8_t* blue, std::size_t count) const {
  using namespace white_point;
  // The colours that take the conversion, compacted (an even number of lanes, the last one a
  // harmless stand-in when needed): their place in the block, inputs and weight.
  std::size_t place[kBlockColours];
  alignas(16) double rIn[kBlockColours];
  alignas(16) double gIn[kBlockColours];
  alignas(16) double bIn[kBlockColours];
  alignas(16) double weight[kBlockColours];
  alignas(16) double yOf[kBlockColours];
  // The cube-root arguments X / Xw, Y, Z / Zw of every colour, one run each, then the cube
  // arguments fX', fZ'; with their results.
  alignas(16) double roots[3 * kBlockColours];
  alignas(16) double rooted[3 * kBlockColours];
  alignas(16) double primes[2 * kBlockColours];
  alignas(16) double cubed[2 * kBlockColours];
  alignas(16) double levels[3 * kBlockColours];

  // 1 and 11.
  std::size_t converted = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double r = kChannelFractions[red[i]];
    const double g = kChannelFractions[green[i]];
    const double b = kChannelFractions[blue[i]];
    const double mn = std::min({r, g, b});
    const double mx = std::max({r, g, b});
    const double t = kLightnessParts[std::min({red[i], green[i], blue[i]})];
    double n = (1.0 - (mx - mn)) - kNeutralThreshold;
    if (n < 0.0) {
      n = 0.0;
    }
    double w = t + n * kNeutralGain;
    if (w > 1.0) {
      w = 1.0;
    }
    if (w == 1.0) {
      red[i] = white_point::Blend(0.0, r, w);
      green[i] = white_point::Blend(0.0, g, w);
      blue[i] = white_point::Blend(0.0, b, w);
      continue;
    }
    place[converted] = i;
    rIn[converted] = r;
    gIn[converted] = g;
    bIn[converted] = b;
    weight[converted] = w;
    ++converted;
  }
  if (converted == 0) {
    return;
  }
  const std::size_t lanes = (converted + 1) & ~std::size_t{1};
  if (lanes != converted) {
    rIn[converted] = gIn[converted] = bIn[converted] = 0.5;
    weight[converted] = 0.0;
  }

  // 2, and the arguments of 3.
  for (std::size_t k = 0; k < lanes; k += 2) {
    const Pair r = At(rIn + k);
    const Pair g = At(gIn + k);
    const Pair b = At(bIn + k);
    const Pair y = RowTimes(kRgbToXyz[1], r, g, b);
    Store(yOf + k, y);
    Store(roots + k, RowTimes(kRgbToXyz[0], r, g, b) / Both(kReferenceWhiteX));
    Store(roots + lanes + k, y);
    Store(roots + 2 * lanes + k, RowTimes(kRgbToXyz[2], r, g, b) / Both(kReferenceWhiteZ));
  }

  // 3.
  rounded::PowBlock(roots, kCubeRootExponent, rooted, 3 * lanes);

  // 4 to 6.
  for (std::size_t k = 0; k < lanes; k += 2) {
    const Pair fX = At(rooted + k);
    const Pair fY = At(rooted + lanes + k);
    const Pair fZ = At(rooted + 2 * lanes + k);
    const Pair y = At(yOf + k);
    const Pair aStar = (fX - fY) * Both(kAStarFactor);
    const Pair bStar = (fY - fZ) * Both(kBStarFactor);
    const Pair fL =
        Select(y > Both(kLightnessThreshold), fY, Both(kLinearSlope) * y + Both(kLinearOffset));
    Store(primes + k, aStar / Both(kAStarFactor) + fL);
    Store(primes + lanes + k, fL - bStar / Both(kBStarFactor));
  }

  // 7: the cubes of every colour, taken where the cube branch needs them.
  rounded::PowBlock(primes, kCubeExponent, cubed, 2 * lanes);

  // 7 to 12.
  const Pair targetX = Both(whiteX);
  const Pair targetZ = Both(whiteZ);
  for (std::size_t k = 0; k < lanes; k += 2) {
    const Pair xr = Relative(At(primes + k), At(cubed + k));
    const Pair zr = Relative(At(primes + lanes + k), At(cubed + lanes + k));
    const Pair xPrime = targetX * xr;
    const Pair zPrime = zr * targetZ;
    const Pair y = At(yOf + k);
    const Pair w = At(weight + k);
    Store(levels + k,
          Blend(LimitToUnit(RowTimes(kXyzToRgb[0], xPrime, y, zPrime)), At(rIn + k), w));
    Store(levels + lanes + k,
          Blend(LimitToUnit(RowTimes(kXyzToRgb[1], xPrime, y, zPrime)), At(gIn + k), w));
    Store(levels + 2 * lanes + k,
          Blend(LimitToUnit(RowTimes(kXyzToRgb[2], xPrime, y, zPrime)), At(bIn + k), w));
  }
  for (std::size_t k = 0; k < converted; ++k) {
    const std::size_t i = place[k];
    red[i] = ToChannel(levels[k]);
    green[i] = ToChannel(levels[lanes + k]);
    blue[i] = ToChannel(levels[2 * lanes + k]);
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace slidepack
