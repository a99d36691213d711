// SPDX-License-Identifier: MIT
// Correctly rounded cosine: the argument reduced by multiples of pi/2 and evaluated as a sine or
// cosine in double-double, rounded once at the end; first on a fast path good to about 2^-72, and
// when that cannot settle the rounding, on an accurate path good to about 2^-100.
#include <cmath>
#include <cstdlib>

#include "color/double_double.h"
#include "color/math_tables/constants.h"
#include "color/math_tables/series_coefficients.h"
#include "color/math_tables/trig_table.h"
#include "color/rounded_math.h"

namespace slidepack::rounded {
namespace {

constexpr int kTrigSteps = 128;

struct SinCos {
  Dd sin;
  Dd cos;
};

Dd InverseFactorial(int n) {
  return FromPair(tables::kInverseFactorial[n]);
}

// The sine and cosine of j / 128, |j| <= 101.
SinCos SinCosOfStep(int j) {
  const double(&row)[4] = tables::kTrigTable[std::abs(j)];
  const Dd sin{row[0], row[1]};
  return {j < 0 ? Neg(sin) : sin, Dd{row[2], row[3]}};
}

// sin and cos of r, |r| <= pi/4 + a little, in double-double.
SinCos SinCosDd(Dd r) {
  const int j = NearestInt(r.hi * kTrigSteps);
  const Dd v = AddD(r, -j / double{kTrigSteps});
  const Dd v2 = Mul(v, v);
  // sin(v) = v (1 - v^2/3! + v^4/5! - ...), cos(v) = 1 - v^2/2! + v^4/4! - ..., to v^15 and v^16.
  Dd sinSeries = InverseFactorial(15);
  for (int n = 13; n >= 1; n -= 2) {
    sinSeries = Sub(InverseFactorial(n), Mul(v2, sinSeries));
  }
  Dd cosSeries = InverseFactorial(16);
  for (int n = 14; n >= 0; n -= 2) {
    cosSeries = Sub(InverseFactorial(n), Mul(v2, cosSeries));
  }
  const Dd sinV = Mul(v, sinSeries);
  const Dd cosV = cosSeries;
  const SinCos a = SinCosOfStep(j);
  // sin(a + v) = sin a cos v + cos a sin v; cos(a + v) = cos a cos v - sin a sin v.
  return {Add(Mul(a.sin, cosV), Mul(a.cos, sinV)), Sub(Mul(a.cos, cosV), Mul(a.sin, sinV))};
}

// sin and cos of r, |r| <= pi/4 + a little, relative error below about 2^-72: the same
// reduction, the series' tails in plain double.
SinCos SinCosFast(Dd r) {
  const int j = NearestInt(r.hi * kTrigSteps);
  const Dd v = AddD(r, -j / double{kTrigSteps});
  const Dd v2 = Square(v);
  const double w = v2.hi;
  // sin(v) = v + v^3 (-1/3! + v^2/5! - v^4/7! + v^6/9!), |v| <= 2^-8.
  double s = 1.0 / 362880.0;
  s = -1.0 / 5040.0 + w * s;
  s = 1.0 / 120.0 + w * s;
  s = -1.0 / 6.0 + w * s;
  const Dd sinV = AddD(v, w * v.hi * s);
  // cos(v) = 1 - v^2/2 + v^4 (1/4! - v^2/6! + v^4/8! - v^6/10!).
  double c = -1.0 / 3628800.0;
  c = 1.0 / 40320.0 + w * c;
  c = -1.0 / 720.0 + w * c;
  c = 1.0 / 24.0 + w * c;
  const Dd cosV = AddD(AddD(Dd{-0.5 * v2.hi, -0.5 * v2.lo}, 1.0), w * w * c);
  const SinCos a = SinCosOfStep(j);
  return {Add(Mul(a.sin, cosV), Mul(a.cos, sinV)), Sub(Mul(a.cos, cosV), Mul(a.sin, sinV))};
}

}  // namespace

double Cos(double x) {
  if (!(std::fabs(x) < 0x1p20)) {
    // Outside what the stages need (and for infinity and NaN): the platform's cosine.
    return std::cos(x);
  }
  // x = k pi/2 + r, |r| <= pi/4: each k times a 26-bit piece of pi/2 is exact.
  const int k = NearestInt(x / tables::kPiOver2[0]);
  Dd r = FromD(x);
  for (const double part : tables::kPiOver2Parts) {
    const Dd pieces = Split(part);
    r = AddD(r, -(k * pieces.hi));
    r = AddD(r, -(k * pieces.lo));
  }
  const bool sine = (k & 1) != 0;
  const bool negative = ((k + 1) & 2) != 0;  // k = 1, 2 (mod 4)
  const SinCos fast = SinCosFast(r);
  double rounded = 0.0;
  if (Decided(sine ? fast.sin : fast.cos, rounded)) {
    return negative ? -rounded : rounded;
  }
  const SinCos sc = SinCosDd(r);
  switch (k & 3) {
    case 0:
      return Round(sc.cos);
    case 1:
      return -Round(sc.sin);
    case 2:
      return -Round(sc.cos);
    default:
      return Round(sc.sin);
  }
}

}  // namespace slidepack::rounded
