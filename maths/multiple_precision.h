// SPDX-License-Identifier: MIT
#pragma once

// Signed fixed-point numbers of a few hundred to about 1,200 bits, in integer arithmetic, for the
// last step of the rounded maths: where a double-double evaluation cannot settle a rounding, the
// value is evaluated again here at growing precision until it can. Nothing here is fast, and
// nothing allocates. Every operation truncates toward zero, by less than one unit of the last
// fraction bit; each function below states how many such units it may be off (a few per term of
// its series, counted with how the error of one term carries into the next), and the last steps
// add up what they combine and settle a rounding only with a margin of 2^13 or more beyond it.
#include <cstdint>

namespace slidepack::rounded::precise {

// The most 32-bit limbs a number has: two of integer part and up to 38 of fraction.
inline constexpr int kMaxLimbs = 40;

// sign * (limb[size-1] ... limb[0]) * 2^(-32 (size - 2)): two limbs of integer part (below
// 2^64), the rest fraction. All operands of one operation have the same size.
struct Fixed {
  std::uint32_t limb[kMaxLimbs + 1];  // one more for the constants' series, which run a limb wider
  int size;
  bool negative;
};

// Fraction bits of numbers of `size` limbs.
inline int FractionBits(int size) {
  return 32 * (size - 2);
}

Fixed Zero(int size);
// m * 2^e, truncated below the last fraction bit; the result must be below 2^64.
Fixed FromScaled(std::uint64_t m, int e, bool negative, int size);
// The double d, truncated below the last fraction bit; |d| < 2^64.
Fixed FromDouble(double d, int size);
// a as a double, truncated to 53 bits (within 2^-52 of it), for seeds and estimates.
double ToDouble(const Fixed& a);
// The same value with another number of limbs: truncated when fewer.
Fixed Resize(const Fixed& a, int size);

bool IsZero(const Fixed& a);
// -1, 0, 1 as |a| < |b|, ==, >.
int CompareMagnitude(const Fixed& a, const Fixed& b);
Fixed Negate(Fixed a);
Fixed Add(const Fixed& a, const Fixed& b);
Fixed Subtract(const Fixed& a, const Fixed& b);
Fixed Multiply(const Fixed& a, const Fixed& b);
Fixed MultiplySmall(const Fixed& a, std::uint32_t k);
Fixed MultiplyInteger(const Fixed& a, std::uint64_t k);
Fixed DivideSmall(const Fixed& a, std::uint32_t k);
// a * 2^bits, or a / 2^-bits truncated.
Fixed Shift(const Fixed& a, int bits);
// 2^e, for -FractionBits(size) <= e < 64.
Fixed Unit(int e, int size);

// 1 / d for 2^-40 < |d| < 2^40, within a few units times (1 + 1 / d^2) and the error of d times
// 1 / d^2.
Fixed Reciprocal(const Fixed& d);

// log 2 and pi / 2, within 2 units (their series run with a limb to spare).
Fixed Ln2(int size);
Fixed PiOver2(int size);
// exp(r) for 0 <= r < 1 (r exact): under 250 terms, each within 3 units; 2^10 units in all.
Fixed Exp(const Fixed& r);
// log(m) for 1/2 < m < 2 (m exact): 2 atanh((m - 1) / (m + 1)), under 400 terms, each within 3
// units; 2^11 units in all.
Fixed Log(const Fixed& m);
// cos(t) and sin(t) for |t| <= 3.2 (t exact): under 260 terms, each within 2 e^|t| < 50 units;
// 2^14 units in all.
void CosSin(const Fixed& t, Fixed& cosine, Fixed& sine);

// |a| * 2^k rounded to the nearest double, ties to even, subnormal and infinite results included,
// with the sign of a; |a| * 2^k above 2^-1100 or zero, k between -1100 and 1100.
double RoundToDouble(const Fixed& a, int k);
// True, with the result, when every value within 2^errorExponent of a (times 2^k) rounds to the
// same double as a * 2^k.
bool RoundsAlike(const Fixed& a, int errorExponent, int k, double& result);

}  // namespace slidepack::rounded::precise
