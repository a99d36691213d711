// SPDX-License-Identifier: MIT
// Two pictures side by side under a heading: where each lands, the line between them, the room
// under the shorter one, and alpha kept where a picture has it and opaque where it has none.
#include "tools/images/image_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace slidepack::tooling {
namespace {

// Every pixel comes out the same: channel c holds level + c, so a level of 10 in RGB reads 10, 11,
// 12, and swapped channels would show. Level plus channels must stay within a byte.
Image Filled(int width, int height, int channels, std::uint8_t level) {
  Image image;
  EXPECT_TRUE(AllocateImage(image, width, height, channels));
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = static_cast<std::uint8_t>(level + i % static_cast<std::size_t>(channels));
  }
  return image;
}

// Gives -1 as the alpha of a picture without one, a value no byte can hold, so a missing alpha
// never compares equal to an opaque 255. x and y are not checked.
std::array<int, 4> At(const Image& image, int x, int y) {
  const std::uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * image.channels;
  return {p[0], p[1], p[2], image.channels == 4 ? p[3] : -1};
}

TEST(SideBySide, EachPictureUnderTheHeadingTheLineBetweenAndAlphaWhereItWas) {
  const Image left = Filled(2, 3, 3, 10);    // RGB, the taller
  const Image right = Filled(3, 1, 4, 100);  // RGBA, alpha 103
  const int width = SideBySideWidth(left, right);
  ASSERT_EQ(width, 2 + kSideBySideDivider + 3);
  std::vector<std::uint8_t> heading(static_cast<std::size_t>(width) * 2 * 3);
  for (std::size_t i = 0; i < heading.size(); ++i) {
    // A cycle of 7 is no multiple of the 3 channels, so neighbouring heading pixels differ: 200,
    // 201, 202, then 203, 204, 205, then 206, 200, 201.
    heading[i] = static_cast<std::uint8_t>(200 + i % 7);
  }
  const Image both = SideBySide(heading, 2, left, right);
  ASSERT_EQ(both.width, width);
  ASSERT_EQ(both.height, 2 + 3);
  ASSERT_EQ(both.channels, 4);
  const int rightX = 2 + kSideBySideDivider;
  EXPECT_EQ(At(both, 0, 0), (std::array<int, 4>{200, 201, 202, 255}));
  EXPECT_EQ(At(both, width - 1, 1),
            (std::array<int, 4>{heading[heading.size() - 3], heading[heading.size() - 2],
                                heading[heading.size() - 1], 255}));
  // Row 4 is the left picture's last, its row 2 below the two heading rows.
  EXPECT_EQ(At(both, 1, 4), (std::array<int, 4>{10, 11, 12, 255})) << "the left picture, opaque";
  EXPECT_EQ(At(both, rightX, 2), (std::array<int, 4>{100, 101, 102, 103})) << "alpha kept";
  // The right picture has one row, at y = 2, so y = 3 is the first beneath it.
  EXPECT_EQ(At(both, rightX + 2, 3), (std::array<int, 4>{48, 48, 48, 255})) << "under the right";
  for (int y = 2; y < both.height; ++y) {
    EXPECT_EQ(At(both, 2, y), (std::array<int, 4>{230, 230, 230, 255})) << "the line, row " << y;
    EXPECT_EQ(At(both, rightX - 1, y), (std::array<int, 4>{230, 230, 230, 255}));
  }
}

TEST(SideBySide, TwoRgbPicturesMakeAnRgbOne) {
  // The heading is one RGB row of nine pixels: 3 and 2 for the pictures, which leaves 4 for the
  // divider.
  const Image both =
      SideBySide(std::vector<std::uint8_t>(3 * 9, 1), 1, Filled(3, 2, 3, 0), Filled(2, 2, 3, 50));
  EXPECT_EQ(both.channels, 3);
  EXPECT_EQ(At(both, 3 + kSideBySideDivider + 1, 2), (std::array<int, 4>{50, 51, 52, -1}));
}

}  // namespace
}  // namespace slidepack::tooling
