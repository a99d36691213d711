// SPDX-License-Identifier: MIT
#include "color/color_adjuster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "tests/support/adjuster_probe.h"
#include "tests/support/descriptors.h"

namespace slidepack::testing {
namespace {

// Checks how SetSliders loads, caches and refuses slider values, and which colours the two
// adjusters then give. The early tests use a probe that exposes curves and cached values: they
// fill a curve with a marker and see after the next load whether it was rebuilt. A load handles
// tone before the four CMYK sliders, which succeed or fail as one group, and a refusal leaves the
// slider stages off. Later tests send colours through the plain adjuster, then through the
// range-limited one, which maps the range even with no slider set.
std::int32_t Load(ColorAdjuster& adjuster, const Sliders& s) {
  return adjuster.SetSliders(s.saturation, s.tone, s.whitePoint, s.black, s.cyan, s.magenta,
                             s.yellow);
}

bool IsIdentity(const AdjustmentCurve& curve) {
  for (int i = 0; i < 256; ++i) {
    if (curve[i] != i)
      return false;
  }
  return true;
}

// Zero sliders equal the cached zeros of a new adjuster, so the markers survive. The last check
// shows that a stage with slider 0 is skipped: had the tone curve been applied, its 7s would show
// in the colour.
TEST(SetSliders, AllZeroOnANewAdjusterBuildsNothingAndEnables) {
  AdjusterProbe<> adjuster;
  adjuster.toneCurve.fill(7);  // would show if a curve were read or rebuilt
  adjuster.blackCurve.fill(7);
  EXPECT_EQ(Load(adjuster, {}), 1);
  EXPECT_EQ(adjuster.enabled, 1);
  EXPECT_EQ(adjuster.toneCurve[200], 7);
  EXPECT_EQ(adjuster.blackCurve[200], 7);
  EXPECT_EQ(Adjust(adjuster, {200, 100, 50}), (Rgb{200, 100, 50}));
}

// The cache keeps the last accepted tone, not the refused 60, so loading 60 again is refused again
// instead of passing as unchanged.
TEST(SetSliders, RejectedToneLeavesItsCacheAndDisables) {
  AdjusterProbe<> adjuster;
  EXPECT_EQ(Load(adjuster, {.tone = 60}), 0);
  EXPECT_EQ(adjuster.cachedTone, 0);
  EXPECT_EQ(adjuster.enabled, 0);
  EXPECT_EQ(Adjust(adjuster, {0, 128, 255}), (Rgb{0, 128, 255}));
}

// Unlike a refused CMYK value, a refused tone does not end the load. The cyan curve is ready
// afterwards, yet the colour passes unchanged because the adjuster is disabled.
TEST(SetSliders, RejectedToneStillLoadsTheOthers) {
  AdjusterProbe<> adjuster;
  EXPECT_EQ(Load(adjuster, {.tone = 60, .saturation = 20, .cyan = 10}), 0);
  EXPECT_EQ(adjuster.cachedSaturation, 20);
  EXPECT_EQ(adjuster.cachedCyan, 10);
  EXPECT_EQ(adjuster.cyanCurve[128], 140);  // the +10 curve
  EXPECT_EQ(adjuster.enabled, 0);
  EXPECT_EQ(Adjust(adjuster, {200, 100, 50}), (Rgb{200, 100, 50}));
}

// Different markers show how far the load got: black is built first from slider 0, which gives the
// identity, cyan is refused, and magenta and yellow are not reached.
TEST(SetSliders, RejectedCmykCurveEndsTheLoadAtOnce) {
  AdjusterProbe<> adjuster;
  adjuster.blackCurve.fill(1);
  adjuster.cyanCurve.fill(2);
  adjuster.magentaCurve.fill(3);
  adjuster.yellowCurve.fill(4);
  EXPECT_EQ(Load(adjuster, {.cyan = 60}), 0);
  EXPECT_TRUE(IsIdentity(adjuster.blackCurve));  // built before the failing one
  EXPECT_EQ(adjuster.cyanCurve[9], 2);
  EXPECT_EQ(adjuster.magentaCurve[9], 3);
  EXPECT_EQ(adjuster.yellowCurve[9], 4);
  EXPECT_EQ(adjuster.cachedBlack, 0);
  EXPECT_EQ(adjuster.cachedCyan, 0);
  EXPECT_EQ(adjuster.cachedMagenta, 0);
  EXPECT_EQ(adjuster.cachedYellow, 0);
  EXPECT_EQ(adjuster.enabled, 0);
}

// The group's cached values are stored only once all four curves are built, so black stays 5
// rather than 20 and magenta -5 rather than 0.
TEST(SetSliders, RejectedYellowKeepsTheGroupsEarlierCachedValues) {
  AdjusterProbe<> adjuster;
  ASSERT_EQ(Load(adjuster, {.black = 5, .magenta = -5}), 1);
  EXPECT_EQ(Load(adjuster, {.tone = 3, .black = 20, .yellow = -90}), 0);
  EXPECT_EQ(adjuster.cachedTone, 3);  // processed before the group
  EXPECT_EQ(adjuster.cachedBlack, 5);
  EXPECT_EQ(adjuster.cachedMagenta, -5);
  EXPECT_EQ(adjuster.cachedYellow, 0);
  EXPECT_EQ(adjuster.enabled, 0);
}

TEST(SetSliders, SecondCallWithSameValuesRebuildsNothing) {
  AdjusterProbe<> adjuster;
  const Sliders s{.whitePoint = 5, .tone = 10, .saturation = -3, .black = 1, .yellow = 2};
  ASSERT_EQ(Load(adjuster, s), 1);
  adjuster.toneCurve.fill(9);
  adjuster.saturationCurve.fill(9);
  adjuster.blackCurve.fill(9);
  adjuster.whiteX = 2.0;
  EXPECT_EQ(Load(adjuster, s), 1);
  EXPECT_EQ(adjuster.enabled, 1);
  EXPECT_EQ(adjuster.toneCurve[100], 9);
  EXPECT_EQ(adjuster.saturationCurve[100], 9);
  EXPECT_EQ(adjuster.blackCurve[100], 9);
  EXPECT_EQ(adjuster.whiteX, 2.0);
}

TEST(SetSliders, ChangedCmykValueRebuildsTheWholeGroup) {
  AdjusterProbe<> adjuster;
  ASSERT_EQ(Load(adjuster, {.black = 10, .cyan = 10}), 1);
  adjuster.blackCurve.fill(9);
  ASSERT_EQ(Load(adjuster, {.black = 10, .cyan = 20}), 1);
  EXPECT_EQ(adjuster.blackCurve[128], 140);  // rebuilt although black did not change
  EXPECT_EQ(adjuster.cachedCyan, 20);
}

// Values far beyond 50 are accepted here, up to both ends of a signed byte, whereas a tone beyond
// 50 is refused.
TEST(SetSliders, WhitePointIsStoredUncheckedAndCachedAfterwards) {
  for (int value : {5, -1, 100, -128, 127}) {
    AdjusterProbe<> adjuster;
    EXPECT_EQ(Load(adjuster, {.whitePoint = static_cast<std::int8_t>(value)}), 1) << value;
    EXPECT_EQ(adjuster.cachedWhitePoint, value);
    EXPECT_EQ(adjuster.enabled, 1);
  }
}

TEST(SetSliders, ToneOutOfRangeWithCyanBuildsTheGroupButStaysDisabled) {
  AdjusterProbe<> adjuster;
  EXPECT_EQ(Load(adjuster, {.tone = 60, .cyan = 10}), 0);
  EXPECT_EQ(adjuster.cachedCyan, 10);
  EXPECT_EQ(adjuster.cyanCurve[128], 140);
  EXPECT_TRUE(IsIdentity(adjuster.blackCurve));
  EXPECT_EQ(adjuster.enabled, 0);
}

struct PipelineCase {
  const char* name;
  Sliders sliders;
  Rgb in;
  Rgb out;
};

class BasePipeline : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(BasePipeline, MapsColour) {
  const PipelineCase& c = GetParam();
  ColorAdjuster adjuster;
  ASSERT_EQ(Load(adjuster, c.sliders), 1);
  EXPECT_EQ(Adjust(adjuster, c.in), c.out);
}

// The expected colours fit this arithmetic: each ink is 255 minus its channel and goes through its
// own curve, then the smallest ink goes through the black curve and its growth is added to all
// three. BlackColour has inks 55, 155, 205; black turns 55 into 98, so each channel loses 43. In
// CyanBlackClampsRedUp cyan grows from 155 to 216, and 43 more makes 259, so red would be -4 and
// is held at 0.
INSTANTIATE_TEST_SUITE_P(
    Table, BasePipeline,
    ::testing::Values(
        PipelineCase{"ToneBlack", {.tone = 50}, {0, 0, 0}, {0, 0, 0}},
        PipelineCase{"ToneGrey", {.tone = 50}, {0, 128, 255}, {0, 192, 255}},
        PipelineCase{"CyanSmall", {.cyan = 10}, {200, 100, 50}, {192, 100, 50}},
        PipelineCase{"BlackGrey", {.black = 50}, {128, 128, 128}, {64, 64, 64}},
        PipelineCase{"BlackColour", {.black = 50}, {200, 100, 50}, {157, 57, 7}},
        PipelineCase{"BlackWhite", {.black = 50}, {255, 255, 255}, {255, 255, 255}},
        PipelineCase{"BlackBlack", {.black = 50}, {0, 0, 0}, {0, 0, 0}},
        PipelineCase{"BlackMinus", {.black = -50}, {128, 128, 128}, {192, 192, 192}},
        PipelineCase{"CyanGrey", {.cyan = 50}, {128, 128, 128}, {64, 128, 128}},
        PipelineCase{"CyanRed", {.cyan = 50}, {255, 0, 0}, {255, 0, 0}},
        PipelineCase{"CyanCyan", {.cyan = 50}, {0, 255, 255}, {0, 255, 255}},
        PipelineCase{"MagentaGrey", {.magenta = 50}, {128, 128, 128}, {128, 64, 128}},
        PipelineCase{"AllCmyk",
                     {.black = 50, .cyan = 50, .magenta = 50, .yellow = 50},
                     {128, 128, 128},
                     {16, 16, 16}},
        PipelineCase{
            "CyanBlackClampsRedUp", {.black = 50, .cyan = 50}, {100, 200, 50}, {0, 157, 7}},
        // Tone runs before the CMYK stage: 128 -> 192 by tone, then black +50 on that grey.
        PipelineCase{"ToneThenBlack", {.tone = 50, .black = 50}, {128, 128, 128}, {145, 145, 145}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ApplyCmykCurves, IdentityCurvesReturnTheInput) {
  AdjusterProbe<> adjuster;
  ASSERT_EQ(Load(adjuster, {.black = 1}), 1);
  // Loading black 1 made the group build all four curves, the other three as identities from
  // slider 0. With the black one replaced too, the conversion to inks and back must lose nothing.
  ASSERT_TRUE(BuildCurve(0, &adjuster.blackCurve));
  for (int r = 0; r < 256; r += 5) {
    for (int g = 0; g < 256; g += 3) {
      for (int b = 0; b < 256; b += 7) {
        std::uint8_t red = static_cast<std::uint8_t>(r), green = static_cast<std::uint8_t>(g),
                     blue = static_cast<std::uint8_t>(b);
        adjuster.ApplyCmykCurves(red, green, blue);
        ASSERT_EQ((Rgb{red, green, blue}), (Rgb{r, g, b}));
      }
    }
  }
}

TEST(RangeLimitedColorAdjuster, OnlyTheRangeMappingWhenNothingIsSet) {
  // The values fit a stretch and a squeeze that both round down: 33 becomes (33 - 32) * 255 / 223
  // = 1, then 1 * 223 / 255 + 32 = 32. Levels below 32 only gain 1, so 31 also becomes 32.
  const int in[] = {0, 16, 31, 32, 33, 128, 254, 255};
  const int out[] = {1, 17, 32, 32, 32, 127, 253, 255};
  RangeLimitedColorAdjuster fresh;  // never loaded
  RangeLimitedColorAdjuster loaded;
  ASSERT_EQ(Load(loaded, {}), 1);
  RangeLimitedColorAdjuster rejected;
  ASSERT_EQ(Load(rejected, {.tone = 90}), 0);
  for (int k = 0; k < 8; ++k) {
    const Rgb expected{out[k], out[k], out[k]};
    EXPECT_EQ(Adjust(fresh, {in[k], in[k], in[k]}), expected) << in[k];
    EXPECT_EQ(Adjust(loaded, {in[k], in[k], in[k]}), expected) << in[k];
    EXPECT_EQ(Adjust(rejected, {in[k], in[k], in[k]}), expected) << in[k];
  }
}

TEST(RangeLimitedColorAdjuster, ToneRunsBetweenStretchAndSqueeze) {
  // Tone works on the stretched value: 128 becomes 96 * 255 / 223 = 109, tone +50 lifts that to
  // 172, and 172 * 223 / 255 + 32 gives 182. Levels below 32 come out as they do without tone.
  const int in[] = {0, 16, 31, 32, 33, 47, 64, 128, 200, 254, 255};
  const int out[] = {1, 17, 32, 32, 33, 59, 90, 182, 241, 255, 255};
  RangeLimitedColorAdjuster adjuster;
  ASSERT_EQ(Load(adjuster, {.tone = 50}), 1);
  for (int k = 0; k < 11; ++k) {
    EXPECT_EQ(Adjust(adjuster, {in[k], in[k], in[k]}), (Rgb{out[k], out[k], out[k]})) << in[k];
  }
  // Channels are mapped independently.
  EXPECT_EQ(Adjust(adjuster, {0, 128, 255}), (Rgb{1, 182, 255}));
}

TEST(RangeLimitedColorAdjuster, ResultsStayWithin1To255) {
  RangeLimitedColorAdjuster adjuster;
  ASSERT_EQ(Load(adjuster, {.tone = -50, .black = 50, .cyan = 50, .yellow = -50}), 1);
  for (int v = 0; v < 256; ++v) {
    for (int w : {0, 31, 128, 255}) {
      // Red rises while blue falls, so each step pairs opposite levels under sliders that push
      // both ways.
      const Rgb out = Adjust(adjuster, {v, w, 255 - v});
      for (int channel : out) {
        ASSERT_GE(channel, 1);
        ASSERT_LE(channel, 255);
      }
    }
  }
}

}  // namespace
}  // namespace slidepack::testing
