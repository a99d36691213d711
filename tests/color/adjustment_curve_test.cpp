// SPDX-License-Identifier: MIT
#include "color/adjustment_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace slidepack {
namespace {

// Checks the two base tables and the curves BuildCurve mixes from them for sliders -50 to 50.
// Hand-picked entries pin single values, while the loops compare whole tables and curves with a
// formula computed separately here. A curve is the identity blended with the base table for the
// slider's sign, weighted by the slider's size out of 50. The remaining cases count changed
// entries and check that refused calls write nothing.
TEST(CurveBaseTables, SelectedEntries) {
  struct Row {
    int i;
    std::uint32_t positive;
    std::uint32_t negative;
  };
  for (const Row& row : {Row{0, 0, 0}, Row{1, 513, 1}, Row{2, 1024, 4}, Row{8, 4048, 65},
                         Row{64, 28768, 4128}, Row{128, 49280, 16513}, Row{192, 61536, 37154},
                         Row{254, 65535, 65023}, Row{255, 65536, 65536}}) {
    EXPECT_EQ(positiveCurveBase[row.i], row.positive) << row.i;
    EXPECT_EQ(negativeCurveBase[row.i], row.negative) << row.i;
  }
}

TEST(CurveBaseTables, MirrorEachOtherAndMatchTheirFormulaInDouble) {
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(positiveCurveBase[i] + negativeCurveBase[255 - i], 65536u) << i;
    const double positive = 65536.0 * (255.0 * 255.0 - (255.0 - i) * (255.0 - i)) / (255.0 * 255.0);
    const double negative = 65536.0 * i * i / (255.0 * 255.0);
    // Adding 0.5 before the cast rounds to nearest: entry 1 comes to just under 513, which plain
    // truncation would turn into 512.
    EXPECT_EQ(positiveCurveBase[i], static_cast<std::uint32_t>(positive + 0.5)) << i;
    EXPECT_EQ(negativeCurveBase[i], static_cast<std::uint32_t>(negative + 0.5)) << i;
  }
}

TEST(BuildCurve, SelectedEntries) {
  constexpr int kIndex[] = {0, 1, 16, 32, 64, 128, 192, 224, 254, 255};
  struct Row {
    int slider;
    int entries[10];
  };
  const Row rows[] = {
      {+50, {0, 2, 31, 60, 112, 192, 240, 252, 255, 255}},
      {+25, {0, 1, 23, 46, 88, 160, 216, 238, 254, 255}},
      {+10, {0, 1, 19, 37, 73, 140, 201, 229, 254, 255}},
      {+1, {0, 1, 16, 32, 64, 129, 192, 224, 254, 255}},
      {-1, {0, 0, 15, 31, 63, 126, 191, 223, 253, 255}},
      {-10, {0, 0, 13, 26, 54, 115, 182, 218, 253, 255}},
      {-25, {0, 0, 8, 18, 40, 96, 168, 210, 253, 255}},
      {-50, {0, 0, 1, 4, 16, 64, 145, 197, 253, 255}},
  };
  for (const Row& row : rows) {
    AdjustmentCurve curve{};
    ASSERT_TRUE(BuildCurve(static_cast<std::int8_t>(row.slider), &curve));
    for (int k = 0; k < 10; ++k) {
      EXPECT_EQ(curve[kIndex[k]], row.entries[k]) << "slider " << row.slider << " i " << kIndex[k];
    }
  }
}

// The double computation must agree with the exact integer form for every slider and level.
TEST(BuildCurve, AgreesWithExactIntegerFormEverywhere) {
  for (int s = -50; s <= 50; ++s) {
    AdjustmentCurve curve{};
    ASSERT_TRUE(BuildCurve(static_cast<std::int8_t>(s), &curve));
    const auto& base = s >= 0 ? positiveCurveBase : negativeCurveBase;
    const long long a = s < 0 ? -s : s;
    for (int i = 0; i < 256; ++i) {
      // 12800 is 256 * 50, the base scale times the slider limit. Slider 10 at level 128 gives
      // (256 * 128 * 40 + 49280 * 10) / 12800 = 140.9, cut to 140. Slider 50 at level 255 gives
      // 256, hence the cap at 255 below.
      const long long exact = (256LL * i * (50 - a) + static_cast<long long>(base[i]) * a) / 12800;
      ASSERT_EQ(curve[i], std::min(255LL, exact)) << "slider " << s << " i " << i;
    }
    EXPECT_EQ(curve[0], 0);
    EXPECT_EQ(curve[255], 255);
    EXPECT_TRUE(std::is_sorted(curve.begin(), curve.end())) << s;
  }
}

TEST(BuildCurve, CountsOfChangedEntries) {
  AdjustmentCurve curve{};
  ASSERT_TRUE(BuildCurve(50, &curve));
  // The first 255 sits at 240 and there are 16 of them, so entries 240 to 255 are all at the top.
  EXPECT_EQ(std::find(curve.begin(), curve.end(), 255) - curve.begin(), 240);
  EXPECT_EQ(std::count(curve.begin(), curve.end(), 255), 16);

  auto differences = [&curve] {
    int n = 0;
    for (int i = 0; i < 256; ++i)
      n += curve[i] != i;
    return n;
  };
  ASSERT_TRUE(BuildCurve(1, &curve));
  EXPECT_EQ(differences(), 121);
  EXPECT_EQ(curve[67], 67);
  EXPECT_EQ(curve[68], 69);
  ASSERT_TRUE(BuildCurve(-1, &curve));
  // Truncation takes one off each of the entries 1 to 254; only the two ends stay.
  EXPECT_EQ(differences(), 254);
  ASSERT_TRUE(BuildCurve(0, &curve));
  EXPECT_EQ(differences(), 0);
}

TEST(BuildCurve, RejectsOutOfRangeSlidersAndNullWithoutWriting) {
  for (int s : {-51, 51, 127, -128}) {
    AdjustmentCurve curve;
    // A recognisable filling, so that an entry written before the refusal would show.
    curve.fill(0x5A);
    EXPECT_FALSE(BuildCurve(static_cast<std::int8_t>(s), &curve)) << s;
    EXPECT_TRUE(std::all_of(curve.begin(), curve.end(), [](std::uint8_t v) { return v == 0x5A; }));
  }
  EXPECT_FALSE(BuildCurve(10, nullptr));
  EXPECT_FALSE(BuildCurve(0, nullptr));
  AdjustmentCurve curve{};
  EXPECT_TRUE(BuildCurve(-50, &curve));
  EXPECT_TRUE(BuildCurve(50, &curve));
}

}  // namespace
}  // namespace slidepack
