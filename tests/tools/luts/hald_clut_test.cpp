// SPDX-License-Identifier: MIT
#include "tools/luts/hald_clut.h"

#include <gtest/gtest.h>

#include <set>

namespace slidepack::tooling {
namespace {

TEST(HaldClut, IdentityHoldsEveryAxisPointRedFastestThenGreenThenBlue) {
  for (int level : {2, 8}) {
    Image hald;
    ASSERT_TRUE(MakeIdentityHald(level, hald));
    // The side squared is points cubed, so each colour combination has one pixel: level 2 gives 4
    // points and 8 x 8 = 64 pixels.
    const int points = level * level;
    ASSERT_EQ(hald.width, points * level);
    ASSERT_EQ(hald.height, points * level);
    for (std::size_t n = 0; n < hald.PixelCount(); ++n) {
      const int r = static_cast<int>(n % points);
      const int g = static_cast<int>(n / points % points);
      // Blue needs no modulo because n stays below points cubed; at level 2, pixel 27 is r 3, g 2,
      // b 1.
      const int b = static_cast<int>(n / points / points);
      const std::uint8_t* p = hald.pixels.data() + 3 * n;
      ASSERT_EQ(p[0], HaldAxisLevel(level, r));
      ASSERT_EQ(p[1], HaldAxisLevel(level, g));
      ASSERT_EQ(p[2], HaldAxisLevel(level, b));
    }
  }
  // Level 8: 64 points from 0 to 255, each the nearest level to 255 i / 63.
  EXPECT_EQ(HaldAxisLevel(8, 0), 0);
  EXPECT_EQ(HaldAxisLevel(8, 1), 4);
  // The middle pair tells rounding from truncation: 125.48 goes down to 125, 129.52 up to 130.
  EXPECT_EQ(HaldAxisLevel(8, 31), 125);
  EXPECT_EQ(HaldAxisLevel(8, 32), 130);
  EXPECT_EQ(HaldAxisLevel(8, 63), 255);
  // Level 16 holds every 8-bit level on each axis.
  for (int i = 0; i < 256; ++i) {
    // With 256 points the step is 255 / 255, exactly one level.
    ASSERT_EQ(HaldAxisLevel(16, i), i);
  }
}

}  // namespace
}  // namespace slidepack::tooling
