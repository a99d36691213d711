// SPDX-License-Identifier: MIT
// Standard C++ only: the browser playground compiles the .cube writer, which includes this.
#pragma once

namespace slidepack::tooling {

// Where an 8-bit level sits among the grid-form packet's 17 nodes on an axis. Node i stands for
// level 255 i / 16 truncated (0, 15, 31, ... 255), the level the module fed the adjuster for it;
// a level between two nodes lies offset / width of the way from node to node + 1 (width 15 or
// 16), and 255 is the far end of the last cell, not a cell of its own.
struct GridPlacement {
  int node;
  int offset;
  int width;
};

inline constexpr int kGridNodes = 17;

constexpr int GridNodeLevel(int node) {
  return 255 * node / 16;
}

constexpr GridPlacement PlaceOnGrid(int level) {
  int node = 0;
  while (node < kGridNodes - 2 && GridNodeLevel(node + 1) <= level) {
    ++node;
  }
  return {node, level - GridNodeLevel(node), GridNodeLevel(node + 1) - GridNodeLevel(node)};
}

}  // namespace slidepack::tooling
