// SPDX-License-Identifier: MIT
// White point stage across a block of colours: the steps of white_point_stage.h, each colour's
// operations exactly those of the one-colour stage, with the powers of the whole block taken
// together. Colours whose protection weight is 1 keep their input and skip the conversion, as
// they do there.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "color/color_adjuster.h"
#include "color/white_point_stage.h"
#include "color/white_point_table.h"
#include "maths/block_math.h"

namespace slidepack {

void ColorAdjuster::AdjustWhitePointBlock(std::uint8_t* red, std::uint8_t* green,
                                          std::uint8_t* blue, std::size_t count) const {
  using namespace white_point;
  // The colours that take the conversion, compacted: their place in the block, inputs, weight.
  std::size_t place[kBlockColours];
  double rIn[kBlockColours];
  double gIn[kBlockColours];
  double bIn[kBlockColours];
  double weight[kBlockColours];
  double yOf[kBlockColours];
  // Three cube-root arguments per colour (X / Xw, Y, Z / Zw), then two cube arguments (fX', fZ').
  double roots[3 * kBlockColours] = {};
  double rooted[3 * kBlockColours];
  double primes[2 * kBlockColours] = {};
  double cubed[2 * kBlockColours];

  std::size_t converted = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // 1 and 11.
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
      red[i] = Blend(0.0, r, w);
      green[i] = Blend(0.0, g, w);
      blue[i] = Blend(0.0, b, w);
      continue;
    }
    // 2, and the arguments of 3.
    const double x = RowTimes(kRgbToXyz[0], r, g, b);
    const double y = RowTimes(kRgbToXyz[1], r, g, b);
    const double z = RowTimes(kRgbToXyz[2], r, g, b);
    place[converted] = i;
    rIn[converted] = r;
    gIn[converted] = g;
    bIn[converted] = b;
    weight[converted] = w;
    yOf[converted] = y;
    roots[3 * converted] = x / kReferenceWhiteX;
    roots[3 * converted + 1] = y;
    roots[3 * converted + 2] = z / kReferenceWhiteZ;
    ++converted;
  }
  if (converted == 0) {
    return;
  }

  // 3.
  rounded::PowBlock(roots, kCubeRootExponent, rooted, 3 * converted);

  for (std::size_t k = 0; k < converted; ++k) {
    const double fX = rooted[3 * k];
    const double fY = rooted[3 * k + 1];
    const double fZ = rooted[3 * k + 2];
    const double y = yOf[k];
    // 4 to 6.
    const double aStar = (fX - fY) * kAStarFactor;
    const double bStar = (fY - fZ) * kBStarFactor;
    const double fL = y > kLightnessThreshold ? fY : kLinearSlope * y + kLinearOffset;
    primes[2 * k] = aStar / kAStarFactor + fL;
    primes[2 * k + 1] = fL - bStar / kBStarFactor;
  }

  // 7: the cubes of every colour, taken where the cube branch needs them.
  rounded::PowBlock(primes, kCubeExponent, cubed, 2 * converted);

  for (std::size_t k = 0; k < converted; ++k) {
    const double fXPrime = primes[2 * k];
    const double fZPrime = primes[2 * k + 1];
    const double xr =
        fXPrime > kInverseThreshold ? cubed[2 * k] : (fXPrime - kLinearOffset) * kInverseSlope;
    const double zr =
        fZPrime > kInverseThreshold ? cubed[2 * k + 1] : (fZPrime - kLinearOffset) * kInverseSlope;
    // 8 to 12.
    const double xPrime = whiteX * xr;
    const double zPrime = zr * whiteZ;
    const double y = yOf[k];
    const double rPrime = RowTimes(kXyzToRgb[0], xPrime, y, zPrime);
    const double gPrime = RowTimes(kXyzToRgb[1], xPrime, y, zPrime);
    const double bPrime = RowTimes(kXyzToRgb[2], xPrime, y, zPrime);
    const double w = weight[k];
    const std::size_t i = place[k];
    red[i] = Blend(LimitToUnit(rPrime), rIn[k], w);
    green[i] = Blend(LimitToUnit(gPrime), gIn[k], w);
    blue[i] = Blend(LimitToUnit(bPrime), bIn[k], w);
  }
}

}  // namespace slidepack
