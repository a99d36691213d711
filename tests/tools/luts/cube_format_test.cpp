// SPDX-License-Identifier: MIT
// The .cube text: header, node order (red fastest) and values that every reader turns back into
// the packet's levels, whether it rounds or truncates.
#include "tools/luts/cube_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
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

// The shaper puts the level the module took for node i (255 i / 16 truncated) on grid point i,
// and the levels between evenly between the points; the 3-D part is the plain file's.
TEST(CubeFormat, ShaperPlacesEveryLatticeLevelOnItsGridPoint) {
  const std::vector<std::uint8_t> packet = EveryLevelPacket();
  const std::string text = CubeWithShaperFromGridPacket(packet.data(), packet.size(), "tone +20");
  std::istringstream lines(text);
  std::string line;
  for (const char* header : {"# tone +20", "LUT_1D_SIZE 256", "LUT_1D_INPUT_RANGE 0.0 1.0",
                             "LUT_3D_SIZE 17", "LUT_3D_INPUT_RANGE 0.0 1.0"}) {
    std::getline(lines, line);
    EXPECT_EQ(line, header);
  }
  std::vector<double> shaper;
  for (int level = 0; level < 256; ++level) {
    std::getline(lines, line);
    double values[3];
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf", &values[0], &values[1], &values[2]), 3);
    EXPECT_EQ(values[0], values[1]);
    EXPECT_EQ(values[0], values[2]);
    shaper.push_back(values[0]);
  }
  for (int i = 0; i <= 16; ++i) {
    EXPECT_EQ(shaper[static_cast<std::size_t>(255 * i / 16)], i / 16.0) << "node " << i;
  }
  for (int level = 1; level < 256; ++level) {
    const double step =
        shaper[static_cast<std::size_t>(level)] - shaper[static_cast<std::size_t>(level - 1)];
    // A cell of 15 levels has steps of 1/240, one of 16 steps of 1/256.
    EXPECT_TRUE(std::abs(step - 1.0 / 240) < 1e-8 || std::abs(step - 1.0 / 256) < 1e-8) << level;
  }
  std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  const std::string plain = CubeFromGridPacket(packet.data(), packet.size(), "tone +20");
  EXPECT_EQ(rest, plain.substr(plain.find("DOMAIN_MAX 1.0 1.0 1.0\n") + 23));
}

TEST(CubeFormat, NeedsTheGridForm) {
  const std::vector<std::uint8_t> interleaved(4964);
  EXPECT_EQ(CubeFromGridPacket(interleaved.data(), interleaved.size(), "x"), "");
  EXPECT_EQ(CubeWithShaperFromGridPacket(interleaved.data(), interleaved.size(), "x"), "");
}

}  // namespace
}  // namespace slidepack::tooling
