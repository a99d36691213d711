// SPDX-License-Identifier: MIT
// CIEDE2000 over pairs of colours: black against white is 100, equal colours 0, and the mean and
// the nearest-rank 95th percentile count every pair.
#include "tools/images/delta_e.h"

#include <gtest/gtest.h>

#include <vector>

namespace slidepack::tooling {
namespace {

// n pairs, the first `different` of them black against white, the rest grey against grey.
DeltaE2000 Measure(std::size_t n, std::size_t different) {
  std::vector<std::uint8_t> a(3 * n, 128), b(3 * n, 128);
  for (std::size_t i = 0; i < different; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      a[3 * i + c] = 0;
      b[3 * i + c] = 255;
    }
  }
  return MeasureDeltaE2000(a.data(), 3, b.data(), 3, n);
}

TEST(DeltaE2000, BlackAgainstWhiteIsAHundredAndEqualColoursNothing) {
  const DeltaE2000 one = Measure(1, 1);
  EXPECT_NEAR(one.mean, 100.0, 0.01);
  EXPECT_NEAR(one.largest, 100.0, 0.01);
  EXPECT_NEAR(one.percentile95, 100.0, 0.01);
  const DeltaE2000 none = Measure(10, 0);
  EXPECT_EQ(none.mean, 0.0);
  EXPECT_EQ(none.percentile95, 0.0);
  EXPECT_EQ(none.largest, 0.0);
  const DeltaE2000 empty = MeasureDeltaE2000(nullptr, 3, nullptr, 3, 0);
  EXPECT_EQ(empty.mean, 0.0);
}

TEST(DeltaE2000, MeanAndPercentileCountEveryPair) {
  // 5 of 100 apart: the 95th smallest is still an equal pair; 6 of 100: it is one apart.
  const DeltaE2000 five = Measure(100, 5);
  EXPECT_NEAR(five.mean, 5.0, 0.001);
  EXPECT_EQ(five.percentile95, 0.0);
  EXPECT_NEAR(five.largest, 100.0, 0.01);
  const DeltaE2000 six = Measure(100, 6);
  EXPECT_NEAR(six.percentile95, 100.0, 0.01);
  // More pairs than one batch, with a stride that skips a fourth byte.
  std::vector<std::uint8_t> a(4 * 10000, 50), b(4 * 10000, 50);
  for (std::size_t i = 0; i < 10000; i += 2) {
    b[4 * i + 1] = 60;
  }
  const DeltaE2000 many = MeasureDeltaE2000(a.data(), 4, b.data(), 4, 10000);
  EXPECT_GT(many.largest, 1.0);
  EXPECT_NEAR(many.mean, many.largest / 2, 1e-9);
  EXPECT_EQ(many.percentile95, many.largest);
}

}  // namespace
}  // namespace slidepack::tooling
