// SPDX-License-Identifier: MIT
// The arc cosine over a block: Acos's fast path (Taylor rows of acos up to |x| = 1 - 2^-8, then
// 2 asin(sqrt(z)) nearer +-1) across the block, each argument with its own rounding test; what it
// leaves (+-1, arguments beyond them, NaN, unsettled roundings) goes through Acos. The operations
// and their order are those of Acos's fast path, so a settled result is the same double.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "maths/block_math.h"
#include "maths/double_double.h"
#include "maths/double_pair.h"
#include "maths/rounded_math.h"
#include "maths/tables/acos_near_one_table.h"
#include "maths/tables/acos_table.h"
#include "maths/tables/acos_upper_table.h"
#include "maths/tables/asin_over_root_table.h"

namespace slidepack::rounded {
namespace {

constexpr std::size_t kChunk = 128;

// The Taylor row of acos(+-s), 0 <= s <= 3/4, and the exact offset d of s from the row's point.
const double (&RowBelowThreeQuarters(double s, std::uint64_t negative, double& d))[13] {
  constexpr std::uint64_t kSignRows = 65;
  if (s < 0.5) {
    const double shifted = s + 0x1.8p45;
    d = s - (shifted - 0x1.8p45);
    return tables::kAcosTaylor[negative * kSignRows + (Bits(shifted) & 0x7f)];
  }
  const double shifted = s + 0x1.8p44;
  d = s - (shifted - 0x1.8p44);
  return tables::kAcosUpperTaylor[negative * kSignRows + (Bits(shifted) & 0xff) - 128];
}

// The row of acos(+-(1 - t)), 2^-8 <= t < 1/4, and the exact offset d of t from its middle.
const double (&RowNearOne(double t, std::uint64_t negative, double& d))[13] {
  constexpr std::uint64_t kRowBits = 46;
  constexpr std::uint64_t kFirstRow = std::uint64_t{1023 - 8} << 6;
  constexpr std::uint64_t kSignRows = 6 * 64;
  const std::uint64_t bits = Bits(t);
  const double middle = FromBits((bits & ~((std::uint64_t{1} << kRowBits) - 1)) |
                                 (std::uint64_t{1} << (kRowBits - 1)));
  d = t - middle;
  return tables::kAcosNearOne[negative * kSignRows + (bits >> kRowBits) - kFirstRow];
}

// a0 + a1 d + ... + a9 d^9 from a Taylor row, relative error below about 2^-66.
Dd TaylorRow(const double (&row)[13], double d) {
  const double d2 = d * d;
  const double d4 = d2 * d2;
  const double q = ((row[5] + d * row[6]) + d2 * (row[7] + d * row[8])) +
                   d4 * ((row[9] + d * row[10]) + d2 * (row[11] + d * row[12]));
  const Dd head = FastTwoSum(row[0], row[2] * d);
  return {head.hi, (head.lo + row[1]) + (row[3] * d + (row[4] * d + d2 * q))};
}

// asin(sqrt(z)) = sqrt(z) H(z) for 0 < z < 2^-9, relative error below about 2^-70.
Dd AsinOfRoot(double z) {
  const double(&h)[11] = tables::kAsinOverRoot;
  const double z2 = z * z;
  const double z4 = z2 * z2;
  const double q =
      ((h[4] + z * h[5]) + z2 * (h[6] + z * h[7])) + z4 * ((h[8] + z * h[9]) + z2 * h[10]);
  const Dd series = FastTwoSum(h[0], h[2] * z);
  const double seriesLo = (series.lo + h[1]) + (h[3] * z + z2 * q);
  const double halfInverse = 0.5 / z;
  const double root = std::sqrt(z);
  const double rootHi = HighBits(root);
  const double rootRest = root - rootHi;
  const double residue = ((z - rootHi * rootHi) - 2.0 * rootHi * rootRest) - rootRest * rootRest;
  const double rootLo = residue * (root * halfInverse);
  const double seriesHi = HighBits(series.hi);
  const double seriesRest = series.hi - seriesHi;
  const double product = root * series.hi;
  const double productLo =
      ((rootHi * seriesHi - product) + rootHi * seriesRest + rootRest * seriesHi) +
      rootRest * seriesRest;
  return {product, productLo + (root * seriesLo + rootLo * series.hi)};
}

constexpr double kRootFactor[2] = {2.0, -2.0};
constexpr double kRootBase[2][2] = {{0.0, 0.0}, {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53}};

// acos(x) for one argument: true with the correctly rounded result when the fast path covers x
// and settles its rounding.
inline bool AcosLane(double x, double& result) {
  const double a = std::fabs(x);
  const std::uint64_t negative = Bits(x) >> 63;
  Dd value{0.0, 0.0};
  double d = 0.0;
  if (a <= 0.75) {
    const double(&row)[13] = RowBelowThreeQuarters(a, negative, d);
    value = TaylorRow(row, d);
  } else {
    const double t = 1.0 - a;
    if (t >= 0x1p-8) {
      const double(&row)[13] = RowNearOne(t, negative, d);
      value = TaylorRow(row, d);
    } else if (t > 0.0) {
      const Dd asin = AsinOfRoot(t * 0.5);
      const double* base = kRootBase[negative];
      const double factor = kRootFactor[negative];
      const Dd sum = FastTwoSum(base[0], factor * asin.hi);
      value = {sum.hi, (sum.lo + base[1]) + factor * asin.lo};
    } else {
      return false;  // +-1, beyond, NaN
    }
  }
  const double margin = 0x1p-64 * value.hi;
  const double up = value.hi + (value.lo + margin);
  const double down = value.hi + (value.lo - margin);
  result = up;
  return up == down;
}

// TaylorRow across a chunk, two lanes at a time, the same operations in each lane, for the
// arguments that take a Taylor row (|x| below 1 - 2^-8); the others through AcosLane. settled[k]
// is false where Acos must decide.
void AcosChunk(const double* x, double* result, bool* settled, std::size_t n) {
  alignas(16) double offset[kChunk];
  const double* rows[kChunk];
  bool taylor[kChunk];
  const std::size_t lanes = (n + 1) & ~std::size_t{1};
  for (std::size_t k = 0; k < lanes; ++k) {
    // Beyond n, and where no Taylor row applies, row 0 at offset 0 keeps the lane harmless.
    const double value = k < n ? x[k] : 0.0;
    const double a = std::fabs(value);
    const std::uint64_t negative = Bits(value) >> 63;
    double d = 0.0;
    taylor[k] = true;
    if (a <= 0.75) {
      rows[k] = RowBelowThreeQuarters(a, negative, d);
    } else if (const double t = 1.0 - a; t >= 0x1p-8) {
      rows[k] = RowNearOne(t, negative, d);
    } else {
      taylor[k] = false;
      rows[k] = tables::kAcosTaylor[0];
    }
    offset[k] = d;
  }
  for (std::size_t k = 0; k < lanes; k += 2) {
    const double* first = rows[k];
    const double* second = rows[k + 1];
    const auto row = [first, second](int c) { return Load(first[c], second[c]); };
    const Pair d = At(offset + k);
    const Pair d2 = d * d;
    const Pair d4 = d2 * d2;
    const Pair q = ((row(5) + d * row(6)) + d2 * (row(7) + d * row(8))) +
                   d4 * ((row(9) + d * row(10)) + d2 * (row(11) + d * row(12)));
    const DdPair head = FastTwoSumPair(row(0), row(2) * d);
    const Pair lo = (head.lo + row(1)) + (row(3) * d + (row(4) * d + d2 * q));
    const Pair margin = Both(0x1p-64) * head.hi;
    const Pair up = head.hi + (lo + margin);
    const Pair down = head.hi + (lo - margin);
    result[k] = up[0];
    settled[k] = taylor[k] && up[0] == down[0];
    if (k + 1 < n) {
      result[k + 1] = up[1];
      settled[k + 1] = taylor[k + 1] && up[1] == down[1];
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (!taylor[k]) [[unlikely]] {
      settled[k] = AcosLane(x[k], result[k]);
    }
  }
}

}  // namespace

void AcosBlock(const double* x, double* result, std::size_t count) {
  for (std::size_t start = 0; start < count; start += kChunk) {
    const std::size_t n = std::min(kChunk, count - start);
    bool settled[kChunk];
    AcosChunk(x + start, result + start, settled, n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!settled[i]) [[unlikely]] {
        result[start + i] = Acos(x[start + i]);
      }
    }
  }
}

}  // namespace slidepack::rounded
