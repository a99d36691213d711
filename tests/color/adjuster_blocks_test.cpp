// SPDX-License-Identifier: MIT
// The batch path: AdjustPixels gives every colour exactly the bytes AdjustPixel gives it, for
// both adjusters, every stage and block boundary; and leaves other adjusters to their own
// AdjustPixel.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "color/color_adjuster.h"
#include "tests/support/descriptors.h"

namespace slidepack::testing {
namespace {

// Checks that the batch calls AdjustPixels and AdjustPlanes give the bytes that AdjustPixel gives
// one colour at a time. OneByOne produces the expected bytes; the tests then run the batch calls
// on copies of the same input and compare. The parameterised test walks through kSettings, while
// the tests after it pick one entry of that table by its index. The last test uses a class derived
// from each adjuster, whose recorded calls show that batches fall back to its own AdjustPixel.
struct Setting {
  const char* name;
  Sliders sliders;
};

const Setting kSettings[] = {
    {"none", {}},
    {"tone", {.tone = 40}},
    {"cmyk", {.black = -30, .cyan = 25, .magenta = -10, .yellow = 50}},
    {"white_point_minus", {.whitePoint = -50}},
    {"white_point_plus", {.whitePoint = 37}},
    {"saturation_plus", {.saturation = 50}},
    {"saturation_minus", {.saturation = -45}},
    {"all_seven",
     {.whitePoint = 30,
      .tone = 20,
      .saturation = 30,
      .black = -15,
      .cyan = 10,
      .magenta = -10,
      .yellow = 5}},
    {"all_seven_strong",
     {.whitePoint = -62,
      .tone = -50,
      .saturation = 50,
      .black = 50,
      .cyan = -50,
      .magenta = 50,
      .yellow = -50}},
    {"rejected_tone", {.whitePoint = 12, .tone = 60, .saturation = 20}},
    // One curve stage before one floating-point stage: each curve pass on its own in blocks.
    {"tone_white_point", {.whitePoint = -20, .tone = 30}},
    {"cmyk_saturation", {.saturation = 25, .black = 10, .cyan = -20, .yellow = 15}},
};

// SetSliders takes saturation, tone and white point in the reverse of the order in which Sliders
// lists them, and swapped numbers would still compile. The answer is dropped, so a rejected
// setting is tested like the others.
void Load(ColorAdjuster& adjuster, const Sliders& s) {
  adjuster.SetSliders(s.saturation, s.tone, s.whitePoint, s.black, s.cyan, s.magenta, s.yellow);
}

// Each colour through AdjustPixel, one at a time.
std::vector<std::uint8_t> OneByOne(ColorAdjuster& adjuster, std::vector<std::uint8_t> rgb) {
  // Written as i + 2 < size so that an empty vector ends the loop at once; size() - 2 would wrap
  // round to a huge value.
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    adjuster.AdjustPixel(rgb[i], rgb[i + 1], rgb[i + 2]);
  }
  return rgb;
}

// Colours that meet every branch of the stages: greys, black and white, pure and near-pure
// colours, dark colours on the linear segments, then random ones.
std::vector<std::uint8_t> TestColours() {
  // The 25 levels give 25^3 = 15625 colours and the 30000 random bytes another 10000. The total of
  // 25625 is odd, so a batch split into blocks of an even size ends in a partial block.
  std::vector<std::uint8_t> rgb;
  const int levels[] = {0,   1,   2,   15,  16,  31,  32,  33,  47,  64,  100, 127, 128,
                        153, 154, 171, 172, 200, 224, 225, 239, 240, 252, 254, 255};
  for (int r : levels) {
    for (int g : levels) {
      for (int b : levels) {
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                               static_cast<std::uint8_t>(b)});
      }
    }
  }
  // The fixed seed gives the same sequence on each call, so a failing colour index can be found
  // again.
  std::mt19937 random(22);
  std::uniform_int_distribution<int> level(0, 255);
  for (int i = 0; i < 30000; ++i) {
    rgb.push_back(static_cast<std::uint8_t>(level(random)));
  }
  return rgb;
}

