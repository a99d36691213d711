// SPDX-License-Identifier: MIT
#pragma once

// The cosine's fast paths, written once for Cos (rounded_cos.cpp) and CosBlock (block_cos.cpp).
// Below 9/4 the value comes straight from a Taylor row of cos, over one lane (double) or two
// (Pair) with the same operations in each; up to 2^20 it is reduced by the nearest multiple of
// pi/2 first, one lane at a time (in two ways: below 8 and beyond). Beyond 2^20 Cos evaluates the
// same way from its exact reduction (CosOfReduced). Each gives a bracket whose ends are the same
// double where the rounding is settled.
#include <cstdint>

#include "maths/double_double.h"
#include "maths/double_pair.h"
#include "maths/tables/constants.h"
#include "maths/tables/cos_table.h"
#include "maths/tables/trig_table.h"

namespace slidepack::rounded {

// The Taylor row for 0 <= a < 9/4: that of j / 128 nearest a (adding 1.5 * 2^45 rounds a to a
// multiple of 2^-7: j = 0..288).
[[gnu::always_inline]] inline const double* CosTaylorRow(double a) {
  return tables::kCosTaylor[Bits(a + 0x1.8p45) & 0x1ff];
}

// cos(a) for 0 <= a < 9/4 from its Taylor row (row[c] column c), with no reduction:
// a0 + a1 d + ... + a7 d^7, |d| <= 2^-8, a1 d exact as p d + q d + r d. Near pi/2, where the
// result is small, a0, p d and q d may be of any sizes: they are summed exactly. The error stays
// below about 2^-67 of the result plus 2^-79 (against MPFR, under a tenth of the margin below).
template <class L, class Row>
[[gnu::always_inline]] inline Bracket<L> CosBelowNineQuarters(L a, const Row& row) {
  const L d = a - ((a + 0x1.8p45) - 0x1.8p45);  // exact
  const L d2 = d * d;
  const L d4 = d2 * d2;
  const L q = ((row[5] + d * row[6]) + d2 * (row[7] + d * row[8])) + d4 * (row[9] + d * row[10]);
  const DdOf<L> first = TwoSum<L>(row[0], row[2] * d);
  const DdOf<L> head = TwoSum<L>(first.hi, row[3] * d);
  const L lo = (head.lo + (first.lo + row[1])) + (row[4] * d + d2 * q);
  return Widen<L>(head.hi, lo, 0x1p-64 * Abs(head.hi) + 0x1p-76);
}

// cos(x) from x = k pi/2 + r, |r| <= pi/4 + a little, r = rHi + rLo within 2^-103 and quadrant
// = k mod 4, one lane; false when the rounding is not settled. cos(x) = +-cos(|r|) or +-sin(|r|),
// each f(a + v) = P cos v + Q sin v with a = j / 128 from the table and |v| <= 2^-8:
// P + Q v + v^2 (-P/2 - Q v/6 + P v^2/24 + ...), where Q v is exact as p v + q v + r v with the
// table's short parts. Free of branches on the argument.
[[gnu::always_inline]] inline bool CosOfReduced(double rHi, double rLo, int quadrant,
                                                double& result) {
  static constexpr int kValueColumn[2] = {2, 0};  // P: cos for even k, sin for odd k
  static constexpr int kSlopeColumn[2] = {
      4, 7};  // Q = -sin for even k, cos for odd k: its short parts
  static constexpr double kSlopeSign[2] = {-1.0, 1.0};
  static constexpr double kQuadrantSign[4] = {1.0, -1.0, -1.0, 1.0};
  const int odd = quadrant & 1;
  const double sign = rHi < 0.0 ? -1.0 : 1.0;
  const double a = sign * rHi;
  const double aLo = sign * rLo;

  // Row j for |r| nearest j / 128.
  const double rounded = a + 0x1.8p45;
  const double(&row)[10] = tables::kTrigTable[Bits(rounded) & 0x7f];
  const double v = a - (rounded - 0x1.8p45);  // exact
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
  // P + Q v with both exact products added exactly: what is left for lo stays below 2^-16 of
  // the result, so that its rounding costs no more than 2^-69.
  const Dd first = FastTwoSum(pHi, qShort * v);
  const Dd head = FastTwoSum(first.hi, qShort2 * v);
  // aLo enters through the derivative Q - P v. The small terms are summed as a tree, not a
  // chain: the order costs nothing in accuracy.
  const double lo = ((first.lo + head.lo) + (pLo + qRest * v)) + ((qHi - pHi * v) * aLo + tail);

  // cos(x) = s f, s = + - - + by k mod 4, times the sign of r for a sine.
  const double s = kQuadrantSign[quadrant] * (odd != 0 ? sign : 1.0);
  // Error below about 2^-67 of the result (measured: 2^-67.5), and 2^-103 from r.
  const Bracket<double> bracket = Widen(head.hi, lo, 0x1p-64 * Abs(head.hi) + 0x1p-102);
  result = s * bracket.up;
  return bracket.up == bracket.down;
}

// cos(x) for 9/4 <= |x| < 8, one lane; false when the rounding is not settled. x = k pi/2 + r by
// the nearest k, then CosOfReduced.
[[gnu::always_inline]] inline bool CosReduced(double x, double& result) {
  // k nearest x 2/pi: adding 1.5 * 2^52 rounds to an integer, whose low bits are k mod 4.
  const double shifted = x * 0x1.45f306dc9c883p-1 + 0x1.8p52;
  const double k = shifted - 0x1.8p52;
  // r = x - k pi/2: k P1 is exact (P1 has 50 bits, |k| <= 5) and so is x - k P1.
  const Dd r = TwoSum(x - k * tables::kPiOver2Parts[0], -(k * tables::kPiOver2Parts[1]));
  return CosOfReduced(r.hi, r.lo, static_cast<int>(Bits(shifted) & 3), result);
}

// cos(x) for 8 <= |x| < 2^20, one lane; false when the rounding is not settled. x = k pi/2 + r
// by the nearest k, |k| < 2^20, with pi/2 = P1 + P2 + P3 + P4 (P1, P2 of 33 bits): k P1, k P2
// and x - k P1 (a multiple of 2^-49 below 1) are exact, k P3 exact as a double-double, and the
// rest of r's sum rounds by under 2^-105; then CosOfReduced.
[[gnu::always_inline]] inline bool CosMedium(double x, double& result) {
  const double(&part)[4] = tables::kPiOver2Short;
  const double shifted = x * 0x1.45f306dc9c883p-1 + 0x1.8p52;
  const double k = shifted - 0x1.8p52;
  const Dd s = TwoSum(x - k * part[0], -(k * part[1]));  // x - k (P1 + P2) exactly
  const Dd c = TwoProd(k, part[2]);                      // below 2^-48
  const Dd t = TwoSum(s.hi, -c.hi);
  // t.lo, s.lo below 2^-54; c.lo and k P4 below 2^-100.
  const Dd r = TwoSum(t.hi, (t.lo + s.lo) - (c.lo + k * part[3]));
  return CosOfReduced(r.hi, r.lo, static_cast<int>(Bits(shifted) & 3), result);
}

// cos(x) by the fast paths, one lane: true with the correctly rounded result when they cover x
// (|x| < 2^20) and settle its rounding.
[[gnu::always_inline]] inline bool CosFast(double x, double& result) {
  const double a = Abs(x);
  if (a < 2.25) {
    const Bracket<double> bracket = CosBelowNineQuarters(a, CosTaylorRow(a));
    result = bracket.up;
    return bracket.up == bracket.down;
  }
  return a < 8.0 ? CosReduced(x, result) : a < 0x1p20 && CosMedium(x, result);
}

}  // namespace slidepack::rounded
