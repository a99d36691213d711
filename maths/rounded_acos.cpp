// SPDX-License-Identifier: MIT
// Correctly rounded arc cosine. The fast path, good to about 2^-66, reads acos(x) from tables of
// Taylor expansions, a row for each sign: in |x| up to 3/4 (half the step beyond 1/2), then in
// t = 1 - |x| down to t = 2^-8, with rows as wide as a fixed share of t; nearer +-1 it takes
// 2 asin(sqrt(z)) (or pi minus it), z = t / 2, as 2 sqrt(z) H(z) with H's series at 0.
// When that cannot settle the rounding, the accurate path evaluates 2 atan(sqrt((1 - x) /
// (1 + x))) in double-double, good to about 2^-100, and when that cannot either, the last step
// solves cos(t) = x in multiple-precision arithmetic (last_steps.h).
#include <cmath>
#include <cstdint>
#include <limits>

#include "maths/acos_fast.h"
#include "maths/double_double.h"
#include "maths/last_steps.h"
#include "maths/rounded_math.h"
#include "maths/step_counts.h"
#include "maths/tables/atan_table.h"
#include "maths/tables/constants.h"
#include "maths/tables/series_coefficients.h"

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
  CountStep(Step::kAcosAccurate);
  const Dd oneMinus = TwoSum(1.0, -x);
  const Dd onePlus = TwoSum(1.0, x);
  const Dd value = MulD(AtanDd(SqrtDd(Div(oneMinus, onePlus))), 2.0);
  // Settled when everything within 16 times the error bound rounds alike; else the last step.
  const double margin = 0x1p-96 * value.hi;
  const double up = value.hi + (value.lo + margin);
  const double down = value.hi + (value.lo - margin);
  if (up == down) {
    return up;
  }
  return AcosLastStep(x, value);
}

}  // namespace

double Acos(double x) {
  double result = 0.0;
  if (AcosFast(x, result)) [[likely]] {
    return result;
  }
  return AcosSlow(x);
}

}  // namespace slidepack::rounded
