// SPDX-License-Identifier: MIT
#pragma once

// The arc cosine's fast path, written once for Acos (rounded_acos.cpp) and AcosBlock
// (block_acos.cpp): Taylor rows of acos up to |x| = 1 - 2^-8, over one lane (double) or two
// (Pair) with the same operations in each; nearer +-1, 2 asin(sqrt(z)) one lane at a time.
#include <cmath>
#include <cstdint>

#include "maths/double_double.h"
#include "maths/double_pair.h"
#include "maths/tables/acos_near_one_table.h"
#include "maths/tables/acos_table.h"
#include "maths/tables/acos_upper_table.h"
#include "maths/tables/asin_over_root_table.h"

namespace slidepack::rounded {

// The Taylor row of acos(x), x = +-s, 0 <= s <= 3/4, and the exact offset d of s from the row's
// point: rows j / 128 below 1/2, |d| <= 2^-8; beyond, where the derivatives grow faster, rows
// j / 256, |d| <= 2^-9, which needs no square root up to 3/4. The rows of negative x follow
// those of positive x.
inline const double* RowBelowThreeQuarters(double s, std::uint64_t negative, double& d) {
  constexpr std::uint64_t kSignRows = 65;
  if (s < 0.5) {
    // Adding 1.5 * 2^45 rounds s to a multiple of 2^-7.
    const double shifted = s + 0x1.8p45;
    d = s - (shifted - 0x1.8p45);
    return tables::kAcosTaylor[negative * kSignRows + (Bits(shifted) & 0x7f)];
  }
  // Adding 1.5 * 2^44 rounds s to a multiple of 2^-8: j = 128..192, row j - 128.
  const double shifted = s + 0x1.8p44;
  d = s - (shifted - 0x1.8p44);
  return tables::kAcosUpperTaylor[negative * kSignRows + (Bits(shifted) & 0xff) - 128];
}

// The row of acos(x), x = +-(1 - t), 2^-8 <= t < 1/4 a multiple of 2^-53: from t's exponent and
// the six bits after its leading one, and the exact offset d of t from the row's middle (the two
// in one binade).
inline const double* RowNearOne(double t, std::uint64_t negative, double& d) {
  constexpr std::uint64_t kRowBits = 46;  // 52 significand bits, less the six of the row
  constexpr std::uint64_t kFirstRow = std::uint64_t{1023 - 8} << 6;
  constexpr std::uint64_t kSignRows = 6 * 64;
  const std::uint64_t bits = Bits(t);
  const double middle = FromBits((bits & ~((std::uint64_t{1} << kRowBits) - 1)) |
                                 (std::uint64_t{1} << (kRowBits - 1)));
  d = t - middle;
  return tables::kAcosNearOne[negative * kSignRows + (bits >> kRowBits) - kFirstRow];
}

// a0 + a1 d + ... + a9 d^9 from a Taylor row (row[c] column c, one lane or two): a0 as (hi, lo),
// a1 = p + q + r with p d and q d exact, a2..a9. Every row's linear term stays below 2^-7 of a0
// and the others below 2^-16 of it, so the relative error is below about 2^-66 (2^-66.7 the worst
// seen against MPFR); the terms left out are below 2^-72.
template <class L, class Row>
[[gnu::always_inline]] inline DdOf<L> TaylorRow(const Row& row, L d) {
  const L d2 = d * d;
  const L d4 = d2 * d2;
  const L q = ((row[5] + d * row[6]) + d2 * (row[7] + d * row[8])) +
              d4 * ((row[9] + d * row[10]) + d2 * (row[11] + d * row[12]));
  const DdOf<L> head = FastTwoSum<L>(row[0], row[2] * d);
  return {head.hi, (head.lo + row[1]) + (row[3] * d + (row[4] * d + d2 * q))};
}

// The rounding of a fast value: its error is below about 2^-66 of it, and it is positive.
template <class L>
[[gnu::always_inline]] inline Bracket<L> AcosBracket(DdOf<L> value) {
  return Widen<L>(value.hi, value.lo, 0x1p-64 * value.hi);
}

// asin(sqrt(z)) = sqrt(z) H(z) for 0 < z < 2^-9 a multiple of 2^-54 (z = (1 - |x|) / 2), with H
// from its series at 0: the square root is needed only for the last product. Relative error below
// about 2^-70. The small terms are summed as a tree, not a chain: each is below 2^-19, so the
// order costs nothing in accuracy.
inline Dd AsinOfRoot(double z) {
  const double(&h)[11] = tables::kAsinOverRoot;
  const double z2 = z * z;
  const double z4 = z2 * z2;
  const double q =
      ((h[4] + z * h[5]) + z2 * (h[6] + z * h[7])) + z4 * ((h[8] + z * h[9]) + z2 * h[10]);
  // h0 + h1 z with h1 = p + r, p z exact.
  const Dd series = FastTwoSum(h[0], h[2] * z);
  const double seriesLo = (series.lo + h[1]) + (h[3] * z + z2 * q);
  // The reciprocal is divided while the root is taken: the correction below needs 1 / (2 root)
  // only to a few bits, and root / (2 z) is that to 2^-51.
  const double halfInverse = 0.5 / z;
  const double root = std::sqrt(z);
  // root and series.hi cut to 26 high bits by a mask, the rest (below 2^-25 of the whole) exact in
  // 27: every product of two parts is exact but that of the two rests. The residue z - root^2
  // then comes to 2^-101 of z, and the product root series.hi to 2^-77 of itself (the sums round
  // where they are below 2^-24 of it), without Veltkamp's splits.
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

// acos(x) = base + factor 2 asin(sqrt(z)) for |x| > 1 - 2^-8, the factor exact: the positive
// and the negative x.
inline constexpr double kRootFactor[2] = {2.0, -2.0};
inline constexpr double kRootBase[2][2] = {{0.0, 0.0},
                                           {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53}};

// The row of acos(x) and the offset d into it for |x| <= 1 - 2^-8, else nullptr.
[[gnu::always_inline]] inline const double* AcosTaylorRow(double x, double& d) {
  const double a = Abs(x);
  const std::uint64_t negative = Bits(x) >> 63;
  if (a <= 0.75) {
    return RowBelowThreeQuarters(a, negative, d);
  }
  const double t = 1.0 - a;  // exact
  return t >= 0x1p-8 ? RowNearOne(t, negative, d) : nullptr;
}

// acos(x) by the fast path, one lane: true with the correctly rounded result when it covers x
// (|x| < 1) and settles its rounding.
[[gnu::always_inline]] inline bool AcosFast(double x, double& result) {
  Dd value{0.0, 0.0};
  double d = 0.0;
  if (const double* row = AcosTaylorRow(x, d); row != nullptr) {
    value = TaylorRow(row, d);
  } else if (const double t = 1.0 - Abs(x); t > 0.0) {
    const std::uint64_t negative = Bits(x) >> 63;
    const Dd asin = AsinOfRoot(t * 0.5);
    const double* base = kRootBase[negative];
    const double factor = kRootFactor[negative];
    const Dd sum = FastTwoSum(base[0], factor * asin.hi);
    value = {sum.hi, (sum.lo + base[1]) + factor * asin.lo};
  } else {
    return false;  // +-1, beyond, NaN
  }
  const Bracket<double> bracket = AcosBracket(value);
  result = bracket.up;
  return bracket.up == bracket.down;
}

}  // namespace slidepack::rounded
