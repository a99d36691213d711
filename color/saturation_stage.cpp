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
void SaturationStage::AdjustBlock(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                                  std::size_t count) const {
  using namespace hsi;
  using rounded::At;
  using rounded::Both;
  using rounded::Pair;
  using rounded::Store;
  // An even number of lanes, the last one a harmless stand-in (a mid grey) when needed.
  const std::size_t lanes = (count + 1) & ~std::size_t{1};
  alignas(16) double sum[kColours];
  alignas(16) double minimum[kColours];
  alignas(16) double root[kColours];
  alignas(16) double excess[kColours];
  alignas(16) double saturation[kColours];
  alignas(16) double cosine[kColours];

  for (std::size_t i = 0; i < lanes; ++i) {
    const IntegerParts parts =
        i < count ? IntegerPartsOf(red[i], green[i], blue[i]) : IntegerPartsOf(128, 128, 128);
    sum[i] = static_cast<double>(parts.sum);
    minimum[i] = static_cast<double>(parts.minimum);
    root[i] = RoundedMaths::Sqrt(static_cast<double>(parts.spread));
    excess[i] = static_cast<double>(parts.excess);
  }
  for (std::size_t k = 0; k < lanes; k += 2) {
    Store(saturation + k, SaturationOf<Pair>(At(sum + k), At(minimum + k)));
    Store(cosine + k, HueCosine<Pair>(At(excess + k), At(root + k)));
  }

  // The arc cosines of the colours that are not grey, compacted.
  std::size_t hued[kColours];
  double arguments[kColours];
  double angles[kColours];
  std::size_t hues = 0;
  alignas(16) double angle[kColours];
  for (std::size_t i = 0; i < lanes; ++i) {
    angle[i] = 0.0;
    if (i < count && root[i] != 0.0) {
      hued[hues] = i;
      arguments[hues] = cosine[i];
      ++hues;
    }
  }
  rounded::AcosBlock(arguments, angles, hues);
  for (std::size_t k = 0; k < hues; ++k) {
    angle[hued[k]] = angles[k];
  }

  // Hue and sector of every colour, its saturation through the curve, and the cosines'
  // arguments, the cosines of the whole block together.
  int sector[kColours];
  alignas(16) double h[kColours];
  alignas(16) double cosineArguments[2 * kColours];
  alignas(16) double cosines[2 * kColours];
  for (std::size_t i = 0; i < lanes; ++i) {
    const double hue = i < count ? HueOf(angle[i], green[i], blue[i]) : HueOf(angle[i], 0, 0);
    saturation[i] = MappedSaturation(saturation[i], curve);
    const Sector of = SectorOf(hue);
    sector[i] = of.index;
    h[i] = of.h;
  }
  for (std::size_t k = 0; k < lanes; k += 2) {
    const CosineArguments<Pair> of = CosineArgumentsOf<Pair>(At(h + k));
    Store(cosineArguments + k, of.ofH);
    Store(cosineArguments + lanes + k, of.ofRest);
  }
  rounded::CosBlock(cosineArguments, cosines, 2 * lanes);

  alignas(16) double high[kColours];
  alignas(16) double low[kColours];
  alignas(16) double rest[kColours];
  for (std::size_t k = 0; k < lanes; k += 2) {
    const Pair newSaturation = At(saturation + k);
    // With no saturation left the leading share is one third, as the one-colour form keeps it.
    const Pair leading = Select(
        newSaturation != Both(0.0),
        HighShare<Pair>(At(cosines + k), At(cosines + lanes + k), newSaturation), Both(kOneThird));
    const Shares<Pair> shares = SharesOf<Pair>(newSaturation, leading);
    Store(high + k, shares.high);
    Store(rest + k, shares.rest);
    Store(low + k, shares.low);
  }

  for (std::size_t i = 0; i < count; ++i) {
    const std::array<std::int32_t, 3> channels =
        ChannelsOf(sector[i], Shares<double>{high[i], rest[i], low[i]}, sum[i]);
    red[i] = ClampToChannel(channels[0]);
    green[i] = ClampToChannel(channels[1]);
    blue[i] = ClampToChannel(channels[2]);
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace slidepack
