// SPDX-License-Identifier: MIT
// The via-LUT preview: tetrahedral interpolation of the grid packet, checked against a plain
// textbook formula and against the packet's own corners.
#include "tools/preview/grid_lut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/descriptors.h"
#include "support/test_images.h"

namespace slidepack::tooling {
namespace {

// A packet of arbitrary node values, so that any mix-up of nodes or weights shows.
std::vector<std::uint8_t> ScrambledGridPacket() {
  std::vector<std::uint8_t> packet(SLIDEPACK_GRID_PACKET_SIZE);
  std::uint32_t state = 7;
  for (std::size_t i = 0; i < packet.size(); ++i) {
    state = state * 1103515245u + 12345u;
    packet[i] = i % 4 == 0 ? 0 : static_cast<std::uint8_t>(state >> 16);
  }
  return packet;
}

// Tetrahedral interpolation as the textbooks write it: six cases by the order of the fractional
// coordinates, each c000 plus three differences along the tetrahedron's edges. Node i stands for
// the level the module gave it, 255 i / 16 truncated; the fractions are kept exact in 240ths (a
// cell is 15 or 16 levels wide) and the result rounded half up.
std::array<int, 3> Textbook(const std::vector<std::uint8_t>& packet, int red, int green, int blue) {
  const int levels[3] = {red, green, blue};
  int base[3];
  long f[3];
  for (int a = 0; a < 3; ++a) {
    base[a] = 15;
    while (base[a] > 0 && 255 * base[a] / 16 > levels[a]) {
      --base[a];
    }
    const int low = 255 * base[a] / 16, high = 255 * (base[a] + 1) / 16;
    f[a] = (levels[a] - low) * 240L / (high - low);
  }
  const auto c = [&](int dr, int dg, int db, int channel) {
    const int node = (base[0] + dr) * 289 + (base[1] + dg) * 17 + (base[2] + db);
    return static_cast<long>(packet[4 * static_cast<std::size_t>(node) + 1 + channel]);
  };
  std::array<int, 3> out{};
  const long x = f[0], y = f[1], z = f[2];
  for (int ch = 0; ch < 3; ++ch) {
    long v;
    if (x >= y && y >= z) {
      v = 240 * c(0, 0, 0, ch) + x * (c(1, 0, 0, ch) - c(0, 0, 0, ch)) +
          y * (c(1, 1, 0, ch) - c(1, 0, 0, ch)) + z * (c(1, 1, 1, ch) - c(1, 1, 0, ch));
    } else if (x >= z && z >= y) {
      v = 240 * c(0, 0, 0, ch) + x * (c(1, 0, 0, ch) - c(0, 0, 0, ch)) +
          z * (c(1, 0, 1, ch) - c(1, 0, 0, ch)) + y * (c(1, 1, 1, ch) - c(1, 0, 1, ch));
    } else if (z >= x && x >= y) {
      v = 240 * c(0, 0, 0, ch) + z * (c(0, 0, 1, ch) - c(0, 0, 0, ch)) +
          x * (c(1, 0, 1, ch) - c(0, 0, 1, ch)) + y * (c(1, 1, 1, ch) - c(1, 0, 1, ch));
    } else if (y >= x && x >= z) {
      v = 240 * c(0, 0, 0, ch) + y * (c(0, 1, 0, ch) - c(0, 0, 0, ch)) +
          x * (c(1, 1, 0, ch) - c(0, 1, 0, ch)) + z * (c(1, 1, 1, ch) - c(1, 1, 0, ch));
    } else if (y >= z && z >= x) {
      v = 240 * c(0, 0, 0, ch) + y * (c(0, 1, 0, ch) - c(0, 0, 0, ch)) +
          z * (c(0, 1, 1, ch) - c(0, 1, 0, ch)) + x * (c(1, 1, 1, ch) - c(0, 1, 1, ch));
    } else {
      v = 240 * c(0, 0, 0, ch) + z * (c(0, 0, 1, ch) - c(0, 0, 0, ch)) +
          y * (c(0, 1, 1, ch) - c(0, 0, 1, ch)) + x * (c(1, 1, 1, ch) - c(0, 1, 1, ch));
    }
    out[static_cast<std::size_t>(ch)] = static_cast<int>((v + 120) / 240);
  }
  return out;
}

TEST(GridLut, MatchesTheTextbookFormulaOnEveryTetrahedronAndCellEdge) {
  const std::vector<std::uint8_t> packet = ScrambledGridPacket();
  const GridLut lut(packet.data());
  // Every level on one axis against a spread of the other two, so that every cell, every
  // ordering of the fractions and the ties between them are met.
  const int others[] = {0, 1, 14, 15, 16, 17, 100, 127, 128, 200, 239, 240, 254, 255};
  for (int axis = 0; axis < 3; ++axis) {
    for (int level = 0; level < 256; ++level) {
      for (int u : others) {
        for (int v : others) {
          int rgb[3] = {u, v, u};
          rgb[axis] = level;
          rgb[(axis + 1) % 3] = v;
          auto r = static_cast<std::uint8_t>(rgb[0]);
          auto g = static_cast<std::uint8_t>(rgb[1]);
          auto b = static_cast<std::uint8_t>(rgb[2]);
          lut.Apply(r, g, b);
          ASSERT_EQ((std::array<int, 3>{r, g, b}), Textbook(packet, rgb[0], rgb[1], rgb[2]))
              << rgb[0] << "," << rgb[1] << "," << rgb[2];
        }
      }
    }
  }
}

TEST(GridLut, EveryLatticeColourGivesItsNode) {
  const std::vector<std::uint8_t> packet = ScrambledGridPacket();
  const GridLut lut(packet.data());
  for (int r = 0; r < 17; ++r) {
    for (int g = 0; g < 17; ++g) {
      for (int b = 0; b < 17; ++b) {
        auto red = static_cast<std::uint8_t>(255 * r / 16);
        auto green = static_cast<std::uint8_t>(255 * g / 16);
        auto blue = static_cast<std::uint8_t>(255 * b / 16);
        lut.Apply(red, green, blue);
        const std::size_t node = 4 * static_cast<std::size_t>(r * 289 + g * 17 + b);
        ASSERT_EQ((std::array<int, 3>{red, green, blue}),
                  (std::array<int, 3>{packet[node + 1], packet[node + 2], packet[node + 3]}))
            << r << " " << g << " " << b;
      }
    }
  }
}

TEST(GridLut, CornersOfTheCubeAreTheirNodes) {
  const std::vector<std::uint8_t> packet = ScrambledGridPacket();
  const GridLut lut(packet.data());
  for (int corner = 0; corner < 8; ++corner) {
    const int r = corner & 4 ? 16 : 0, g = corner & 2 ? 16 : 0, b = corner & 1 ? 16 : 0;
    auto red = static_cast<std::uint8_t>(r ? 255 : 0);
    auto green = static_cast<std::uint8_t>(g ? 255 : 0);
    auto blue = static_cast<std::uint8_t>(b ? 255 : 0);
    lut.Apply(red, green, blue);
    const std::size_t node = 4 * static_cast<std::size_t>(r * 289 + g * 17 + b);
    EXPECT_EQ((std::array<int, 3>{red, green, blue}),
              (std::array<int, 3>{packet[node + 1], packet[node + 2], packet[node + 3]}));
  }
}

TEST(GridLut, ImagesOnManyThreadsMatchOnePixelAtATimeAndKeepAlpha) {
  const std::vector<std::uint8_t> packet = ScrambledGridPacket();
  const GridLut lut(packet.data());
  const Image photo = testing::SyntheticPhoto(150, 90, 4, 4);
  Image adjusted = photo;
  lut.Apply(adjusted, {4, nullptr});
  for (std::size_t i = 0; i < photo.PixelCount(); ++i) {
    const std::uint8_t* in = photo.pixels.data() + 4 * i;
    std::uint8_t r = in[0], g = in[1], b = in[2];
    lut.Apply(r, g, b);
    ASSERT_EQ((std::array<int, 4>{adjusted.pixels[4 * i], adjusted.pixels[4 * i + 1],
                                  adjusted.pixels[4 * i + 2], adjusted.pixels[4 * i + 3]}),
              (std::array<int, 4>{r, g, b, in[3]}));
  }
}

}  // namespace
}  // namespace slidepack::tooling
