// SPDX-License-Identifier: MIT
// The charts as pictures: every patch shows the colour it claims, the after side shows the
// adjustment, and the labels are drawn.
#include "tools/charts/color_chart.h"

#include <gtest/gtest.h>

#include <set>

#include "tools/images/image_file.h"

namespace slidepack::tooling {
namespace {

// A stand-in adjustment anyone can check: the negative.
void NegativeOf(std::uint8_t* rgb, std::size_t count) {
  for (std::size_t i = 0; i < 3 * count; ++i) {
    rgb[i] = static_cast<std::uint8_t>(255 - rgb[i]);
  }
}

std::array<std::uint8_t, 3> Negative(std::array<std::uint8_t, 3> rgb) {
  NegativeOf(rgb.data(), 1);
  return rgb;
}

// Every pixel of every patch in the decoded picture is the patch's colour.
void ExpectPatchesDrawn(const ChartPicture& picture) {
  const Image image = DecodeImage(picture.png, "chart.png");
  ASSERT_EQ(image.width, picture.width);
  ASSERT_EQ(image.height, picture.height);
  for (const ChartPatch& patch : picture.patches) {
    ASSERT_LE(patch.x + patch.width, image.width);
    ASSERT_LE(patch.y + patch.height, image.height);
    for (int y = patch.y; y < patch.y + patch.height; ++y) {
      for (int x = patch.x; x < patch.x + patch.width; ++x) {
        const std::uint8_t* p = image.Row(y) + x * image.channels;
        ASSERT_EQ((std::array<std::uint8_t, 3>{p[0], p[1], p[2]}), patch.shown)
            << "patch at " << patch.x << "," << patch.y;
      }
    }
  }
}

// Text is there: pixels lighter than the surround that no patch covers, in the given band.
int LabelPixels(const ChartPicture& picture, int x0, int y0, int x1, int y1) {
  const Image image = DecodeImage(picture.png, "chart.png");
  int count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      bool inPatch = false;
      for (const ChartPatch& patch : picture.patches) {
        inPatch = inPatch || (x >= patch.x && x < patch.x + patch.width && y >= patch.y &&
                              y < patch.y + patch.height);
      }
      count += !inPatch && image.Row(y)[x * image.channels] > 160 ? 1 : 0;
    }
  }
  return count;
}

TEST(ColorChart, BeforeOnTheLeftAfterOnTheRightEveryPatchAsClaimed) {
  const ChartPicture chart = RenderChart("title", NegativeOf);
  ExpectPatchesDrawn(chart);
  std::size_t before = 0, after = 0;
  std::set<std::array<std::uint8_t, 3>> colors;
  for (const ChartPatch& patch : chart.patches) {
    colors.insert(patch.input);
    if (patch.x < chart.width / 2) {
      EXPECT_EQ(patch.shown, patch.input);
      ++before;
    } else {
      EXPECT_EQ(patch.shown, Negative(patch.input));
      ++after;
    }
  }
  EXPECT_EQ(before, after);
  // 24 hues at 12 lightnesses and saturations, 16 greys, 6 skin-like, 8 saturated.
  EXPECT_EQ(before, 24u * 12 + 16 + 6 + 8);
  EXPECT_GT(colors.size(), 250u);
  EXPECT_GT(LabelPixels(chart, 0, 0, chart.width, 30), 100);  // the title
}

TEST(ColorChart, SweepHasABeforeRowAndOneLabelledRowPerAdjustment) {
  std::vector<SweepRow> rows;
  for (int i = 0; i < 11; ++i) {
    rows.push_back({"row " + std::to_string(i), [i](std::uint8_t* rgb, std::size_t count) {
                      for (std::size_t k = 0; k < 3 * count; ++k) {
                        rgb[k] = static_cast<std::uint8_t>(rgb[k] / (i + 1));
                      }
                    }});
  }
  const ChartPicture sweep = RenderSweep("sweep", rows);
  ExpectPatchesDrawn(sweep);
  const std::size_t perStrip = 24 * 3 + 16 + 6 + 8;
  ASSERT_EQ(sweep.patches.size(), perStrip * 12);
  for (std::size_t row = 0; row < 12; ++row) {
    const ChartPatch& first = sweep.patches[row * perStrip];
    for (std::size_t k = 0; k < perStrip; ++k) {
      const ChartPatch& patch = sweep.patches[row * perStrip + k];
      std::array<std::uint8_t, 3> expected = patch.input;
      if (row > 0) {
        rows[row - 1].adjust(expected.data(), 1);
      }
      ASSERT_EQ(patch.shown, expected) << "row " << row << " patch " << k;
    }
    // The label left of the strip.
    EXPECT_GT(LabelPixels(sweep, 0, first.y, first.x, first.y + 30), 20) << "row " << row;
  }
}

// Label text is UTF-8: the middle dot between two sliders is one character, not the two its
// bytes would be as Latin-1 ("\u00c2\u00b7"); a stray byte stands for itself.
TEST(ColorChart, LabelStripsReadTheirTextAsUtf8) {
  const auto strip = [](const std::string& text) {
    return RenderLabelStrip(120, 20, {{0, 120, text}});
  };
  const std::vector<std::uint8_t> dot = strip("a \u00b7 b");
  EXPECT_EQ(dot, strip("a \xb7 b"));
  EXPECT_NE(dot, strip("a \xc3\x82\xc2\xb7 b"));
  EXPECT_NE(dot, strip("a  b"));
}

}  // namespace
}  // namespace slidepack::tooling
