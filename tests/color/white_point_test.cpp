// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "color/color_adjuster.h"
#include "color/white_point_table.h"
#include "slidepack/slidepack.h"
#include "sliders/slider_lut.h"
#include "tests/support/adjuster_probe.h"
#include "tests/support/descriptors.h"
#include "tests/support/failing_allocator.h"

namespace slidepack::testing {
namespace {

struct White {
  double x;
  double z;
};

White WhiteFor(int slider) {
  AdjusterProbe<> adjuster;
  adjuster.SetWhitePoint(static_cast<std::int8_t>(slider));
  return {adjuster.whiteX, adjuster.whiteZ};
}

// The stage alone, called directly on an adjuster holding the slider's white point.
Rgb Stage(int slider, Rgb in) {
  ColorAdjuster adjuster;
  adjuster.SetWhitePoint(static_cast<std::int8_t>(slider));
  auto red = static_cast<std::uint8_t>(in[0]);
  auto green = static_cast<std::uint8_t>(in[1]);
  auto blue = static_cast<std::uint8_t>(in[2]);
  adjuster.AdjustWhitePoint(red, green, blue);
  return {red, green, blue};
}

struct WhiteCase {
  int slider;
  White white;  // to six decimals
};

TEST(SetWhitePoint, InterpolatesBetweenTableRows) {
  const WhiteCase cases[] = {
      {-50, {0.9523, 1.3855}},
      {-49, {0.950936, 1.333128}},
      {-40, {0.95036, 1.29468}},
      {-25, {0.9495, 1.2251}},
      {-13, {0.949596, 1.162412}},
      {-1, {0.950152, 1.093284}},
      {0, {0.9502, 1.0875}},
      {1, {0.950368, 1.08114}},
      {13, {0.952832, 1.004492}},
      {25, {0.9656, 0.9203}},
      {40, {0.9663, 0.80326}},
      {49, {0.9753, 0.728236}},
      {50, {0.9763, 0.7199}},
      // Beyond +50 the last two rows are extrapolated.
      {51, {0.9773, 0.711564}},
      {62, {0.9883, 0.619868}},
  };
  for (const WhiteCase& c : cases) {
    const White white = WhiteFor(c.slider);
    EXPECT_NEAR(white.x, c.white.x, 5e-7) << c.slider;
    EXPECT_NEAR(white.z, c.white.z, 5e-7) << c.slider;
  }
}

// At whole rows the other row's weight is exactly 0, so the row comes back bit for bit.
TEST(SetWhitePoint, WholeRowsAndTheEndWhitePointAreExact) {
  const WhiteCase cases[] = {{50, {0.9763, 0.7199}},
                             {25, {0.9656, 0.9203}},
                             {0, {0.9502, 1.0875}},
                             {-25, {0.9495, 1.2251}},
                             {-50, {0.9523, 1.3855}}};  // not row 8's (0.951, 1.3374)
  for (const WhiteCase& c : cases) {
    const White white = WhiteFor(c.slider);
    EXPECT_EQ(white.x, c.white.x) << c.slider;
    EXPECT_EQ(white.z, c.white.z) << c.slider;
  }
}

TEST(SetWhitePoint, ZeroRestoresTheConstructionWhite) {
  AdjusterProbe<> fresh;
  AdjusterProbe<> returned;
  returned.SetWhitePoint(37);
  returned.SetWhitePoint(0);
  EXPECT_EQ(returned.whiteX, fresh.whiteX);
  EXPECT_EQ(returned.whiteZ, fresh.whiteZ);
  EXPECT_EQ(fresh.whiteX, 0.9502);
  EXPECT_EQ(fresh.whiteZ, 1.0875);
}

TEST(SetWhitePoint, MinusFiftyDownToMinusSixtyTwoGiveTheEndWhitePoint) {
  for (int slider = -50; slider >= -62; --slider) {
    const White white = WhiteFor(slider);
    EXPECT_EQ(white.x, 0.9523) << slider;
    EXPECT_EQ(white.z, 1.3855) << slider;
  }
}

// Beyond -62..+62 no row of the table could be read: the value acts as -62 or +62.
TEST(SetWhitePoint, ValuesBeyondSixtyTwoActAsTheNearestEnd) {
  const White plus62 = WhiteFor(62);
  for (int slider = -128; slider <= -63; ++slider) {
    const White white = WhiteFor(slider);
    EXPECT_EQ(white.x, 0.9523) << slider;
    EXPECT_EQ(white.z, 1.3855) << slider;
  }
  for (int slider = 63; slider <= 127; ++slider) {
    const White white = WhiteFor(slider);
    EXPECT_EQ(white.x, plus62.x) << slider;
    EXPECT_EQ(white.z, plus62.z) << slider;
  }
}

// Z falls as the slider rises: strictly over -50..+62, and never rises anywhere.
TEST(SetWhitePoint, EveryByteGivesAFiniteWhiteWithinTheTablesReach) {
  double previousZ = std::numeric_limits<double>::infinity();
  for (int slider = -128; slider <= 127; ++slider) {
    const White white = WhiteFor(slider);
    ASSERT_TRUE(std::isfinite(white.x) && std::isfinite(white.z)) << slider;
    EXPECT_GE(white.x, 0.9495) << slider;
    EXPECT_LE(white.x, 0.98831) << slider;
    EXPECT_GE(white.z, 0.61986) << slider;
    EXPECT_LE(white.z, 1.3855) << slider;
    if (slider > -50 && slider <= 62) {
      EXPECT_LT(white.z, previousZ) << slider;
    } else {
      EXPECT_LE(white.z, previousZ) << slider;
    }
    previousZ = white.z;
  }
}

struct StageRow {
  const char* name;
  Rgb in;
  std::array<Rgb, 4> out;  // for the sliders -50, -25, +25, +50
};

constexpr std::array<int, 4> kStageSliders = {-50, -25, 25, 50};

class WholeStage : public ::testing::TestWithParam<StageRow> {};

TEST_P(WholeStage, MapsColourUnderEachTargetWhite) {
  const StageRow& row = GetParam();
  for (std::size_t i = 0; i < kStageSliders.size(); ++i) {
    EXPECT_EQ(Stage(kStageSliders[i], row.in), row.out[i]) << "slider " << kStageSliders[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WholeStage,
    ::testing::Values(
        StageRow{"Black", {0, 0, 0}, {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}},
        StageRow{"White",
                 {255, 255, 255},
                 {{{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}}}},
        // At +50 the worked example: cube branches throughout, w = 0.3.
        StageRow{"Grey128",
                 {128, 128, 128},
                 {{{115, 128, 155}, {121, 128, 140}, {139, 126, 111}, {150, 124, 92}}}},
        StageRow{
            "Grey64", {64, 64, 64}, {{{57, 64, 77}, {60, 64, 70}, {69, 63, 55}, {75, 62, 46}}}},
        StageRow{"Grey200",
                 {200, 200, 200},
                 {{{193, 200, 213}, {196, 200, 206}, {206, 198, 191}, {212, 198, 180}}}},
        // At +50 the worked example on the linear lightness term and the linear inverse.
        StageRow{"Grey2", {2, 2, 2}, {{{1, 2, 2}, {1, 2, 2}, {2, 1, 1}, {2, 1, 1}}}},
        StageRow{"Grey1", {1, 1, 1}, {{{0, 1, 1}, {0, 1, 1}, {1, 0, 0}, {1, 0, 0}}}},
        StageRow{"Red", {255, 0, 0}, {{{255, 0, 0}, {254, 0, 0}, {255, 0, 0}, {255, 0, 0}}}},
        StageRow{"Green", {0, 255, 0}, {{{0, 255, 8}, {0, 255, 3}, {6, 253, 0}, {12, 252, 0}}}},
        // At -50 R' = -0.121279 and B' = 1.273558 are limited to 0 and 1.
        StageRow{"Blue", {0, 0, 255}, {{{0, 2, 255}, {0, 1, 255}, {19, 0, 215}, {42, 0, 168}}}},
        StageRow{"Yellow",
                 {255, 255, 0},
                 {{{251, 255, 9}, {252, 255, 3}, {255, 251, 0}, {255, 249, 0}}}},
        StageRow{"Cyan",
                 {0, 255, 255},
                 {{{0, 255, 255}, {0, 255, 255}, {26, 251, 209}, {55, 247, 155}}}},
        StageRow{"Magenta",
                 {255, 0, 255},
                 {{{224, 2, 255}, {239, 1, 255}, {255, 0, 213}, {255, 0, 165}}}},
        StageRow{"Brown",
                 {200, 100, 50},
                 {{{192, 100, 67}, {195, 100, 57}, {211, 97, 38}, {221, 95, 25}}}},
        StageRow{"Cream",
                 {230, 220, 200},
                 {{{218, 220, 222}, {224, 220, 211}, {240, 218, 184}, {240, 216, 166}}}},
        // Y = 0.008388: a linear lightness term with cube branches on the way back.
        StageRow{"DarkBlue", {0, 0, 30}, {{{0, 0, 37}, {0, 0, 33}, {2, 0, 25}, {4, 0, 21}}}}),
    [](const ::testing::TestParamInfo<StageRow>& row) { return std::string(row.param.name); });

// Light greys have a protection weight of 1 and come back as they went in, under every white,
// and so does black; the whole range of white point bytes is run through the stage.
TEST(AdjustWhitePoint, LightGreysAndBlackStayUnderEveryWhite) {
  for (int slider = -128; slider <= 127; ++slider) {
    AdjusterProbe<> adjuster;
    adjuster.SetWhitePoint(static_cast<std::int8_t>(slider));
    for (int v = 225; v <= 255; ++v) {
      auto red = static_cast<std::uint8_t>(v);
      auto green = red;
      auto blue = red;
      adjuster.AdjustWhitePoint(red, green, blue);
      ASSERT_EQ((Rgb{red, green, blue}), (Rgb{v, v, v})) << "slider " << slider;
    }
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    adjuster.AdjustWhitePoint(red, green, blue);
    ASSERT_EQ((Rgb{red, green, blue}), (Rgb{0, 0, 0})) << "slider " << slider;
  }
}

// Where the protection weight changes: 224 has 0.996 (225 has 1), 153 has 0.3 less a rounding
// step and 154 has 0.3098.
// Every colour within 240..255 has a protection weight of at least 1 (lightness part 0.85 or
// more, neutrality part 0.21 or more), so the input alone makes the result, which is the input.
TEST(AdjustWhitePoint, FullyProtectedColoursComeBackUnchanged) {
  for (int slider : {-50, -13, 25, 50, 100}) {
    for (int r = 240; r < 256; ++r) {
      for (int g = 240; g < 256; ++g) {
        for (int b = 240; b < 256; ++b) {
          ASSERT_EQ(Stage(slider, {r, g, b}), (Rgb{r, g, b})) << "slider " << slider;
        }
      }
    }
  }
}

// The tables hold what the stage's own operations give at run time: a constant folded another
// way (in other precision, or from an edited formula) would show here first.
TEST(AdjustWhitePoint, TablesHoldTheRunTimeArithmetic) {
  volatile double scale = kChannelScale;
  volatile double threshold = kLightThreshold;
  volatile double span = kLightSpan;
  for (int v = 0; v < 256; ++v) {
    const double fraction = static_cast<double>(v) / scale;
    const double t = (fraction - threshold) / span;
    EXPECT_EQ(kChannelFractions[static_cast<std::size_t>(v)], fraction) << v;
    EXPECT_EQ(kLightnessParts[static_cast<std::size_t>(v)], t < 0.0 ? 0.0 : t) << v;
  }
}

TEST(AdjustWhitePoint, ProtectionWeightOfGreysShowsInTheResult) {
  struct GreyCase {
    int grey;
    int slider;
    Rgb out;
  };
  const GreyCase cases[] = {
      {224, -50, {223, 224, 224}}, {224, 50, {224, 223, 223}}, {153, -50, {138, 154, 186}},
      {154, -50, {139, 155, 186}}, {153, 50, {180, 148, 110}}, {154, 50, {181, 149, 111}},
  };
  for (const GreyCase& c : cases) {
    EXPECT_EQ(Stage(c.slider, {c.grey, c.grey, c.grey}), c.out) << c.grey << " at " << c.slider;
  }
}

// Truncation and the inexact inverse matrix: under the reference white the stage is no identity.
TEST(AdjustWhitePoint, OnANewAdjusterIsNotTheIdentity) {
  struct Case {
    Rgb in;
    Rgb out;
  };
  const Case cases[] = {
      {{128, 128, 128}, {127, 128, 127}},
      {{64, 64, 64}, {63, 64, 63}},
      {{255, 0, 0}, {254, 0, 0}},
      {{0, 0, 255}, {0, 0, 254}},
      {{0, 255, 0}, {0, 255, 0}},
      {{1, 1, 1}, {1, 0, 0}},
      {{200, 100, 50}, {199, 100, 48}},
      {{255, 255, 255}, {255, 255, 255}},
      {{0, 0, 0}, {0, 0, 0}},
      {{225, 225, 225}, {225, 225, 225}},
  };
  for (const Case& c : cases) {
    const ColorAdjuster adjuster;
    auto red = static_cast<std::uint8_t>(c.in[0]);
    auto green = static_cast<std::uint8_t>(c.in[1]);
    auto blue = static_cast<std::uint8_t>(c.in[2]);
    adjuster.AdjustWhitePoint(red, green, blue);
    EXPECT_EQ((Rgb{red, green, blue}), c.out) << c.in[0] << "," << c.in[1] << "," << c.in[2];
  }
}

TEST(AdjustWhitePoint, AllocatesNothing) {
  AdjusterProbe<> adjuster;
  const AllocationCounter counter;
  adjuster.SetWhitePoint(-30);
  for (int v = 0; v < 256; v += 5) {
    auto red = static_cast<std::uint8_t>(v);
    auto green = static_cast<std::uint8_t>(255 - v);
    auto blue = static_cast<std::uint8_t>(v / 2);
    adjuster.AdjustWhitePoint(red, green, blue);
  }
  EXPECT_EQ(counter.count(), 0);
}

// A slider that returns to 0 on the same adjuster skips the stage again.
TEST(WhitePointSlider, ReturningToZeroSkipsTheStage) {
  AdjusterProbe<> adjuster;
  ASSERT_EQ(adjuster.SetSliders(0, 0, 30, 0, 0, 0, 0), 1);
  EXPECT_NE(Adjust(adjuster, {128, 128, 128}), (Rgb{128, 128, 128}));
  ASSERT_EQ(adjuster.SetSliders(0, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(adjuster.whiteX, 0.9502);
  EXPECT_EQ(adjuster.whiteZ, 1.0875);
  EXPECT_EQ(Adjust(adjuster, {128, 128, 128}), (Rgb{128, 128, 128}));
}

using Node = std::array<int, 4>;

std::vector<std::uint8_t> FillPacket(const PackagerDescriptor& d) {
  std::vector<std::uint8_t> packet(ResMgrGetSliderPacketSize(&d), 0xEE);
  EXPECT_EQ(ResMgrGetSliderPacket(&d, packet.data(), static_cast<std::uint32_t>(packet.size())), 0);
  return packet;
}

Node NodeAt(const std::vector<std::uint8_t>& packet, std::size_t offset) {
  return {packet[offset], packet[offset + 1], packet[offset + 2], packet[offset + 3]};
}

struct NodeCase {
  std::size_t offset;
  Node node;
};

// Expected nodes worked out separately from the stage's definition, not by this module.
TEST(WhitePointPacket, InterleavedNodesAtMinusFifty) {
  const std::vector<std::uint8_t> packet = FillPacket(MakeDescriptor(0, 0, {.whitePoint = -50}));
  const NodeCase cases[] = {
      {0, {0, 0, 0, 0}},           // (0, 0, 0)
      {728, {0, 57, 63, 76}},      // (63, 63, 63)
      {1456, {0, 114, 127, 154}},  // (127, 127, 127)
      {2912, {0, 255, 255, 255}},  // (255, 255, 255)
      {2592, {0, 255, 0, 0}},      // (255, 0, 0)
      {32, {0, 0, 2, 255}},        // (0, 0, 255)
      {2916, {0, 14, 16, 19}},     // (16, 16, 16), second lattice
      {3740, {0, 85, 49, 255}},    // (111, 47, 207)
      {4960, {0, 239, 239, 239}},  // (239, 239, 239)
  };
  for (const NodeCase& c : cases) {
    EXPECT_EQ(NodeAt(packet, c.offset), c.node) << "byte " << c.offset;
  }
}

TEST(WhitePointPacket, GridNodesAtPlusTwentyFive) {
  const std::vector<std::uint8_t> packet = FillPacket(MakeDescriptor(7, 0, {.whitePoint = 25}));
  const NodeCase cases[] = {
      {9824, {0, 138, 125, 110}},   // (127, 127, 127)
      {4912, {0, 68, 62, 54}},      // (63, 63, 63)
      {19648, {0, 255, 255, 255}},  // (255, 255, 255)
      {64, {0, 19, 0, 215}},        // (0, 0, 255)
      {18496, {0, 255, 0, 0}},      // (255, 0, 0)
      {16596, {0, 231, 92, 8}},     // (223, 95, 15)
  };
  for (const NodeCase& c : cases) {
    EXPECT_EQ(NodeAt(packet, c.offset), c.node) << "byte " << c.offset;
  }
}

// With only the white point slider set, every node is this stage alone on its lattice colour.
TEST(WhitePointPacket, EveryNodeIsTheStageAlone) {
  for (int slider : {-50, -7, 13, 50, 100}) {
    AdjusterProbe<> stage;
    stage.SetWhitePoint(static_cast<std::int8_t>(slider));
    const auto expected = [&](int r, int g, int b) {
      std::uint8_t red = static_cast<std::uint8_t>(r);
      std::uint8_t green = static_cast<std::uint8_t>(g);
      std::uint8_t blue = static_cast<std::uint8_t>(b);
      stage.AdjustWhitePoint(red, green, blue);
      return Node{0, red, green, blue};
    };
    const auto whitePoint = static_cast<std::int8_t>(slider);

    const std::vector<std::uint8_t> grid =
        FillPacket(MakeDescriptor(7, 0, {.whitePoint = whitePoint}));
    for (int r = 0; r < kGridPoints; ++r) {
      for (int g = 0; g < kGridPoints; ++g) {
        for (int b = 0; b < kGridPoints; ++b) {
          ASSERT_EQ(NodeAt(grid, 4 * (289 * r + 17 * g + b)),
                    expected(GridCoordinate(r), GridCoordinate(g), GridCoordinate(b)))
              << "slider " << slider;
        }
      }
    }

    const std::vector<std::uint8_t> interleaved =
        FillPacket(MakeDescriptor(0, 0, {.whitePoint = whitePoint}));
    for (int r = 0; r < kCoarsePoints; ++r) {
      for (int g = 0; g < kCoarsePoints; ++g) {
        for (int b = 0; b < kCoarsePoints; ++b) {
          ASSERT_EQ(NodeAt(interleaved, 4 * (81 * r + 9 * g + b)),
                    expected(CoarseCoordinate(r), CoarseCoordinate(g), CoarseCoordinate(b)))
              << "slider " << slider;
        }
      }
    }
    for (int r = 0; r < kFinePoints; ++r) {
      for (int g = 0; g < kFinePoints; ++g) {
        for (int b = 0; b < kFinePoints; ++b) {
          ASSERT_EQ(NodeAt(interleaved, kCoarseLatticeBytes + 4 * (64 * r + 8 * g + b)),
                    expected(FineCoordinate(r), FineCoordinate(g), FineCoordinate(b)))
              << "slider " << slider;
        }
      }
    }
  }
}

}  // namespace
}  // namespace slidepack::testing
