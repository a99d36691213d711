// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/image.h"
#include "common/parallel_blocks.h"

namespace slidepack::tooling {

// The 17 x 17 x 17 grid-form slider packet applied as a printer applies a 3-D LUT: by tetrahedral
// interpolation between the eight nodes around a colour. Node i of an axis stands for the level
// 255 i / 16 (0, 15.94, 31.88, ... 255), as .cube, Hald and ICC readers take a 17-point table;
// the module feeds the adjuster that level truncated. Integer arithmetic throughout, rounded to
// the nearest level, so the result is the same everywhere.
class GridLut {
 public:
  // packet: the 19652 bytes of a grid-form packet.
  explicit GridLut(const std::uint8_t* packet);

  void Apply(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;
  void Apply(std::uint8_t* pixels, std::size_t count, int channels,
             const WorkOptions& options) const;
  void Apply(Image& image, const WorkOptions& options) const {
    Apply(image.pixels.data(), image.PixelCount(), image.channels, options);
  }

 private:
  static constexpr int kPoints = 17;
  // Per input level: the lower node of its cell on the axis, and how far into the cell the level
  // lies, in 255ths.
  struct Position {
    std::uint8_t node;
    std::uint8_t weight;
  };
  std::array<Position, 256> positions_{};
  std::array<std::array<std::uint8_t, 3>, kPoints * kPoints * kPoints> nodes_{};
};

}  // namespace slidepack::tooling
