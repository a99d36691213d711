// SPDX-License-Identifier: MIT
#pragma once

// Double-double arithmetic for the correctly rounded maths: a value is an unevaluated sum hi + lo
// of two doubles with |lo| <= ulp(hi) / 2, about 106 significant bits. Every operation is one IEEE
// double operation at a time, without a fused multiply-add: the error-free transformations below
// rely on exactly that, and it gives the same bits on every platform with SSE2.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace slidepack::rounded {

// hi + lo in one lane (a double) or in two at once (the Pair of double_pair.h): the
// error-free transformations below are written once for both, the same operations in each lane.
template <class L>
struct DdOf {
  L hi;
  L lo;
};
using Dd = DdOf<double>;

// A (hi, lo) pair of a generated table.
inline Dd FromPair(const double (&pair)[2]) {
  return {pair[0], pair[1]};
}

inline Dd FromD(double a) {
  return {a, 0.0};
}

// a + b = s + e exactly.
template <class L>
[[gnu::always_inline]] inline DdOf<L> TwoSum(L a, L b) {
  const L s = a + b;
  const L bPart = s - a;
  const L aPart = s - bPart;
  const L e = (a - aPart) + (b - bPart);
  return {s, e};
}

// a + b = s + e exactly, for |a| >= |b| or a == 0.
template <class L>
[[gnu::always_inline]] inline DdOf<L> FastTwoSum(L a, L b) {
  const L s = a + b;
  const L e = b - (s - a);
  return {s, e};
}

// a = hi + lo with each half of at most 26 significant bits (Veltkamp).
template <class L>
[[gnu::always_inline]] inline DdOf<L> Split(L a) {
  const L c = 134217729.0 * a;  // 2^27 + 1
  const L hi = c - (c - a);
  return {hi, a - hi};
}

// a * b = p + e exactly (Dekker), from the splits of a and b, without a fused multiply-add.
template <class L>
[[gnu::always_inline]] inline DdOf<L> TwoProdOfSplits(L a, DdOf<L> x, L b, DdOf<L> y) {
  const L p = a * b;
  const L e = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
  return {p, e};
}

// a * b = p + e exactly (Dekker), without a fused multiply-add.
template <class L>
[[gnu::always_inline]] inline DdOf<L> TwoProd(L a, L b) {
  return TwoProdOfSplits(a, Split(a), b, Split(b));
}

// hi + (lo + margin) and hi + (lo - margin), one lane or two: where the two are the same double,
// every value within the margin of hi + lo rounds to it, and the rounding is settled.
template <class L>
struct Bracket {
  L up;
  L down;
};

template <class L>
[[gnu::always_inline]] inline Bracket<L> Widen(L hi, L lo, L margin) {
  return {hi + (lo + margin), hi + (lo - margin)};
}

[[gnu::always_inline]] inline double Abs(double a) {
  return std::fabs(a);
}

inline Dd Add(Dd a, Dd b) {
  Dd s = TwoSum(a.hi, b.hi);
  const Dd t = TwoSum(a.lo, b.lo);
  s.lo = s.lo + t.hi;
  s = FastTwoSum(s.hi, s.lo);
  s.lo = s.lo + t.lo;
  return FastTwoSum(s.hi, s.lo);
}

inline Dd Neg(Dd a) {
  return {-a.hi, -a.lo};
}

inline Dd Sub(Dd a, Dd b) {
  return Add(a, Neg(b));
}

inline Dd AddD(Dd a, double b) {
  Dd s = TwoSum(a.hi, b);
  s.lo = s.lo + a.lo;
  return FastTwoSum(s.hi, s.lo);
}

inline Dd Mul(Dd a, Dd b) {
  Dd p = TwoProd(a.hi, b.hi);
  p.lo = p.lo + (a.hi * b.lo + a.lo * b.hi);
  return FastTwoSum(p.hi, p.lo);
}

inline Dd MulD(Dd a, double b) {
  Dd p = TwoProd(a.hi, b);
  p.lo = p.lo + a.lo * b;
  return FastTwoSum(p.hi, p.lo);
}