class AdjustPixelsSetting : public ::testing::TestWithParam<Setting> {};

TEST_P(AdjustPixelsSetting, GivesEachColourAdjustPixelsBytesPackedOrInPlanes) {
  const std::vector<std::uint8_t> colours = TestColours();
  ColorAdjuster plain;
  RangeLimitedColorAdjuster limited;
  for (ColorAdjuster* adjuster :
       {static_cast<ColorAdjuster*>(&plain), static_cast<ColorAdjuster*>(&limited)}) {
    Load(*adjuster, GetParam().sliders);
    const Sliders& s = GetParam().sliders;
    // Blocks are expected only if the load is accepted and white point or saturation is non-zero:
    // tone and cmyk give false, and so does rejected_tone despite its 12 and 20. The repeated
    // SetSliders call passes the values just loaded, so it supplies the answer without changing
    // the setting.
    EXPECT_EQ(adjuster->AdjustsInBlocks(),
              adjuster->SetSliders(s.saturation, s.tone, s.whitePoint, s.black, s.cyan, s.magenta,
                                   s.yellow) == 1 &&
                  (s.whitePoint != 0 || s.saturation != 0));
    const std::vector<std::uint8_t> expected = OneByOne(*adjuster, colours);
    std::vector<std::uint8_t> batch = colours;
    adjuster->AdjustPixels(batch.data(), batch.size() / 3);
    ASSERT_EQ(batch.size(), expected.size());
    // The same colours as three arrays of channels.
    const std::size_t count = colours.size() / 3;
    // All reds first, then all greens, then all blues: with count 25625, the green of colour 0
    // sits at index 25625 and its blue at 51250.
    std::vector<std::uint8_t> planes(colours.size());
    for (std::size_t i = 0; i < count; ++i) {
      planes[i] = colours[3 * i];
      planes[count + i] = colours[3 * i + 1];
      planes[2 * count + i] = colours[3 * i + 2];
    }
    adjuster->AdjustPlanes(planes.data(), planes.data() + count, planes.data() + 2 * count, count);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ((std::vector<int>{planes[i], planes[count + i], planes[2 * count + i]}),
                (std::vector<int>{expected[3 * i], expected[3 * i + 1], expected[3 * i + 2]}))
          << "planes, colour " << i;
    }
    for (std::size_t i = 0; i < batch.size(); i += 3) {
      ASSERT_EQ((std::vector<int>{batch[i], batch[i + 1], batch[i + 2]}),
                (std::vector<int>{expected[i], expected[i + 1], expected[i + 2]}))
          << (adjuster == &limited ? "range-limited" : "plain") << ", colour " << i / 3 << " ("
          << int{colours[i]} << ", " << int{colours[i + 1]} << ", " << int{colours[i + 2]} << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AdjustPixelsSetting, ::testing::ValuesIn(kSettings),
                         [](const auto& param) { return std::string(param.param.name); });

// Counts around the block size, each call on a fresh copy: the tail of a call and the bytes just
// beyond it (which must stay as they are).
TEST(AdjustPixels, EveryCountTouchesExactlyItsColours) {
  const std::vector<std::uint8_t> colours = TestColours();
  ColorAdjuster adjuster;
  Load(adjuster, kSettings[7].sliders);
  const std::vector<std::uint8_t> expected = OneByOne(adjuster, colours);
  // For 129, bytes 0 to 386 must be adjusted and byte 387 onwards untouched; for 0 the first loop
  // is empty and the second checks the whole buffer.
  for (std::size_t count : {0, 1, 2, 63, 64, 65, 127, 128, 129, 1000}) {
    std::vector<std::uint8_t> batch = colours;
    adjuster.AdjustPixels(batch.data(), count);
    for (std::size_t i = 0; i < 3 * count; ++i) {
      ASSERT_EQ(batch[i], expected[i]) << "count " << count << ", byte " << i;
    }
    for (std::size_t i = 3 * count; i < batch.size(); ++i) {
      ASSERT_EQ(batch[i], colours[i]) << "count " << count << ", byte " << i;
    }
  }
}

// Every colour with red a multiple of 5 (52 levels, both ends), all seven sliders: the whole
// width of the stages' inputs.
TEST(AdjustPixels, MatchesAdjustPixelOverTheDomain) {
  std::vector<std::uint8_t> colours;
  colours.reserve(3 * 52 * 65536);
  for (int r = 0; r < 256; r += 5) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        colours.insert(colours.end(), {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                       static_cast<std::uint8_t>(b)});
      }
    }
  }
  ColorAdjuster plain;
  RangeLimitedColorAdjuster limited;
  for (ColorAdjuster* adjuster :
       {static_cast<ColorAdjuster*>(&plain), static_cast<ColorAdjuster*>(&limited)}) {
    Load(*adjuster, kSettings[7].sliders);
    const std::vector<std::uint8_t> expected = OneByOne(*adjuster, colours);
    std::vector<std::uint8_t> batch = colours;
    adjuster->AdjustPixels(batch.data(), batch.size() / 3);
    // Differences are counted rather than asserted one by one, since 10223616 bytes are compared
    // and a broad mismatch would flood the output.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      differing += batch[i] != expected[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << (adjuster == &limited ? "range-limited" : "plain");
  }
}

