// SPDX-License-Identifier: MIT
// Saturation stage across a block of colours, built from the steps of hsi_color.h over pairs of
// colours: the arc cosines of the whole block taken together and then its cosines. Greys take no
// arc cosine and colours left without saturation keep the leading share at one third, as in the
// one-colour form.
#include "color/saturation_stage.h"

#include <cstddef>
#include <cstdint>

#include "color/hsi_color.h"
#include "color/stage_maths.h"
#include "maths/block_math.h"
#include "maths/double_pair.h"

namespace slidepack {

// The maths get the arrays' filled part only, which GCC cannot see through the calls; zeroing
// them first would cost a store for every entry of every block.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace {

using namespace hsi;
using rounded::At;
using rounded::Both;
using rounded::Pair;
using rounded::Store;
constexpr std::size_t kColours = SaturationStage::kColours;

// A block's colours in an even number of lanes, the last one a harmless stand-in (a mid grey)
// when needed, with what each step leaves for the next.
struct Block {
  std::size_t count = 0;
  std::size_t lanes = 0;
  alignas(16) double sum[kColours];
  alignas(16) double saturation[kColours];  // from the forward conversion, then through the curve
  alignas(16) double root[kColours];        // sqrt(spread): 0 exactly for a grey
  alignas(16) double cosine[kColours];      // the arc cosine's argument, where root is not 0
  int sector[kColours];
  alignas(16) double h[kColours];  // the hue's angle from its sector's start
};

// Sum, saturation and the arc cosine's argument of every colour.
void Forward(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue,
             Block& block) {
  alignas(16) double minimum[kColours];
  alignas(16) double excess[kColours];
  for (std::size_t i = 0; i < block.lanes; ++i) {
    const IntegerParts parts =
        i < block.count ? IntegerPartsOf(red[i], green[i], blue[i]) : IntegerPartsOf(128, 128, 128);
    block.sum[i] = static_cast<double>(parts.sum);
    minimum[i] = static_cast<double>(parts.minimum);
    block.root[i] = RoundedMaths::Sqrt(static_cast<double>(parts.spread));
    excess[i] = static_cast<double>(parts.excess);
  }
  for (std::size_t k = 0; k < block.lanes; k += 2) {
    Store(block.saturation + k, SaturationOf<Pair>(At(block.sum + k), At(minimum + k)));
    Store(block.cosine + k, HueCosine<Pair>(At(excess + k), At(block.root + k)));
  }
}

// Hue and sector of every colour, the arc cosines of those that are not grey taken together, and
// the saturation through the curve.
void HuesAndSaturations(const std::uint8_t* green, const std::uint8_t* blue,
                        const AdjustmentCurve& curve, Block& block) {
  std::size_t hued[kColours];
  double arguments[kColours];
  double angles[kColours];
  double angle[kColours];
  std::size_t hues = 0;
  for (std::size_t i = 0; i < block.lanes; ++i) {
    angle[i] = 0.0;
    if (i < block.count && block.root[i] != 0.0) {
      hued[hues] = i;
      arguments[hues] = block.cosine[i];
      ++hues;
    }
  }
  rounded::AcosBlock(arguments, angles, hues);
  for (std::size_t k = 0; k < hues; ++k) {
    angle[hued[k]] = angles[k];
  }
  for (std::size_t i = 0; i < block.lanes; ++i) {
    const double hue = i < block.count ? HueOf(angle[i], green[i], blue[i]) : HueOf(angle[i], 0, 0);
    block.saturation[i] = MappedSaturation(block.saturation[i], curve);
    const Sector of = SectorOf(hue);
    block.sector[i] = of.index;
    block.h[i] = of.h;
  }
}

// The back conversion: the cosines of the whole block together, the shares, and the channels.
void Back(const Block& block, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue) {
  const std::size_t lanes = block.lanes;
  alignas(16) double cosineArguments[2 * kColours];
  alignas(16) double cosines[2 * kColours];
  for (std::size_t k = 0; k < lanes; k += 2) {
    const CosineArguments<Pair> of = CosineArgumentsOf<Pair>(At(block.h + k));
    Store(cosineArguments + k, of.ofH);
    Store(cosineArguments + lanes + k, of.ofRest);
  }
  rounded::CosBlock(cosineArguments, cosines, 2 * lanes);

  // Each share times the sum, plus the half, by share (high, rest, low) and colour.
  alignas(16) double scaled[3][kColours];
  for (std::size_t k = 0; k < lanes; k += 2) {
    const Pair saturation = At(block.saturation + k);
    // With no saturation left the leading share is one third, as the one-colour form keeps it.
    const Pair leading = Select(
        saturation != Both(0.0),
        HighShare<Pair>(At(cosines + k), At(cosines + lanes + k), saturation), Both(kOneThird));
    const Shares<Pair> shares =
        ScaledShares<Pair>(SharesOf<Pair>(saturation, leading), At(block.sum + k));
    Store(scaled[0] + k, shares.high);
    Store(scaled[1] + k, shares.rest);
    Store(scaled[2] + k, shares.low);
  }
  // The sector picks each channel's share by index, with no branch on it.
  for (std::size_t i = 0; i < block.count; ++i) {
    const std::array<std::uint8_t, 3>& order =
        kSectorOrder[static_cast<std::size_t>(block.sector[i] - 1)];
    red[i] = ClampToChannel(Truncate(scaled[order[0]][i]));
    green[i] = ClampToChannel(Truncate(scaled[order[1]][i]));
    blue[i] = ClampToChannel(Truncate(scaled[order[2]][i]));
  }
}

}  // namespace

void SaturationStage::AdjustBlock(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                                  std::size_t count) const {
  Block block;
  block.count = count;
  block.lanes = (count + 1) & ~std::size_t{1};
  Forward(red, green, blue, block);
  HuesAndSaturations(green, blue, curve, block);
  Back(block, red, green, blue);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace slidepack
