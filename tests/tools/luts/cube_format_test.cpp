// SPDX-License-Identifier: MIT
// The .cube text: header, node order (red fastest) and values that every reader turns back into
// the packet's levels, whether it rounds or truncates.
#include "tools/luts/cube_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace slidepack::tooling {
namespace {

// Every level in every channel, and each channel different, so that any swap or reorder shows.
std::vector<std::uint8_t> EveryLevelPacket() {
  std::vector<std::uint8_t> packet(19652);
  for (std::size_t n = 0; n < 4913; ++n) {
    packet[4 * n] = 0;
    packet[4 * n + 1] = static_cast<std::uint8_t>(n);
    packet[4 * n + 2] = static_cast<std::uint8_t>(n * 7 + 3);
    packet[4 * n + 3] = static_cast<std::uint8_t>(255 - n);
  }
  return packet;
}

TEST(CubeFormat, HeaderThenOneLinePerNodeRedFastest) {
  const std::vector<std::uint8_t> packet = EveryLevelPacket();
  const std::string text = CubeFromGridPacket(packet.data(), packet.size(), "tone \"+20\"");
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "TITLE \"tone '+20'\"");
  std::getline(lines, line);
  EXPECT_EQ(line, "LUT_3D_SIZE 17");
  std::getline(lines, line);
  EXPECT_EQ(line, "DOMAIN_MIN 0.0 0.0 0.0");
  std::getline(lines, line);
  EXPECT_EQ(line, "DOMAIN_MAX 1.0 1.0 1.0");
  int index = 0;
  while (std::getline(lines, line)) {
    const int r = index % 17, g = index / 17 % 17, b = index / 289;
    const std::size_t node = 4 * static_cast<std::size_t>(r * 289 + g * 17 + b);
    double values[3];
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf", &values[0], &values[1], &values[2]), 3)
        << line;
    for (int c = 0; c < 3; ++c) {
      const int level = packet[node + 1 + static_cast<std::size_t>(c)];
      // A reader that rounds, one that truncates in double, and ffmpeg's truncation in float.
      ASSERT_EQ(std::lround(values[c] * 255.0), level) << line;
      ASSERT_EQ(static_cast<int>(values[c] * 255.0), level) << line;
      ASSERT_EQ(static_cast<int>(std::strtof(line.c_str() + 9 * c, nullptr) * 255.0f), level)
          << line;
      ASSERT_GE(values[c], 0.0);
      ASSERT_LE(values[c], 1.0);
    }
    ++index;
  }
  EXPECT_EQ(index, 4913);
}

TEST(CubeFormat, NeedsTheGridForm) {
  const std::vector<std::uint8_t> interleaved(4964);
  EXPECT_EQ(CubeFromGridPacket(interleaved.data(), interleaved.size(), "x"), "");
}

}  // namespace
}  // namespace slidepack::tooling
