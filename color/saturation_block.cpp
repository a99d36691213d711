// SPDX-License-Identifier: MIT
// Saturation stage across a block of colours: the steps of hsi_color.h, each colour's operations
// exactly those of the one-colour stage, with the arc cosines of the whole block taken together
// and then its cosines. Greys take no arc cosine and colours left without saturation no cosines,
// as there.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "color/color_adjuster.h"
#include "color/hsi_color.h"
#include "maths/block_math.h"

namespace slidepack {

void ColorAdjuster::AdjustSaturationBlock(std::uint8_t* red, std::uint8_t* green,
                                          std::uint8_t* blue, std::size_t count) const {
  constexpr double kOneThird = HsiColor::kOneThird;
  constexpr double kDegreesPerRadian = HsiColor::kDegreesPerRadian;
  constexpr double kHalf = HsiColor::kHalf;
  HsiColor colours[kBlockColours];
  // The colours that need an arc cosine (not grey), compacted, and their arguments.
  std::size_t hued[kBlockColours];
  double cosines[kBlockColours] = {};
  double angles[kBlockColours];
  std::size_t hues = 0;

  // 1 to 5.2, and the argument of 5.4.
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t r = red[i];
    const std::int32_t g = green[i];
    const std::int32_t b = blue[i];
    HsiColor& colour = colours[i];
    colour.sum = r + g + b;
    const double s = static_cast<double>(colour.sum);
    const double intensity = s * kOneThird;
    const std::int32_t minimum = std::min({r, g, b});
    if (colour.sum == 0) {
      colour.saturation = 0.0;
    } else {
      const double quotient = static_cast<double>(minimum) / intensity;
      colour.saturation = 1.0 - quotient;
    }
    const std::int32_t d = (r - g) * (r - g) + (r - b) * (g - b);
    const double root = RoundedMaths::Sqrt(static_cast<double>(d));
    colour.hue = 0.0;
    if (root != 0.0) {
      const std::int32_t n = 2 * r - g - b;
      const double half = static_cast<double>(n) * kHalf;
      hued[hues] = i;
      cosines[hues] = half / root;
      ++hues;
    }
  }

  // 5.4.
  rounded::AcosBlock(cosines, angles, hues);
  for (std::size_t k = 0; k < hues; ++k) {
    colours[hued[k]].hue = angles[k] * kDegreesPerRadian;
  }

  // 5.5 to 10, and the arguments of 11 for the colours with saturation left.
  int sector[kBlockColours];
  double low[kBlockColours];
  double high[kBlockColours];
  std::size_t saturated[kBlockColours];
  double arguments[2 * kBlockColours] = {};
  double values[2 * kBlockColours];
  std::size_t withSaturation = 0;
  for (std::size_t i = 0; i < count; ++i) {
    HsiColor& colour = colours[i];
    if (blue[i] > green[i]) {
      colour.hue = 360.0 - colour.hue;
    }
    colour.MapSaturation(saturationCurve);
    double h = 0.0;
    if (colour.hue <= 120.0) {
      sector[i] = 1;
      h = colour.hue;
    } else if (colour.hue <= 240.0) {
      sector[i] = 2;
      h = colour.hue - 120.0;
    } else {
      sector[i] = 3;
      h = colour.hue - 240.0;
    }
    low[i] = (1.0 - colour.saturation) * kOneThird;
    high[i] = kOneThird;
    if (colour.saturation != 0.0) {
      saturated[withSaturation] = i;
      arguments[2 * withSaturation] = h / kDegreesPerRadian;
      arguments[2 * withSaturation + 1] = (60.0 - h) / kDegreesPerRadian;
      ++withSaturation;
    }
  }

  // 11.
  rounded::CosBlock(arguments, values, 2 * withSaturation);
  for (std::size_t k = 0; k < withSaturation; ++k) {
    const std::size_t i = saturated[k];
    const double a = values[2 * k] * colours[i].saturation;
    const double b = values[2 * k + 1];
    const double q = a / b;
    high[i] = (q + 1.0) * kOneThird;
  }

  // 12 to 16.
  for (std::size_t i = 0; i < count; ++i) {
    const double rest = 1.0 - (high[i] + low[i]);
    double fractions[3] = {high[i], rest, low[i]};
    if (sector[i] == 2) {
      fractions[0] = low[i];
      fractions[1] = high[i];
      fractions[2] = rest;
    } else if (sector[i] == 3) {
      fractions[0] = rest;
      fractions[1] = low[i];
      fractions[2] = high[i];
    }
    const double s = static_cast<double>(colours[i].sum);
    std::int32_t channels[3];
    for (std::size_t c = 0; c < 3; ++c) {
      const double scaled = fractions[c] * s;
      channels[c] = std::clamp(static_cast<std::int32_t>(scaled + kHalf), 0, 255);
    }
    red[i] = static_cast<std::uint8_t>(channels[0]);
    green[i] = static_cast<std::uint8_t>(channels[1]);
    blue[i] = static_cast<std::uint8_t>(channels[2]);
  }
}

}  // namespace slidepack
