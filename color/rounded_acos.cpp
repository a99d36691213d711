// SPDX-License-Identifier: MIT
// Correctly rounded arc cosine. The fast path evaluates asin on [0, 1/2] from a table of Taylor
// expansions: acos(x) = pi/2 - asin(x) for |x| < 1/2, and 2 asin(sqrt((1 - |x|) / 2)) (or pi
// minus it) beyond, good to about 2^-68. When that cannot settle the rounding, the accurate path
// evaluates 2 atan(sqrt((1 - x) / (1 + x))) in double-double, good to about 2^-100.
#include <cmath>
#include <limits>

#include "color/double_double.h"
#include "color/math_tables/asin_table.h"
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

// asin(s + sLo) for 0 <= s <= 1/2, |sLo| <= 2^-52 s, relative error below about 2^-70, from
// the Taylor table: the linear term's products are exact, the rest is below 2^-16.
Dd AsinFast(double s, double sLo) {
  // Row j for s nearest j / 128: adding 1.5 * 2^45 rounds s to a multiple of 2^-7.
  const double shifted = s + 0x1.8p45;
  const double centre = shifted - 0x1.8p45;
  const double(&row)[15] = tables::kAsinTaylor[Bits(shifted) & 0x7f];
  const double d = s - centre;  // exact, |d| <= 2^-8
  const double d2 = d * d;
  const double d4 = d2 * d2;
  const double q =
      (row[5] + d * row[6]) + d2 * (row[7] + d * row[8]) +
      d4 * ((row[9] + d * row[10]) + d2 * (row[11] + d * row[12]) + d4 * (row[13] + d * row[14]));
  const Dd head = FastTwoSum(row[0], row[2] * d);
  // sLo enters through the derivative a1 + 2 a2 d + 3 a3 d^2.
  const double slope = (row[2] + row[3]) + d * (2.0 * row[5] + 3.0 * row[6] * d);
  const double lo = head.lo + (row[3] * d + (row[1] + (row[4] * d + d2 * q) + sLo * slope));
  return {head.hi, lo};
}

// acos(x) = base + factor asin(s), the factor exact: below 1/2, s = |x| and pi/2 -+ asin(s);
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
  if (a < 0.5) {
    asin = AsinFast(a, 0.0);
    factor = kBelowFactor[negative];
    base = tables::kPiOver2;
  } else {
    const double z = (1.0 - a) * 0.5;  // exact
    const double root = std::sqrt(z);
    const Dd square = TwoProd(root, root);
    const double rootLo = ((z - square.hi) - square.lo) / (2.0 * root);
    asin = AsinFast(root, rootLo);
    factor = kBeyondFactor[negative];
    base = kBeyondBase[negative];
  }
  const Dd sum = FastTwoSum(base[0], factor * asin.hi);
  const double sumLo = sum.lo + (base[1] + factor * asin.lo);
  // Error below about 2^-68 of the result.
  const double margin = 0x1p-64 * std::fabs(sum.hi);
  const double up = sum.hi + (sumLo + margin);
  const double down = sum.hi + (sumLo - margin);
  result = up;
  return up == down;
}

}  // namespace

double Acos(double x) {
  if (!(std::fabs(x) <= 1.0)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (x == 1.0) {
    return 0.0;
  }
  if (x == -1.0) {
    return Round(FromPair(tables::kPi));
  }
  double result = 0.0;
  if (AcosFast(x, result)) {
    return result;
  }
  // acos(x) = 2 atan(sqrt((1 - x) / (1 + x))); 1 - x and 1 + x are exact as double-doubles.
  const Dd oneMinus = TwoSum(1.0, -x);
  const Dd onePlus = TwoSum(1.0, x);
  return Round(MulD(AtanDd(SqrtDd(Div(oneMinus, onePlus))), 2.0));
}

}  // namespace slidepack::rounded
