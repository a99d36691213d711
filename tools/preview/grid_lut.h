// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tools/images/image.h"
#include "tools/preview/parallel_blocks.h"

namespace slidepack::tooling {

// The 17 x 17 x 17 grid-form slider packet applied as a printer applies a 3-D LUT: by tetrahedral
// interpolation between the eight nodes around a colour. Node i of an axis stands for the level
// the module fed the adjuster for it, 255 i / 16 truncated (0, 15, 31, ... 239, 255), so every
// lattice colour gives its node exactly; between two levels the weight goes linearly. The cells
// are 15 or 16 levels wide, so weights in 240ths are exact. Integer arithmetic throughout,
// rounded to the nearest level (halves up), so the result is the same everywhere.
class GridLut {
 public:
  // packet: the 19652 bytes of a grid-form packet.
  explicit GridLut(const std::uint8_t* packet);

  void Apply(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;
  // count RGB(A) pixels, channels apart, on this thread.
  void Apply(std::uint8_t* pixels, std::size_t count, int channels) const;
  void Apply(std::uint8_t* pixels, std::size_t count, int channels,
             const WorkOptions& options) const;
  void Apply(Image& image, const WorkOptions& options) const {
    Apply(image.pixels.data(), image.PixelCount(), image.channels, options);
  }

 private:
  static constexpr int kPoints = 17;
  // Per input level, on each axis: the offset of the lower node of its cell in the node table
  // (red, green and blue steps differ), and how far into the cell the level lies, in 240ths.
  struct Position {
    std::uint16_t offset;
    std::uint16_t weight;
  };
  std::array<std::array<Position, 256>, 3> positions_{};
  // Each node's red, green and blue in lanes 21 bits apart: one multiplication weighs all three,
  // and a weighted sum of four nodes (at most 240 x 255) never spills into the next lane.
  std::array<std::uint64_t, kPoints * kPoints * kPoints> nodes_{};
};

}  // namespace slidepack::tooling
