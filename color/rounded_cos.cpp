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
  const double(&row)[10] = tables::kTrigTable[std::abs(j)];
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

// cos(x) for |x| < 8; false when the rounding is not settled. x = k pi/2 + r, |r| <= pi/4, then
// cos(x) = +-cos(|r|) or +-sin(|r|), each f(a + v) = P cos v + Q sin v with a = j / 128 from the
// table and |v| <= 2^-8: P + Q v + v^2 (-P/2 - Q v/6 + P v^2/24 + ...), where Q v is exact as
// p v + q v + r v with the table's short parts. Free of branches on the argument.
constexpr int kValueColumn[2] = {2, 0};  // P: cos for even k, sin for odd k
constexpr int kSlopeColumn[2] = {4, 7};  // Q = -sin for even k, cos for odd k: its short parts
constexpr double kSlopeSign[2] = {-1.0, 1.0};
constexpr double kQuadrantSign[4] = {1.0, -1.0, -1.0, 1.0};

bool CosFast(double x, double& result) {
  // k nearest x 2/pi: adding 1.5 * 2^52 rounds to an integer, whose low bits are k mod 4.
  const double shifted = x * 0x1.45f306dc9c883p-1 + 0x1.8p52;
  const double k = shifted - 0x1.8p52;
  const int quadrant = static_cast<int>(Bits(shifted) & 3);
  const int odd = quadrant & 1;
  // r = x - k pi/2: k P1 is exact (P1 has 50 bits, |k| <= 5) and so is x - k P1.
  const Dd r = TwoSum(x - k * tables::kPiOver2Parts[0], -(k * tables::kPiOver2Parts[1]));
  const double sign = r.hi < 0.0 ? -1.0 : 1.0;
  const double a = sign * r.hi;
  const double aLo = sign * r.lo;

  // Row j for |r| nearest j / 128.
  const double rounded = a + 0x1.8p45;
  const double(&row)[10] = tables::kTrigTable[Bits(rounded) & 0x7f];
  const double v = a - (rounded - 0x1.8p45);  // exact
  const double pHi = row[kValueColumn[odd]];
  const double pLo = row[kValueColumn[odd] + 1];
  const double slopeSign = kSlopeSign[odd];
  const double(&q)[3] = reinterpret_cast<const double(&)[3]>(row[kSlopeColumn[odd]]);
  const double qHi = slopeSign * row[2 - kValueColumn[odd]];

  const double w = v * v;
  const double even = -0.5 + w * (1.0 / 24.0 - w * (1.0 / 720.0));
  const double oddPart = -1.0 / 6.0 + w * (1.0 / 120.0 - w * (1.0 / 5040.0));
  const double tail = w * (pHi * even + (qHi * v) * oddPart);
  const Dd head = FastTwoSum(pHi, slopeSign * (q[0] * v));
  // aLo enters through the derivative Q - P v.
  const double lo =
      head.lo + (slopeSign * (q[1] * v + q[2] * v) + (pLo + (qHi - pHi * v) * aLo + tail));

  // cos(x) = s f, s = + - - + by k mod 4, times the sign of r for a sine.
  const double s = kQuadrantSign[quadrant] * (odd != 0 ? sign : 1.0);
  // Error below about 2^-67 of the result, and 2^-103 from r.
  const double margin = 0x1p-63 * std::fabs(head.hi) + 0x1p-102;
  const double up = head.hi + (lo + margin);
  const double down = head.hi + (lo - margin);
  result = s * up;
  return up == down;
}

}  // namespace

double Cos(double x) {
  if (!(std::fabs(x) < 0x1p20)) {
    // Outside what the stages need (and for infinity and NaN): the platform's cosine.
    return std::cos(x);
  }
  double fast = 0.0;
  if (std::fabs(x) < 8.0 && CosFast(x, fast)) {
    return fast;
  }
  // x = k pi/2 + r, |r| <= pi/4: each k times a 26-bit piece of pi/2 is exact.
  const int k = NearestInt(x / tables::kPiOver2[0]);
  Dd r = FromD(x);
  for (const double part : tables::kPiOver2Parts) {
    const Dd pieces = Split(part);
    r = AddD(r, -(k * pieces.hi));
    r = AddD(r, -(k * pieces.lo));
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
