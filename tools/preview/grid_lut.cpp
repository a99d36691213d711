// SPDX-License-Identifier: MIT
#include "grid_lut.h"

#include "tools/packets/grid_placement.h"

namespace slidepack::tooling {

namespace {

constexpr int kLane = 21;
constexpr std::uint64_t kLaneMask = (std::uint64_t{1} << kLane) - 1;
constexpr int kSteps[3] = {17 * 17, 17, 1};  // red is the slowest index of the packet
constexpr unsigned kWeightOne = 240;         // a whole cell, in weights

// The tetrahedron of a cell that holds a colour: its corners are reached from the low corner by
// stepping along the axes in order of decreasing weight. Indexed by the three comparisons
// (red >= green, green >= blue, red >= blue), it gives that order; the two codes no weights can
// give are filled in harmlessly.
struct Order {
  std::uint8_t first, second, third;
};
constexpr Order kOrders[8] = {
    {2, 1, 0},  // 000: b > g > r
    {2, 0, 1},  // 001: r >= b, g < b, r < g: cannot be; any order
    {1, 2, 0},  // 010: g >= b > r
    {1, 0, 2},  // 011: g > r >= b
    {2, 0, 1},  // 100: b > r >= g
    {0, 2, 1},  // 101: r >= b > g
    {0, 1, 2},  // 110: r >= g >= b, r < b: cannot be; any order
    {0, 1, 2},  // 111: r >= g >= b
};

}  // namespace

GridLut::GridLut(const std::uint8_t* packet) {
  for (int level = 0; level < 256; ++level) {
    const GridPlacement place = PlaceOnGrid(level);
    const unsigned weight =
        static_cast<unsigned>(place.offset) * (kWeightOne / static_cast<unsigned>(place.width));
    for (int axis = 0; axis < 3; ++axis) {
      positions_[static_cast<std::size_t>(axis)][static_cast<std::size_t>(level)] = {
          static_cast<std::uint16_t>(place.node * kSteps[axis]),
          static_cast<std::uint16_t>(weight)};
    }
  }
  for (std::size_t n = 0; n < nodes_.size(); ++n) {
    nodes_[n] = std::uint64_t{packet[4 * n + 1]} | std::uint64_t{packet[4 * n + 2]} << kLane |
                std::uint64_t{packet[4 * n + 3]} << (2 * kLane);
  }
}

void GridLut::Apply(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const {
  const Position r = positions_[0][red];
  const Position g = positions_[1][green];
  const Position b = positions_[2][blue];
  const unsigned weights[3] = {r.weight, g.weight, b.weight};
  const Order order =
      kOrders[(r.weight >= g.weight) << 2 | (g.weight >= b.weight) << 1 | (r.weight >= b.weight)];
  const unsigned wFirst = weights[order.first];
  const unsigned wSecond = weights[order.second];
  const unsigned wThird = weights[order.third];
  // Each corner gets the difference of successive weights, so the four weights are non-negative
  // and add up to a whole cell.
  const std::size_t v0 = std::size_t{r.offset} + g.offset + b.offset;
  const std::size_t v1 = v0 + static_cast<std::size_t>(kSteps[order.first]);
  const std::size_t v2 = v1 + static_cast<std::size_t>(kSteps[order.second]);
  const std::size_t v3 = v0 + static_cast<std::size_t>(kSteps[0] + kSteps[1] + kSteps[2]);
  const std::uint64_t sum = (kWeightOne - wFirst) * nodes_[v0] + (wFirst - wSecond) * nodes_[v1] +
                            (wSecond - wThird) * nodes_[v2] + wThird * nodes_[v3];
  // To the nearest level, halves up.
  constexpr unsigned kHalf = kWeightOne / 2;
  red = static_cast<std::uint8_t>(((sum & kLaneMask) + kHalf) / kWeightOne);
  green = static_cast<std::uint8_t>((((sum >> kLane) & kLaneMask) + kHalf) / kWeightOne);
  blue = static_cast<std::uint8_t>(((sum >> (2 * kLane)) + kHalf) / kWeightOne);
}

void GridLut::Apply(std::uint8_t* pixels, std::size_t count, int channels) const {
  const std::size_t stride = static_cast<std::size_t>(channels);
  for (std::uint8_t* p = pixels; p != pixels + count * stride; p += stride) {
    Apply(p[0], p[1], p[2]);
  }
}

void GridLut::Apply(std::uint8_t* pixels, std::size_t count, int channels,
                    const WorkOptions& options) const {
  const std::size_t stride = static_cast<std::size_t>(channels);
  ForEachBlock(count, options, [&] {
    return [this, pixels, stride, channels](std::size_t begin, std::size_t end) {
      Apply(pixels + begin * stride, end - begin, channels);
    };
  });
}

}  // namespace slidepack::tooling
