// SPDX-License-Identifier: MIT
// Correctly rounded arc cosine. The fast path, good to about 2^-67: acos(x) = pi/2 -+ asin(|x|)
// below |x| = 3/4, asin from tables of Taylor expansions in |x| (half the step beyond 1/2);
// beyond, 2 asin(sqrt(z)) (or pi minus it), z = (1 - |x|) / 2, as 2 sqrt(z) H(z) with H from a
// table of Taylor expansions in z.
// When that cannot settle the rounding, the accurate path evaluates 2 atan(sqrt((1 - x) /
// (1 + x))) in double-double, good to about 2^-100.
#include <cmath>
#include <cstdint>
#include <limits>

#include "color/double_double.h"
#include "color/math_tables/asin_over_root_table.h"
#include "color/math_tables/asin_table.h"
#include "color/math_tables/asin_upper_table.h"
#include "color/math_tables/atan_table.h"
#include "color/math_tables/constants.h"
#include "color/math_tables/series_coefficients.h"
#include "color/rounded_math.h"

namespace slidepack::rounded {
namespace {

constexpr int kAtanSteps = 16;

Dd Reciprocal(int n) {
  return FromPair(tables::kReciprocal[n]);
}

Dd AtanOfStep(int j) {
  return FromPair(tables::kAtanTable[j]);
}

// atan(u) for u >= 0 in double-double.
Dd AtanDd(Dd u) {
  bool reflected = false;
  if (u.hi > 1.0) {
    u = Div(FromD(1.0), u);
    reflected = true;
  }
  // atan(u) = atan(c) + atan(v), c = j / 16, v = (u - c) / (1 + u c), |v| <= 1/32.
  const int j = NearestInt(u.hi * kAtanSteps);
  const double c = j / double{kAtanSteps};
  const Dd v = Div(AddD(u, -c), AddD(MulD(u, c), 1.0));
  const Dd v2 = Mul(v, v);
  // atan(v) = v - v^3/3 + v^5/5 - ..., to v^23.
  Dd series = Reciprocal(23);
  for (int n = 21; n >= 3; n -= 2) {
    series = Sub(Reciprocal(n), Mul(v2, series));
  }
  const Dd atanV = Sub(v, Mul(Mul(v, v2), series));
  const Dd value = Add(AtanOfStep(j), atanV);
  return reflected ? Sub(FromPair(tables::kPiOver2), value) : value;
}

// The Taylor row of asin for 0 <= s < 3/4 and the exact offset d of s from the row's point:
// rows j / 128 below 1/2, |d| <= 2^-8; beyond, where the derivatives grow faster, rows j / 256,
// |d| <= 2^-9, which needs no square root up to 3/4.
const double* AsinRow(double s, double& d) {
  if (s < 0.5) {
    // Adding 1.5 * 2^45 rounds s to a multiple of 2^-7.
    const double shifted = s + 0x1.8p45;
    d = s - (shifted - 0x1.8p45);
    return tables::kAsinTaylor[Bits(shifted) & 0x7f];
  }
  // Adding 1.5 * 2^44 rounds s to a multiple of 2^-8: j = 128..192, row j - 128.
  const double shifted = s + 0x1.8p44;
  d = s - (shifted - 0x1.8p44);
  return tables::kAsinUpperTaylor[(Bits(shifted) & 0xff) - 128];
}

// asin(s) for 0 <= s < 3/4 as a0 + a1 d + ... + a9 d^9, relative error below about 2^-68: the
// linear term's product is exact, the rest is below 2^-16. Terms beyond d^9 are below 2^-76.
Dd AsinBelowThreeQuarters(double s) {
  double d = 0.0;
  const double* row = AsinRow(s, d);
  const double d2 = d * d;
  const double d4 = d2 * d2;
  const double q = ((row[5] + d * row[6]) + d2 * (row[7] + d * row[8])) +
                   d4 * ((row[9] + d * row[10]) + d2 * (row[11] + d * row[12]));
  // a0 + a1 d with a1 = p + q + r, p d and q d exact.
  const Dd head = FastTwoSum(row[0], row[2] * d);
  return {head.hi, (head.lo + row[1]) + (row[3] * d + (row[4] * d + d2 * q))};
}

// asin(sqrt(z)) = sqrt(z) H(z) for 0 < z <= 1/4 a multiple of 2^-54 (z = (1 - |x|) / 2), with H
// from the Taylor table in z: the square root is needed only for the last product, not for the
// table look-up. Relative error below about 2^-70. The small terms are summed as a tree, not a
// chain: each is below 2^-19, so the order costs nothing in accuracy.
Dd AsinOfRoot(double z) {
  // Row j for z nearest j / 256: adding 1.5 * 2^44 rounds z to a multiple of 2^-8.
  const double shifted = z + 0x1.8p44;
  // Rows 0..64; beyond only for the NaN, negative or zero z of |x| >= 1, which fail later.
  const std::uint64_t index = Bits(shifted) & 0x7f;
  const double(&row)[11] = tables::kAsinOverRoot[index > 64 ? 64 : index];
  const double e = z - (shifted - 0x1.8p44);  // exact, |e| <= 2^-9, a multiple of 2^-54
  const double e2 = e * e;
  const double e4 = e2 * e2;
  const double q = ((row[4] + e * row[5]) + e2 * (row[6] + e * row[7])) +
                   e4 * ((row[8] + e * row[9]) + e2 * row[10]);
  // h0 + h1 e with h1 = p + r, p e exact.
  const Dd h = FastTwoSum(row[0], row[2] * e);
  const double hLo = (h.lo + row[1]) + (row[3] * e + e2 * q);
  // The reciprocal is divided while the root is taken: the correction below needs 1 / (2 root)
  // only to a few bits, and root / (2 z) is that to 2^-51.
  const double halfInverse = 0.5 / z;
  const double root = std::sqrt(z);
  // root and h.hi cut to 26 high bits by a mask, the rest (below 2^-25 of the whole) exact in
  // 27: every product of two parts is exact but that of the two rests. The residue z - root^2
  // then comes to 2^-101 of z, and the product root h.hi to 2^-77 of itself (the sums round
  // where they are below 2^-24 of it), without Veltkamp's splits.
  const double rootHi = HighBits(root);
  const double rootRest = root - rootHi;
  const double residue = ((z - rootHi * rootHi) - 2.0 * rootHi * rootRest) - rootRest * rootRest;
  const double rootLo = residue * (root * halfInverse);
  const double hHi = HighBits(h.hi);
  const double hRest = h.hi - hHi;
  const double product = root * h.hi;
  const double productLo =
      ((rootHi * hHi - product) + rootHi * hRest + rootRest * hHi) + rootRest * hRest;
  return {product, productLo + (root * hLo + rootLo * h.hi)};
}

// acos(x) = base + factor asin(s), the factor exact: below 3/4, s = |x| and pi/2 -+ asin(s);
// beyond, s = sqrt((1 - |x|) / 2) and 2 asin(s), or pi - 2 asin(s) for negative x.
constexpr double kBelowFactor[2] = {-1.0, 1.0};
constexpr double kBeyondFactor[2] = {2.0, -2.0};
constexpr double kBeyondBase[2][2] = {{0.0, 0.0}, {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53}};

// acos(x) for 0 < |x| < 1; false when the rounding is not settled.
bool AcosFast(double x, double& result) {
  const double a = std::fabs(x);
  const int negative = static_cast<int>(x < 0.0);
  Dd asin{0.0, 0.0};
  double factor = 0.0;
  const double* base = nullptr;
  if (a < 0.75) {
    asin = AsinBelowThreeQuarters(a);
    factor = kBelowFactor[negative];
    base = tables::kPiOver2;
  } else {
    asin = AsinOfRoot((1.0 - a) * 0.5);
    factor = kBeyondFactor[negative];
    base = kBeyondBase[negative];
  }
  const Dd sum = FastTwoSum(base[0], factor * asin.hi);
  const double sumLo = (sum.lo + base[1]) + factor * asin.lo;
  // Error below about 2^-68 of the result.
  const double margin = 0x1p-64 * std::fabs(sum.hi);
  const double up = sum.hi + (sumLo + margin);
  const double down = sum.hi + (sumLo - margin);
  result = up;
  return up == down;
}

// The special values, and the accurate path: acos(x) = 2 atan(sqrt((1 - x) / (1 + x))), 1 - x
// and 1 + x exact as double-doubles; good to about 2^-100.
[[gnu::noinline, gnu::cold]] double AcosSlow(double x) {
  if (!(std::fabs(x) <= 1.0)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (x == 1.0) {
    return 0.0;
  }
  if (x == -1.0) {
    return Round(FromPair(tables::kPi));
  }
  const Dd oneMinus = TwoSum(1.0, -x);
  const Dd onePlus = TwoSum(1.0, x);
  return Round(MulD(AtanDd(SqrtDd(Div(oneMinus, onePlus))), 2.0));
}

}  // namespace

double Acos(double x) {
  // Also NaN, |x| >= 1 and x = +-1 give false: the square root of 0 or of a negative number
  // leaves a NaN that settles no rounding.
  double result = 0.0;
  if (AcosFast(x, result)) {
    return result;
  }
  return AcosSlow(x);
}

}  // namespace slidepack::rounded
