// SPDX-License-Identifier: MIT
#include "grid_lut.h"

#include <utility>

namespace slidepack::tooling {

GridLut::GridLut(const std::uint8_t* packet) {
  for (int level = 0; level < 256; ++level) {
    // level / 255 * 16 = node + weight / 255.
    int node = level * (kPoints - 1) / 255;
    int weight = level * (kPoints - 1) - node * 255;
    if (node == kPoints - 1) {  // 255 is the far end of the last cell, not a cell of its own
      node = kPoints - 2;
      weight = 255;
    }
    positions_[static_cast<std::size_t>(level)] = {static_cast<std::uint8_t>(node),
                                                   static_cast<std::uint8_t>(weight)};
  }
  for (std::size_t n = 0; n < nodes_.size(); ++n) {
    nodes_[n] = {packet[4 * n + 1], packet[4 * n + 2], packet[4 * n + 3]};
  }
}

void GridLut::Apply(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const {
  constexpr int kRedStep = kPoints * kPoints;  // red is the slowest index of the packet
  constexpr int kGreenStep = kPoints;
  constexpr int kBlueStep = 1;
  const Position r = positions_[red];
  const Position g = positions_[green];
  const Position b = positions_[blue];
  const int base = r.node * kRedStep + g.node * kGreenStep + b.node * kBlueStep;

  // The tetrahedron of the cell that holds the colour: walk from the low corner to the high one
  // along the axes in order of decreasing weight. Each vertex gets the difference of successive
  // weights, so the four weights are non-negative and add up to 255.
  int first = kRedStep, second = kGreenStep, third = kBlueStep;
  int wFirst = r.weight, wSecond = g.weight, wThird = b.weight;
  if (wFirst < wSecond) {
    std::swap(first, second);
    std::swap(wFirst, wSecond);
  }
  if (wSecond < wThird) {
    std::swap(second, third);
    std::swap(wSecond, wThird);
  }
  if (wFirst < wSecond) {
    std::swap(first, second);
    std::swap(wFirst, wSecond);
  }
  const auto& v0 = nodes_[static_cast<std::size_t>(base)];
  const auto& v1 = nodes_[static_cast<std::size_t>(base + first)];
  const auto& v2 = nodes_[static_cast<std::size_t>(base + first + second)];
  const auto& v3 = nodes_[static_cast<std::size_t>(base + first + second + third)];
  const int w0 = 255 - wFirst;
  const int w1 = wFirst - wSecond;
  const int w2 = wSecond - wThird;
  const int w3 = wThird;
  const auto mix = [&](int c) {
    // 255 is odd, so no sum lies halfway between two levels: +127 rounds to the nearest.
    return static_cast<std::uint8_t>((w0 * v0[c] + w1 * v1[c] + w2 * v2[c] + w3 * v3[c] + 127) /
                                     255);
  };
  red = mix(0);
  green = mix(1);
  blue = mix(2);
}

void GridLut::Apply(std::uint8_t* pixels, std::size_t count, int channels,
                    const WorkOptions& options) const {
  const std::size_t stride = static_cast<std::size_t>(channels);
  ForEachBlock(count, options, [&] {
    return [this, pixels, stride](std::size_t begin, std::size_t end) {
      for (std::uint8_t* p = pixels + begin * stride; p != pixels + end * stride; p += stride) {
        Apply(p[0], p[1], p[2]);
      }
    };
  });
}

}  // namespace slidepack::tooling
