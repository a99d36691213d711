// SPDX-License-Identifier: MIT
// The block forms of the rounded maths give, argument by argument, the very bits of the
// one-argument functions: on special values, on the edges of the fast paths' ranges, on the
// stages' hard cases and on random arguments, in blocks of every length around the chunk size.
#include "maths/block_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "maths/rounded_math.h"

namespace slidepack::rounded {
namespace {

constexpr double kCubeRoot = 0.3333333333333333;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSubnormal = std::numeric_limits<double>::denorm_min();
constexpr double kSmallestNormal = std::numeric_limits<double>::min();

std::uint64_t Bits(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Edges and special values that every function must pass on to its one-argument form.
std::vector<double> SpecialArguments() {
  return {0.0, -0.0, kSubnormal, -kSubnormal, kSmallestNormal, kSmallestNormal * (1 - 0x1p-52),
          kInfinity, -kInfinity, kNaN, 1.0, -1.0, 1.0 - 0x1p-53, -1.0 + 0x1p-53, 1.0 + 0x1p-52, 0.5,
          0.75, 0.75 + 0x1p-53, 1.0 - 0x1p-8, 1.0 - 0x1p-8 + 0x1p-53, 2.25, 2.25 - 0x1p-51, 8.0,
          8.0 - 0x1p-50, -2.25, -8.0, 0x1p-250, 0x1p250, 0x1p-251, 0x1p251, 1e300, -1e300,
          0.2068927064827586, 0.13793103448275862, 0.008856,
          // The block cube root's own range, 2^-64 up to 2^65, and just outside it.
          0x1p-64, 0x1p-64 * (1 - 0x1p-53), 0x1p65, 0x1p65 * (1 - 0x1p-53), -0x1p-64,
          // Hard cases of the stages, where C libraries miss the nearest double.
          0x1.35b855597fa5ep-3, 0x1.8530d025c0fe1p-5, 0x1.9d446113220edp-1, 0x1.20cc35baac849p-1,
          -0x1.3ded1599d69eep-1, -0x1.9a15c837b0aa4p-1, 0x1.dcd5685255d7bp+0};
}

// Special values, then random arguments of the stages' ranges and beyond.
std::vector<double> Arguments(double low, double high) {
  std::vector<double> arguments = SpecialArguments();
  std::mt19937_64 random(2022);
  std::uniform_real_distribution<double> inRange(low, high);
  for (int i = 0; i < 200000; ++i) {
    arguments.push_back(inRange(random));
  }
  std::uniform_int_distribution<std::uint64_t> anyBits;
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = anyBits(random);
    double x = 0.0;
    std::memcpy(&x, &bits, sizeof x);
    arguments.push_back(x);
  }
  return arguments;
}

template <class Block, class Scalar>
void ExpectSameBits(const char* what, const std::vector<double>& arguments, Block block,
                    Scalar scalar) {
  std::vector<double> results(arguments.size(), 12345.0);
  block(arguments.data(), results.data(), arguments.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (Bits(results[i]) != Bits(scalar(arguments[i]))) {
      if (++differing <= 5) {
        ADD_FAILURE() << what << " of " << std::hexfloat << arguments[i] << ": block " << results[i]
                      << ", one by one " << scalar(arguments[i]);
      }
    }
  }
  EXPECT_EQ(differing, 0u) << what;
}

TEST(BlockMath, CubeRootsAreThoseOfPow) {
  ExpectSameBits(
      "cube root", Arguments(0.0, 1.2),
      [](const double* x, double* r, std::size_t n) { PowBlock(x, kCubeRoot, r, n); },
      [](double x) { return Pow(x, kCubeRoot); });
}

TEST(BlockMath, CubesAreThoseOfPow) {
  ExpectSameBits(
      "cube", Arguments(-0.5, 1.5),
      [](const double* x, double* r, std::size_t n) { PowBlock(x, 3.0, r, n); },
      [](double x) { return Pow(x, 3.0); });
}

TEST(BlockMath, OtherExponentsAreThoseOfPow) {
  for (const double y : {0.5, 2.0, -1.0, 0.0, 2.4, -0.75, kNaN, kInfinity}) {
    ExpectSameBits(
        "pow", Arguments(0.0, 4.0),
        [y](const double* x, double* r, std::size_t n) { PowBlock(x, y, r, n); },
        [y](double x) { return Pow(x, y); });
  }
}

TEST(BlockMath, ArcCosinesAreThoseOfAcos) {
  ExpectSameBits("acos", Arguments(-1.0, 1.0), AcosBlock, Acos);
  // Near +-1, where the fast path changes form twice.
  std::vector<double> nearOne;
  for (double t = 0x1p-40; t < 0.3; t *= 1.01) {
    nearOne.insert(nearOne.end(), {1.0 - t, t - 1.0});
  }
  ExpectSameBits("acos near one", nearOne, AcosBlock, Acos);
}

TEST(BlockMath, CosinesAreThoseOfCos) {
  ExpectSameBits("cos", Arguments(-1.2, 2.2), CosBlock, Cos);
  ExpectSameBits("cos beyond 9/4", Arguments(-10.0, 10.0), CosBlock, Cos);
  ExpectSameBits("cos beyond 8", Arguments(-0x1p21, 0x1p21), CosBlock, Cos);
}

// Lengths around the chunk that the block forms work in, each result in its own place, and
// nothing written beyond the count.
TEST(BlockMath, EveryLengthWritesExactlyItsResults) {
  const std::vector<double> arguments = Arguments(0.0, 1.0);
  for (std::size_t count : {0, 1, 2, 63, 64, 65, 128, 129}) {
    for (const double y : {kCubeRoot, 3.0}) {
      std::vector<double> results(200, -7.0);
      PowBlock(arguments.data() + 100, y, results.data(), count);
      AcosBlock(arguments.data() + 100, results.data() + count, 0);
      for (std::size_t i = 0; i < results.size(); ++i) {
        const double expected = i < count ? Pow(arguments[100 + i], y) : -7.0;
        ASSERT_EQ(Bits(results[i]), Bits(expected))
            << "exponent " << y << ", count " << count << ", result " << i;
      }
    }
  }
}

}  // namespace
}  // namespace slidepack::rounded
