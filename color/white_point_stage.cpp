// SPDX-License-Identifier: MIT
// White point stage: the target white from the slider, once per load, and the stage across a
// block of colours, built from the steps of white_point_stage.h over pairs of colours.
//
// Every value below is one IEEE double operation, in the order written: the packet's bytes depend
// on the last bit.
#include "color/white_point_stage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "color/white_point_table.h"
#include "maths/block_math.h"
#include "maths/double_pair.h"

namespace slidepack {

WhitePointStage WhitePointStage::ForSlider(std::int8_t whitePoint) {
  // Beyond -62..+62 the position needs rows outside the table; such values act as the nearest end.
  const int slider = std::clamp<int>(whitePoint, kWhitePointSliderMin, kWhitePointSliderMax);
  // The position in the table, the division first: 8 at -50, 4 at 0, 0 at +50.
  const double position = kCentrePosition - static_cast<double>(slider) / kSliderStepsPerRow;
  // The row truncated toward zero (0 also for positions between -1 and 0), and the fraction
  // beyond it, negative when the slider lies beyond +50.
  const int row = static_cast<int>(position);
  const double fraction = position - row;
  // Weights of row and row + 1; above 1 and below 0 beyond +50 (extrapolation along rows 0, 1).
  const double rowWeight = std::fabs(1.0 - fraction);
  const double nextWeight = 1.0 - rowWeight;
  // Position 8 and beyond -50 take the end white point, never row 8.
  if (row == kEndWhitePointRow) {
    return {kEndWhiteX, kEndWhiteZ};
  }
  const white_point::Row& here = whitePointTable[static_cast<std::size_t>(row)];
  const white_point::Row& next = whitePointTable[static_cast<std::size_t>(row) + 1];
  return {next[0] * nextWeight + here[0] * rowWeight, next[2] * nextWeight + here[2] * rowWeight};
}

// The maths get the arrays' filled part only, which GCC cannot see through the calls; zeroing
// them first would cost a store for every entry of every block.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace {

using rounded::At;
using rounded::Both;
using rounded::Pair;
using rounded::Store;
using namespace white_point;
constexpr std::size_t kColours = WhitePointStage::kColours;

// The colours of a block that take the conversion, compacted into an even number of lanes (the
// last one a harmless stand-in when needed): their place in the block, input fractions, weight,
// and Y once the forward matrix has given it.
struct Converting {
  std::size_t count = 0;
  std::size_t lanes = 0;
  std::size_t place[kColours];
  alignas(16) double r[kColours];
  alignas(16) double g[kColours];
  alignas(16) double b[kColours];
  alignas(16) double weight[kColours];
  alignas(16) double y[kColours];
};

// Weighs every colour: those that keep their whole input are finished at once, the others are
// gathered for the conversion.
void Gather(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue, std::size_t count,
            Converting& colours) {
  for (std::size_t i = 0; i < count; ++i) {
    const double r = kChannelFractions[red[i]];
    const double g = kChannelFractions[green[i]];
    const double b = kChannelFractions[blue[i]];
    const double w = ProtectionWeight(red[i], green[i], blue[i], r, g, b);
    if (w == 1.0) {
      red[i] = KeptChannel(r);
      green[i] = KeptChannel(g);
      blue[i] = KeptChannel(b);
      continue;
    }
    const std::size_t k = colours.count++;
    colours.place[k] = i;
    colours.r[k] = r;
    colours.g[k] = g;
    colours.b[k] = b;
    colours.weight[k] = w;
  }
  colours.lanes = (colours.count + 1) & ~std::size_t{1};
  if (colours.lanes != colours.count) {
    colours.r[colours.count] = colours.g[colours.count] = colours.b[colours.count] = 0.5;
    colours.weight[colours.count] = 0.0;
  }
}

// fX' and fZ' of every gathered colour, one run each in primes: the forward matrix, the cube
// roots of the whole block together, and the way through CIELAB.
void ToLabPrimes(Converting& colours, double* primes) {
  const std::size_t lanes = colours.lanes;
  // The cube-root arguments X / Xw, Y, Z / Zw, one run each, and their roots.
  alignas(16) double roots[3 * kColours];
  alignas(16) double rooted[3 * kColours];
  for (std::size_t k = 0; k < lanes; k += 2) {
    const CubeRootArguments<Pair> xyz =
        ToRelativeXyz<Pair>(At(colours.r + k), At(colours.g + k), At(colours.b + k));
    Store(colours.y + k, xyz.y);
    Store(roots + k, xyz.x);
    Store(roots + lanes + k, xyz.y);
    Store(roots + 2 * lanes + k, xyz.z);
  }
  rounded::PowBlock(roots, kCubeRootExponent, rooted, 3 * lanes);
  for (std::size_t k = 0; k < lanes; k += 2) {
    const LabPrimes<Pair> lab = ThroughLab<Pair>(At(rooted + k), At(rooted + lanes + k),
                                                 At(rooted + 2 * lanes + k), At(colours.y + k));
    Store(primes + k, lab.x);
    Store(primes + lanes + k, lab.z);
  }
}

// The output levels of every gathered colour, one run per channel: the cubes of the whole block
// together (Relative reads them only where the cube branch needs them), then the target white.
void ToLevels(const Converting& colours, const double* primes, Pair targetX, Pair targetZ,
              double* levels) {
  const std::size_t lanes = colours.lanes;
  alignas(16) double cubed[2 * kColours];
  rounded::PowBlock(primes, kCubeExponent, cubed, 2 * lanes);
  for (std::size_t k = 0; k < lanes; k += 2) {
    const Pair xr = Relative<Pair>(At(primes + k), At(cubed + k));
    const Pair zr = Relative<Pair>(At(primes + lanes + k), At(cubed + lanes + k));
    const Levels<Pair> out =
        UnderTargetWhite<Pair>(xr, zr, At(colours.y + k), targetX, targetZ, At(colours.r + k),
                               At(colours.g + k), At(colours.b + k), At(colours.weight + k));
    Store(levels + k, out.red);
    Store(levels + lanes + k, out.green);
    Store(levels + 2 * lanes + k, out.blue);
  }
}

}  // namespace

void WhitePointStage::AdjustBlock(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                                  std::size_t count) const {
  Converting colours;
  Gather(red, green, blue, count, colours);
  if (colours.count == 0) {
    return;
  }
  alignas(16) double primes[2 * kColours];
  alignas(16) double levels[3 * kColours];
  ToLabPrimes(colours, primes);
  ToLevels(colours, primes, Both(whiteX), Both(whiteZ), levels);
  for (std::size_t k = 0; k < colours.count; ++k) {
    const std::size_t i = colours.place[k];
    red[i] = ToChannel(levels[k]);
    green[i] = ToChannel(levels[colours.lanes + k]);
    blue[i] = ToChannel(levels[2 * colours.lanes + k]);
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace slidepack
