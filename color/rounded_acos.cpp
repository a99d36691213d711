// SPDX-License-Identifier: MIT
// Correctly rounded arc cosine: acos(x) = 2 atan(sqrt((1 - x) / (1 + x))) in double-double,
// rounded once at the end; first on a fast path good to about 2^-72, and when that cannot settle
// the rounding, on an accurate path good to about 2^-100.
#include <cmath>
#include <limits>

#include "color/double_double.h"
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

// atan(u), u >= 0, relative error below about 2^-76: the same reduction, the series' tail in
// plain double.
Dd AtanFast(Dd u) {
  bool reflected = false;
  if (u.hi > 1.0) {
    u = DivFast(FromD(1.0), u);
    reflected = true;
  }
  const int j = NearestInt(u.hi * kAtanSteps);
  const double c = j / double{kAtanSteps};
  const Dd v = DivFast(AddD(u, -c), AddD(MulD(u, c), 1.0));
  // atan(v) = v - v^3/3 + v^5 (1/5 - v^2/7 + ... + v^12/17), |v| <= 1/32.
  const Dd v2 = Square(v);
  const Dd head = Sub(v, Mul(Mul(v2, v), FromPair(tables::kOneThird)));
  const double w = v2.hi;
  double q = 1.0 / 17.0;
  q = -1.0 / 15.0 + w * q;
  q = 1.0 / 13.0 + w * q;
  q = -1.0 / 11.0 + w * q;
  q = 1.0 / 9.0 + w * q;
  q = -1.0 / 7.0 + w * q;
  q = 1.0 / 5.0 + w * q;
  const double tail = w * w * v.hi * q;
  const Dd value = Add(AtanOfStep(j), AddD(head, tail));
  return reflected ? Sub(FromPair(tables::kPiOver2), value) : value;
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
  // acos(x) = 2 atan(sqrt((1 - x) / (1 + x))); 1 - x and 1 + x are exact as double-doubles.
  const Dd oneMinus = TwoSum(1.0, -x);
  const Dd onePlus = TwoSum(1.0, x);
  double rounded = 0.0;
  if (Decided(MulD(AtanFast(SqrtDd(DivFast(oneMinus, onePlus))), 2.0), rounded)) {
    return rounded;
  }
  return Round(MulD(AtanDd(SqrtDd(Div(oneMinus, onePlus))), 2.0));
}

}  // namespace slidepack::rounded
