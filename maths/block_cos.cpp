// SPDX-License-Identifier: MIT
// The cosine over a block: Cos's fast paths (below 9/4 straight from a Taylor row of cos, up to 8
// after a reduction by pi/2) across the block, each argument with its own rounding test; what
// they leave (8 and beyond, infinities, NaN, unsettled roundings) goes through Cos. The operations
// and their order are those of Cos's fast paths, so a settled result is the same double.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "maths/block_math.h"
#include "maths/double_double.h"
#include "maths/double_pair.h"
#include "maths/rounded_math.h"
#include "maths/tables/constants.h"
#include "maths/tables/cos_table.h"
#include "maths/tables/trig_table.h"

namespace slidepack::rounded {
namespace {

constexpr std::size_t kChunk = 128;

// cos(a), 0 <= a < 9/4, from the Taylor row of a nearest j / 128.
bool CosBelowNineQuarters(double a, double& result) {
  const double shifted = a + 0x1.8p45;
  const double(&row)[11] = tables::kCosTaylor[Bits(shifted) & 0x1ff];
  const double d = a - (shifted - 0x1.8p45);
  const double d2 = d * d;
  const double d4 = d2 * d2;
  const double q =
      ((row[5] + d * row[6]) + d2 * (row[7] + d * row[8])) + d4 * (row[9] + d * row[10]);
  const Dd first = TwoSum(row[0], row[2] * d);
  const Dd head = TwoSum(first.hi, row[3] * d);
  const double lo = (head.lo + (first.lo + row[1])) + (row[4] * d + d2 * q);
  const double margin = 0x1p-64 * std::fabs(head.hi) + 0x1p-76;
  const double up = head.hi + (lo + margin);
  const double down = head.hi + (lo - margin);
  result = up;
  return up == down;
}

constexpr int kValueColumn[2] = {2, 0};
constexpr int kSlopeColumn[2] = {4, 7};
constexpr double kSlopeSign[2] = {-1.0, 1.0};
constexpr double kQuadrantSign[4] = {1.0, -1.0, -1.0, 1.0};

// cos(x), |x| < 8, after the reduction by the nearest multiple of pi/2.
bool CosReduced(double x, double& result) {
  const double shifted = x * 0x1.45f306dc9c883p-1 + 0x1.8p52;
  const double k = shifted - 0x1.8p52;
  const int quadrant = static_cast<int>(Bits(shifted) & 3);
  const int odd = quadrant & 1;
  const Dd r = TwoSum(x - k * tables::kPiOver2Parts[0], -(k * tables::kPiOver2Parts[1]));
  const double sign = r.hi < 0.0 ? -1.0 : 1.0;
  const double a = sign * r.hi;
  const double aLo = sign * r.lo;

  const double rounded = a + 0x1.8p45;
  const double(&row)[10] = tables::kTrigTable[Bits(rounded) & 0x7f];
  const double v = a - (rounded - 0x1.8p45);
  const double pHi = row[kValueColumn[odd]];
  const double pLo = row[kValueColumn[odd] + 1];
  const double slopeSign = kSlopeSign[odd];
  const double qShort = slopeSign * row[kSlopeColumn[odd]];
  const double qShort2 = slopeSign * row[kSlopeColumn[odd] + 1];
  const double qRest = slopeSign * row[kSlopeColumn[odd] + 2];
  const double qHi = slopeSign * row[2 - kValueColumn[odd]];

  const double w = v * v;
  const double even = -0.5 + w * (1.0 / 24.0 - w * (1.0 / 720.0));
  const double oddPart = -1.0 / 6.0 + w * (1.0 / 120.0 - w * (1.0 / 5040.0));
  const double tail = w * (pHi * even + (qHi * v) * oddPart);
  const Dd first = FastTwoSum(pHi, qShort * v);
  const Dd head = FastTwoSum(first.hi, qShort2 * v);
  const double lo = ((first.lo + head.lo) + (pLo + qRest * v)) + ((qHi - pHi * v) * aLo + tail);

  const double s = kQuadrantSign[quadrant] * (odd != 0 ? sign : 1.0);
  const double margin = 0x1p-64 * std::fabs(head.hi) + 0x1p-102;
  const double up = head.hi + (lo + margin);
  const double down = head.hi + (lo - margin);
  result = s * up;
  return up == down;
}

// cos(x) for one argument: true with the correctly rounded result when a fast path covers x and
// settles its rounding.
inline bool CosLane(double x, double& result) {
  const double a = std::fabs(x);
  return a < 2.25 ? CosBelowNineQuarters(a, result) : a < 8.0 && CosReduced(x, result);
}

// CosBelowNineQuarters across a chunk, two lanes at a time, the same operations in each lane;
// the arguments of 9/4 and beyond through CosLane. settled[k] is false where Cos must decide.
void CosChunk(const double* x, double* result, bool* settled, std::size_t n) {
  alignas(16) double a[kChunk];
  const double* rows[kChunk];
  bool below[kChunk];
  const std::size_t lanes = (n + 1) & ~std::size_t{1};
  for (std::size_t k = 0; k < lanes; ++k) {
    const double magnitude = k < n ? std::fabs(x[k]) : 0.0;
    below[k] = magnitude < 2.25;
    a[k] = below[k] ? magnitude : 0.0;  // a stand-in of 0 keeps the other lanes harmless
    const double shifted = a[k] + 0x1.8p45;
    rows[k] = tables::kCosTaylor[Bits(shifted) & 0x1ff];
  }
  for (std::size_t k = 0; k < lanes; k += 2) {
    const double* first = rows[k];
    const double* second = rows[k + 1];
    const auto row = [first, second](int c) { return Load(first[c], second[c]); };
    const Pair value = At(a + k);
    const Pair shifted = value + Both(0x1.8p45);
    const Pair d = value - (shifted - Both(0x1.8p45));
    const Pair d2 = d * d;
    const Pair d4 = d2 * d2;
    const Pair q =
        ((row(5) + d * row(6)) + d2 * (row(7) + d * row(8))) + d4 * (row(9) + d * row(10));
    const DdPair sum = TwoSumPair(row(0), row(2) * d);
    const DdPair head = TwoSumPair(sum.hi, row(3) * d);
    const Pair lo = (head.lo + (sum.lo + row(1))) + (row(4) * d + d2 * q);
    const Pair margin = Both(0x1p-64) * AbsPair(head.hi) + Both(0x1p-76);
    const Pair up = head.hi + (lo + margin);
    const Pair down = head.hi + (lo - margin);
    result[k] = up[0];
    settled[k] = below[k] && up[0] == down[0];
    if (k + 1 < n) {
      result[k + 1] = up[1];
      settled[k + 1] = below[k + 1] && up[1] == down[1];
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (!below[k]) [[unlikely]] {
      settled[k] = CosLane(x[k], result[k]);
    }
  }
}

}  // namespace

void CosBlock(const double* x, double* result, std::size_t count) {
  for (std::size_t start = 0; start < count; start += kChunk) {
    const std::size_t n = std::min(kChunk, count - start);
    bool settled[kChunk];
    CosChunk(x + start, result + start, settled, n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!settled[i]) [[unlikely]] {
        result[start + i] = Cos(x[start + i]);
      }
    }
  }
}

}  // namespace slidepack::rounded