// a squared, from the exact square of a.hi and the cross term.
inline Dd Square(Dd a) {
  Dd p = TwoProd(a.hi, a.hi);
  p.lo = p.lo + 2.0 * a.hi * a.lo;
  return FastTwoSum(p.hi, p.lo);
}

// Long division: three double quotients, each from the remainder of the one before.
inline Dd Div(Dd a, Dd b) {
  const double q1 = a.hi / b.hi;
  Dd r = Sub(a, MulD(b, q1));
  const double q2 = r.hi / b.hi;
  r = Sub(r, MulD(b, q2));
  const double q3 = r.hi / b.hi;
  return AddD(FastTwoSum(q1, q2), q3);
}

// Square root: the rounded root, corrected once by Newton's step in double-double.
inline Dd SqrtDd(Dd a) {
  const double root = std::sqrt(a.hi);
  const Dd remainder = Sub(a, TwoProd(root, root));
  const double correction = remainder.hi / (2.0 * root);
  return FastTwoSum(root, correction);
}

// The exact sum a + b rounded to odd: the nearest double when exact, else the one of the two
// around it with an odd last bit. Kept as an intermediate, it lets a later rounding to nearest
// round the exact sum correctly (Boldo and Melquiond), as long as that rounding falls at least
// two bits higher, which holds for terms far smaller than the final result.
inline double AddRoundedToOdd(double a, double b) {
  const Dd sum = TwoSum(a, b);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &sum.hi, sizeof bits);
  if (sum.lo != 0.0 && (bits & 1) == 0) {
    // Toward the exact value: up in magnitude when the error has the sign of the sum.
    bits = (sum.lo > 0.0) == (sum.hi > 0.0) ? bits + 1 : bits - 1;
  }
  double odd = 0.0;
  std::memcpy(&odd, &bits, sizeof odd);
  return odd;
}

// a + b + c + d rounded once to the nearest double, exactly: the four are first made into a
// non-overlapping expansion (Shewchuk's Grow-Expansion, exact), whose smaller components are
// then summed rounded to odd and the largest added last.
inline double RoundSum(double a, double b, double c, double d) {
  double e[4] = {d, 0.0, 0.0, 0.0};
  int size = 1;
  for (const double term : {c, b, a}) {
    double q = term;
    for (int i = 0; i < size; ++i) {
      const Dd s = TwoSum(q, e[i]);
      q = s.hi;
      e[i] = s.lo;
    }
    e[size++] = q;
  }
  return e[3] + AddRoundedToOdd(e[2], AddRoundedToOdd(e[1], e[0]));
}

// Rounds hi + lo to the nearest double, once.
inline double Round(Dd a) {
  return a.hi + a.lo;
}

inline std::uint64_t Bits(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

inline double FromBits(std::uint64_t bits) {
  double x = 0.0;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// a with the low 27 bits of its significand cleared: 26 significant bits, and a minus it exact
// in 27. One integer mask where Veltkamp's split takes three dependent operations.
inline double HighBits(double a) {
  return FromBits(Bits(a) & 0xfffffffff8000000ULL);
}

// v as a double, exactly, for v < 2^53: through two halves that fit an int, since 32-bit x86
// converts 64-bit integers only on the x87 unit.
inline double ExactDouble(std::uint64_t v) {
  const double high = static_cast<double>(static_cast<std::int32_t>(v >> 26));
  const double low = static_cast<double>(static_cast<std::int32_t>(v & ((1U << 26) - 1)));
  return high * 0x1p26 + low;
}

// 2^k as a double, for -1022 <= k <= 1023.
inline double PowerOfTwo(int k) {
  return FromBits(static_cast<std::uint64_t>(k + 1023) << 52);
}

// Nearest integer of x, ties away from zero; |x| well inside the int range.
inline int NearestInt(double x) {
  return static_cast<int>(x >= 0.0 ? x + 0.5 : x - 0.5);
}

}  // namespace slidepack::rounded
