// SPDX-License-Identifier: MIT
// The power over a block: the fast paths of the stages' two exponents, x^(1/3) from the
// table-driven cube root and x^3 from the exact product x * x * x, run across the block, each
// with its own rounding test; what they leave goes through Pow. The operations and their order
// are those of Pow's own fast paths, so a settled result is the same double.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "maths/block_math.h"
#include "maths/double_double.h"
#include "maths/rounded_math.h"
#include "maths/tables/cbrt_table.h"
#include "maths/tables/constants.h"
#include "maths/tables/log_table.h"

namespace slidepack::rounded {
namespace {

constexpr double kCubeRootExponent = 0x1.5555555555555p-2;  // the double nearest 1/3
constexpr int kLogTableBits = 7;
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 52) - 1;
// Arguments per pass: enough to keep the processor busy, small enough for the stack.
constexpr std::size_t kChunk = 64;

int BiasedExponent(double x) {
  return static_cast<int>((Bits(x) >> 52) & 0x7ff);
}

// x^(1/3) for one argument: true with the correctly rounded result when x is positive and normal
// and the rounding is settled. See CubeRootFast in rounded_pow.cpp for the derivation.
inline bool CubeRootLane(double x, double& result) {
  const std::uint64_t bits = Bits(x);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (!(x > 0.0) || biased == 0 || biased == 0x7ff) {
    return false;
  }
  const int exponent = biased - 1023;
  const int shifted = exponent + 3 * 342;
  const int q = shifted / 3 - 342;
  const int i = shifted - 3 * (shifted / 3);
  const std::uint64_t fraction = bits & kFractionMask;
  const double m = FromBits(fraction | (std::uint64_t{1023} << 52));
  const int j = static_cast<int>(fraction >> (52 - kLogTableBits));
  const double(&logRow)[3] = tables::kLogTable[j];
  const Dd product = TwoProd(m, logRow[0]);
  const double h = product.hi - 1.0;
  const double l = product.lo;

  const double h2 = h * h;
  const double c23 = tables::kCbrtSeries[1][0] + h * tables::kCbrtSeries[2][0];
  const double c45 = tables::kCbrtSeries[3][0] + h * tables::kCbrtSeries[4][0];
  const double c67 = tables::kCbrtSeries[5][0] + h * tables::kCbrtSeries[6][0];
  const double c678 = c67 + h2 * tables::kCbrtSeries[7][0];
  const double c = c23 + h2 * (c45 + h2 * c678);
  const double rest = h2 * c + (2.0 * tables::kCbrtSeries[1][0]) * h * l;
  const Dd third = TwoProd(h, tables::kOneThird[0]);
  const double sigmaLo = third.lo + (h * tables::kOneThird[1] + l * tables::kOneThird[0]) + rest;

  const double logX = exponent * tables::kLn2[0] + logRow[1] + (h - 0.5 * h2);
  const double epsilon = (tables::kOneThird[0] * 0x1p-54) * logX;

  const double(&row)[2] = tables::kCbrtTable[128 * i + j];
  const Dd p = TwoProd(row[0], third.hi);
  const Dd head = FastTwoSum(row[0], p.hi);
  const double lo =
      head.lo + (p.lo + (row[1] + (row[0] * sigmaLo + row[1] * third.hi))) - head.hi * epsilon;
  const double margin = 0x1p-64 * head.hi;
  const double up = head.hi + (lo + margin);
  const double down = head.hi + (lo - margin);
  result = up * PowerOfTwo(q);
  return up == down;
}

// x^3 for one argument: true with the correctly rounded result when x is within 2^+-250 of 1 and
// the rounding is settled (Pow's Cube).
inline bool CubeLane(double x, double& result) {
  const int biased = BiasedExponent(x);
  if (biased < 1023 - 250 || biased > 1023 + 250) {
    return false;
  }
  const Dd p = TwoProd(x, x);
  const Dd q = TwoProd(p.hi, x);
  const double lo = q.lo + p.lo * x;
  const double margin = 0x1p-100 * std::fabs(q.hi);
  const double up = q.hi + (lo + margin);
  const double down = q.hi + (lo - margin);
  result = up;
  return up == down;
}

// The lane function across the block, then Pow for every argument it did not settle.
template <bool (*Lane)(double, double&)>
void Across(const double* x, double y, double* result, std::size_t count) {
  for (std::size_t start = 0; start < count; start += kChunk) {
    const std::size_t n = std::min(kChunk, count - start);
    bool settled[kChunk];
    for (std::size_t i = 0; i < n; ++i) {
      settled[i] = Lane(x[start + i], result[start + i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!settled[i]) [[unlikely]] {
        result[start + i] = Pow(x[start + i], y);
      }
    }
  }
}

}  // namespace

void PowBlock(const double* x, double y, double* result, std::size_t count) {
  if (y == kCubeRootExponent) {
    Across<CubeRootLane>(x, y, result, count);
  } else if (y == 3.0) {
    Across<CubeLane>(x, y, result, count);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      result[i] = Pow(x[i], y);
    }
  }
}

}  // namespace slidepack::rounded
