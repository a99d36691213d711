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
void WhitePointStage::AdjustBlock(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                                  std::size_t count) const {
  using namespace white_point;
  using rounded::At;
  using rounded::Both;
  using rounded::Pair;
  using rounded::Store;
  // The colours that take the conversion, compacted (an even number of lanes, the last one a
  // harmless stand-in when needed): their place in the block, inputs and weight.
  std::size_t place[kColours];
  alignas(16) double rIn[kColours];
  alignas(16) double gIn[kColours];
  alignas(16) double bIn[kColours];
  alignas(16) double weight[kColours];
  alignas(16) double yOf[kColours];
  // The cube-root arguments X / Xw, Y, Z / Zw of every colour, one run each, then the cube
  // arguments fX', fZ'; with their results.
  alignas(16) double roots[3 * kColours];
  alignas(16) double rooted[3 * kColours];
  alignas(16) double primes[2 * kColours];
  alignas(16) double cubed[2 * kColours];
  alignas(16) double levels[3 * kColours];

  std::size_t converted = 0;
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

  for (std::size_t k = 0; k < lanes; k += 2) {
    const CubeRootArguments<Pair> xyz = ToRelativeXyz<Pair>(At(rIn + k), At(gIn + k), At(bIn + k));
    Store(yOf + k, xyz.y);
    Store(roots + k, xyz.x);
    Store(roots + lanes + k, xyz.y);
    Store(roots + 2 * lanes + k, xyz.z);
  }
  rounded::PowBlock(roots, kCubeRootExponent, rooted, 3 * lanes);

  for (std::size_t k = 0; k < lanes; k += 2) {
    const LabPrimes<Pair> lab = ThroughLab<Pair>(At(rooted + k), At(rooted + lanes + k),
                                                 At(rooted + 2 * lanes + k), At(yOf + k));
    Store(primes + k, lab.x);
    Store(primes + lanes + k, lab.z);
  }
  // The cubes of every colour; Relative reads them only where the cube branch needs them.
  rounded::PowBlock(primes, kCubeExponent, cubed, 2 * lanes);

  const Pair targetX = Both(whiteX);
  const Pair targetZ = Both(whiteZ);
  for (std::size_t k = 0; k < lanes; k += 2) {
    const Pair xr = Relative<Pair>(At(primes + k), At(cubed + k));
    const Pair zr = Relative<Pair>(At(primes + lanes + k), At(cubed + lanes + k));
    const Levels<Pair> out =
        UnderTargetWhite<Pair>(xr, zr, At(yOf + k), targetX, targetZ, At(rIn + k), At(gIn + k),
                               At(bIn + k), At(weight + k));
    Store(levels + k, out.red);
    Store(levels + lanes + k, out.green);
    Store(levels + 2 * lanes + k, out.blue);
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
