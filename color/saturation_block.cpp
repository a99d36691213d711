// SPDX-License-Identifier: MIT
// Saturation stage across a block of colours: the steps of hsi_color.h, each colour's operations
// exactly those of the one-colour stage, the arithmetic two colours at a time in a pair of
// doubles, the arc cosines of the whole block taken together and then its cosines. Greys take no
// arc cosine and colours left without saturation keep high at one third, as there.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "color/color_adjuster.h"
#include "color/hsi_color.h"
#include "maths/block_math.h"
#include "maths/double_pair.h"

namespace slidepack {

// The maths get the arrays' filled part only, which GCC cannot see through the calls; zeroing
// them first would cost a store for every entry of every block.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
void ColorAdjuster::AdjustSaturationBlock(std::uint8_t* red, std::uint8_t* green,
                                          std::uint8_t* blue, std::size_t count) const {
  using rounded::At;
  using rounded::Both;
  using rounded::Pair;
  using rounded::Select;
  using rounded::Store;
  constexpr double kOneThird = HsiColor::kOneThird;
  constexpr double kDegreesPerRadian = HsiColor::kDegreesPerRadian;
  constexpr double kHalf = HsiColor::kHalf;
  // An even number of lanes, the last one a harmless stand-in (a mid grey) when needed.
  const std::size_t lanes = (count + 1) & ~std::size_t{1};
  alignas(16) double sum[kBlockColours];
  alignas(16) double minimum[kBlockColours];
  alignas(16) double root[kBlockColours];
  alignas(16) double twiceExcess[kBlockColours];
  alignas(16) double saturation[kBlockColours];
  alignas(16) double cosine[kBlockColours];

  // 1 to 5.2 in integers, and the square root.
  for (std::size_t i = 0; i < lanes; ++i) {
    const std::int32_t r = i < count ? red[i] : 128;
    const std::int32_t g = i < count ? green[i] : 128;
    const std::int32_t b = i < count ? blue[i] : 128;
    sum[i] = static_cast<double>(r + g + b);
    minimum[i] = static_cast<double>(std::min({r, g, b}));
    const std::int32_t d = (r - g) * (r - g) + (r - b) * (g - b);
    root[i] = RoundedMaths::Sqrt(static_cast<double>(d));
    twiceExcess[i] = static_cast<double>(2 * r - g - b);
  }
  // 2, 4 and the argument of 5.4. Black's saturation is 0 and a grey's argument is never used;
  // their lanes divide by 1 instead of 0, so that no lane raises a division by zero.
  for (std::size_t k = 0; k < lanes; k += 2) {
    const Pair s = At(sum + k);
    const Pair intensity = s * Both(kOneThird);
    const auto black = s == Both(0.0);
    const Pair quotient = At(minimum + k) / Select(black, Both(1.0), intensity);
    Store(saturation + k, Select(black, Both(0.0), Both(1.0) - quotient));
    const Pair rootOf = At(root + k);
    const Pair divisor = Select(rootOf == Both(0.0), Both(1.0), rootOf);
    Store(cosine + k, (At(twiceExcess + k) * Both(kHalf)) / divisor);
  }

  // 5.4 for the colours that are not grey, compacted.
  std::size_t hued[kBlockColours];
  double arguments[kBlockColours];
  double angles[kBlockColours];
  std::size_t hues = 0;
  alignas(16) double hue[kBlockColours];
  for (std::size_t i = 0; i < lanes; ++i) {
    hue[i] = 0.0;
    if (i < count && root[i] != 0.0) {
      hued[hues] = i;
      arguments[hues] = cosine[i];
      ++hues;
    }
  }
  rounded::AcosBlock(arguments, angles, hues);
  for (std::size_t k = 0; k < hues; ++k) {
    hue[hued[k]] = angles[k] * kDegreesPerRadian;
  }

  // 5.5 to 9, and the arguments of 11 for every colour.
  int sector[kBlockColours];
  alignas(16) double h[kBlockColours];
  alignas(16) double angle[2 * kBlockColours];
  alignas(16) double cosines[2 * kBlockColours];
  for (std::size_t i = 0; i < lanes; ++i) {
    HsiColor colour;
    colour.hue = hue[i];
    colour.saturation = saturation[i];
    if (i < count && blue[i] > green[i]) {
      colour.hue = 360.0 - colour.hue;
    }
    colour.MapSaturation(saturationCurve);
    saturation[i] = colour.saturation;
    if (colour.hue <= 120.0) {
      sector[i] = 1;
      h[i] = colour.hue;
    } else if (colour.hue <= 240.0) {
      sector[i] = 2;
      h[i] = colour.hue - 120.0;
    } else {
      sector[i] = 3;
      h[i] = colour.hue - 240.0;
    }
  }
  for (std::size_t k = 0; k < lanes; k += 2) {
    const Pair angleOf = At(h + k);
    Store(angle + k, angleOf / Both(kDegreesPerRadian));
    Store(angle + lanes + k, (Both(60.0) - angleOf) / Both(kDegreesPerRadian));
  }

  // 11, then 10 to 12.
  rounded::CosBlock(angle, cosines, 2 * lanes);
  alignas(16) double high[kBlockColours];
  alignas(16) double low[kBlockColours];
  alignas(16) double rest[kBlockColours];
  for (std::size_t k = 0; k < lanes; k += 2) {
    const Pair newSaturation = At(saturation + k);
    const Pair lowOf = (Both(1.0) - newSaturation) * Both(kOneThird);
    const Pair a = At(cosines + k) * newSaturation;
    const Pair b = At(cosines + lanes + k);
    const Pair q = a / b;
    const Pair highOf =
        Select(newSaturation != Both(0.0), (q + Both(1.0)) * Both(kOneThird), Both(kOneThird));
    Store(low + k, lowOf);
    Store(high + k, highOf);
    Store(rest + k, Both(1.0) - (highOf + lowOf));
  }

  // 13 to 16.
  for (std::size_t i = 0; i < count; ++i) {
    double fractions[3] = {high[i], rest[i], low[i]};
    if (sector[i] == 2) {
      fractions[0] = low[i];
      fractions[1] = high[i];
      fractions[2] = rest[i];
    } else if (sector[i] == 3) {
      fractions[0] = rest[i];
      fractions[1] = low[i];
      fractions[2] = high[i];
    }
    std::int32_t channels[3];
    for (std::size_t c = 0; c < 3; ++c) {
      const double scaled = fractions[c] * sum[i];
      channels[c] = std::clamp(static_cast<std::int32_t>(scaled + kHalf), 0, 255);
    }
    red[i] = static_cast<std::uint8_t>(channels[0]);
    green[i] = static_cast<std::uint8_t>(channels[1]);
    blue[i] = static_cast<std::uint8_t>(channels[2]);
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace slidepack
