// SPDX-License-Identifier: MIT
#pragma once
// The range-limited adjuster's step before and after the base pipeline, for one colour: used by
// its AdjustPixel and, colour by colour, around the blocks of its batch path. Signed integer
// arithmetic; divisions truncate toward zero, so -8160 / 223 is -36.
#include <algorithm>
#include <array>
#include <cstdint>

namespace slidepack {

class RangeMapping {
 public:
  // Stretches the three channels from 32..255 to 0..255 in place, keeping what the base pipeline
  // cannot take: channels below 32 stretch below 0 (down to -36 at 0) and are given 0.
  static RangeMapping Stretch(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
    RangeMapping mapping;
    mapping.stretched_ = {StretchOne(red), StretchOne(green), StretchOne(blue)};
    red = PipelineInput(mapping.stretched_[0]);
    green = PipelineInput(mapping.stretched_[1]);
    blue = PipelineInput(mapping.stretched_[2]);
    return mapping;
  }

  // Puts back the part of the stretch that was cut off below 0, then squeezes the adjusted
  // channels into 32..255 in place.
  void Squeeze(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const {
    red = SqueezeOne(red, stretched_[0]);
    green = SqueezeOne(green, stretched_[1]);
    blue = SqueezeOne(blue, stretched_[2]);
  }

 private:
  static int StretchOne(std::uint8_t value) { return (value - 32) * 255 / 223; }
  static std::uint8_t PipelineInput(int q) { return static_cast<std::uint8_t>(std::max(q, 0)); }
  static std::uint8_t SqueezeOne(int adjusted, int q) {
    const int d = adjusted - PipelineInput(q) + q;
    const int out = d * 223 / 255 + 32;
    return static_cast<std::uint8_t>(out > 255 ? 255 : out);
  }

  std::array<int, 3> stretched_{};
};

}  // namespace slidepack