// A class derived beyond the module's two: AdjustPixels must leave each colour to its own
// AdjustPixel, one call per colour, in order.
template <class Base>
class InvertingAdjuster : public Base {
 public:
  void AdjustPixel(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) override {
    // Recorded before the inversion, because the parameters are references and the input is
    // overwritten below.
    seen.push_back({red, green, blue});
    red = static_cast<std::uint8_t>(255 - red);
    green = static_cast<std::uint8_t>(255 - green);
    blue = static_cast<std::uint8_t>(255 - blue);
  }
  std::vector<std::vector<int>> seen;
};

template <class Base>
void ExpectOwnAdjustPixelPerColour() {
  InvertingAdjuster<Base> adjuster;
  Load(adjuster, kSettings[7].sliders);
  // These sliders would switch on blocks in the base class, so a false answer here comes from the
  // derived type alone.
  EXPECT_FALSE(adjuster.AdjustsInBlocks());
  std::vector<std::uint8_t> colours(3 * 150);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = static_cast<std::uint8_t>(i * 7);
  }
  std::vector<std::uint8_t> batch = colours;
  adjuster.AdjustPixels(batch.data(), 150);
  // The first 30 bytes are read anew as three planes of 10, so colour 0 is made of bytes 0, 10 and
  // 20.
  std::vector<std::uint8_t> planes(colours.begin(), colours.begin() + 30);
  adjuster.AdjustPlanes(planes.data(), planes.data() + 10, planes.data() + 20, 10);
  // One record per colour: 150 from AdjustPixels, then 10 from AdjustPlanes, which is why the
  // plane records start at index 150.
  ASSERT_EQ(adjuster.seen.size(), 160u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(adjuster.seen[150 + i],
              (std::vector<int>{colours[i], colours[10 + i], colours[20 + i]}));
    EXPECT_EQ(planes[i], 255 - colours[i]);
  }
  for (std::size_t i = 0; i < 150; ++i) {
    EXPECT_EQ(adjuster.seen[i],
              (std::vector<int>{colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]}));
    EXPECT_EQ(batch[3 * i], 255 - colours[3 * i]);
  }
}

TEST(AdjustPixels, LeavesADerivedAdjusterToItsOwnAdjustPixel) {
  ExpectOwnAdjustPixelPerColour<ColorAdjuster>();
  ExpectOwnAdjustPixelPerColour<RangeLimitedColorAdjuster>();
}

}  // namespace
}  // namespace slidepack::testing
