// SPDX-License-Identifier: MIT
#pragma once

// The fast paths of the power. For every exponent, log x and exp z from small tables (the error
// bounds beside them are what tests/maths/pow_error_bounds.cpp checks against MPFR); and the
// stages' two exponents, written once for Pow (rounded_pow.cpp) and
// PowBlock (block_pow.cpp), over one lane (double) or two (Pair) with the same operations in
// each: x^3 from the exact product x * x * x, and x^(1/3) (the double nearest 1/3) from a
// table-driven cube root. Each gives a bracket whose ends are the same double where the rounding
// is settled.
#include <cstdint>
#include <cstring>

#include "maths/double_double.h"
#include "maths/double_pair.h"
#include "maths/tables/cbrt_table.h"
#include "maths/tables/constants.h"
#include "maths/tables/pow_fast_table.h"

namespace slidepack::rounded {

// x^3 for x within 2^+-250 of 1: x^3 = p.hi x + p.lo x with p = x * x exactly, within about
// 2^-104 of x^3 (no overflow or underflow in this range).
template <class L>
[[gnu::always_inline]] inline Bracket<L> CubeOf(L x) {
  const DdOf<L> p = TwoProd<L>(x, x);
  const DdOf<L> q = TwoProd<L>(p.hi, x);
  const L lo = q.lo + p.lo * x;
  return Widen<L>(q.hi, lo, 0x1p-100 * Abs(q.hi));
}

// What the cube root reads from its tables for one argument: r of the log table's row j (with
// its Veltkamp split) and -log r, and u = (2^i / r)^(1/3) of the cube root table's row 128 i + j
// as hi (with its split) + lo.
template <class L>
struct CubeRootRow {
  L r;
  DdOf<L> rSplit;
  L logInverse;
  L hi;
  DdOf<L> hiSplit;
  L lo;
};

// x^y for y the double nearest 1/3 and x = 2^exponent m, m in [1, 2), exponent = 3 q + i: the
// bracket of x^(1/3) / 2^q from a table-driven cube root, times x^-delta = 1 - delta log x for
// delta = 1/3 - y = 2^-54 / 3.
template <class L>
[[gnu::always_inline]] inline Bracket<L> CubeRootOf(L m, L exponent, const CubeRootRow<L>& row) {
  // m r - 1 = h + l exactly, |h + l| <= 2^-8: m r rounds to within 2^-53 of 1, so h is exact
  // and either 0 or at least twice l.
  const DdOf<L> product = TwoProdOfSplits<L>(m, Split<L>(m), row.r, row.rSplit);
  const L h = product.hi - 1.0;
  const L l = product.lo;

  // (1 + t)^(1/3) = 1 + t/3 + t^2 (c2 + c3 t + ... + c8 t^6), t = h + l: t/3 in double-double,
  // the rest (below 2^-19) in double, with the cross term 2 h l of t^2.
  const L h2 = h * h;
  const L c23 = tables::kCbrtSeries[1][0] + h * tables::kCbrtSeries[2][0];
  const L c45 = tables::kCbrtSeries[3][0] + h * tables::kCbrtSeries[4][0];
  const L c67 = tables::kCbrtSeries[5][0] + h * tables::kCbrtSeries[6][0];
  const L c678 = c67 + h2 * tables::kCbrtSeries[7][0];
  const L c = c23 + h2 * (c45 + h2 * c678);
  const L rest = h2 * c + (2.0 * tables::kCbrtSeries[1][0]) * h * l;
  const DdOf<L> third = TwoProd<L>(h, Splat<L>(tables::kOneThird[0]));
  const L sigmaLo = third.lo + (h * tables::kOneThird[1] + l * tables::kOneThird[0]) + rest;

  // log x to about 2^-24 is plenty: delta log x is below 2^-45.
  const L logX = exponent * tables::kLn2[0] + row.logInverse + (h - 0.5 * h2);
  const L epsilon = (tables::kOneThird[0] * 0x1p-54) * logX;

  // u (1 + sigma) (1 - epsilon) with u = hi + lo, sigma = third.hi + sigmaLo; hi sigma.hi
  // exactly, the smaller products in double.
  const DdOf<L> p = TwoProdOfSplits<L>(row.hi, row.hiSplit, third.hi, Split<L>(third.hi));
  const DdOf<L> head = FastTwoSum<L>(row.hi, p.hi);
  const L sum =
      head.lo + (p.lo + (row.lo + (row.hi * sigmaLo + row.lo * third.hi))) - head.hi * epsilon;
  // Error below about 2^-69 of the value.
  return Widen<L>(head.hi, sum, 0x1p-64 * head.hi);
}

// exp(z) = value * 2^k.
struct Scaled {
  Dd value;
  int k;
};

// a with the significand bits below kMask's cleared, the mask applied where a is, in the vector
// registers: through the integer registers (as HighBits goes) the two moves cost more than
// Veltkamp's split saves.
template <std::uint64_t kMask>
[[gnu::always_inline]] inline double MaskedInPlace(double a) {
  Pair v{a, 0.0};
  PairBits bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= PairBits{static_cast<std::int64_t>(kMask), 0};
  std::memcpy(&v, &bits, sizeof v);
  return v[0];
}

// HighBits(a) (26 significant bits), in place.
[[gnu::always_inline]] inline double HighBitsInPlace(double a) {
  return MaskedInPlace<0xfffffffff8000000ULL>(a);
}

// a * b = p + e exactly, for the operand a that arrives last split by a mask (HighBits: ah of 26
// bits, al of 27, one mask where Veltkamp's split takes three dependent ones) and b
// by Veltkamp's (26 bits each, signed). Every partial product then has at most 53 bits, and in this
// order every partial sum is exact: in units u = ulp(a) ulp(b), ah bh - p is a multiple of 2^52 u
// below 2^82 u; adding al bh gives a bh - p, a multiple of 2^27 u below 2^79 u + ulp(p); adding
// ah bl gives a b - p - al bl, a multiple of 2^27 u below 2^54 u; the last sum is a b - p, a
// double. No underflow or overflow for the products here.
[[gnu::always_inline]] inline Dd TwoProdLastSplit(double a, double b, Dd bSplit) {
  const double ah = HighBitsInPlace(a);
  const double al = a - ah;
  const double p = a * b;
  const double e = (((ah * bSplit.hi - p) + al * bSplit.hi) + ah * bSplit.lo) + al * bSplit.lo;
  return {p, e};
}

constexpr std::uint64_t kPowFractionMask = (std::uint64_t{1} << 52) - 1;
constexpr double kPowInverseLn2 = 0x1.71547652b82fep+0;  // only chooses N; need not be exact

// ---- The fast evaluation of x^y: log x and exp z from small tables, in double-double only
// where the terms need it. ----

// log x = hi + lo for finite x > 0 (hi + lo is not a double-double: |lo| < 2^-26.7), and what
// its error bound needs: x = 2^e m, m in [1, 2), and row i of kPowLogTable (the nearest
// 1 + i/256 to m, i = 0..256) gives r of 9 bits with m r = 1 + t, |t| <= 3 2^-10, so
// log x = A + B + log(1 + t), A = e hi(log 2) + hi(-log r) exact (multiples of 2^-42 below
// 2^10), B = e lo(log 2) + lo(-log r). With m = mh + ml (26 and 27 bits), t = (mh r - 1) + ml r
// is exact: each part is, and t is a multiple of 2^-61 below 2^-8. Within 2^-10 below and 2^-9
// above 1, r is 1 or 1/2 and A = B = 0: log x = log(1 + t) keeps its relative accuracy however
// small it is. Elsewhere |A| >= 2^-8.05, above |t| by more than 2^-11 (the table generator
// checks it), so A + t, and that sum's high part minus t^2/2 (below 2^-17.8), are FastTwoSum's,
// exactly.
// log(1 + t) = t - t^2/2 + t^3 (1/3 - t/4 + ... - t^5/8), with t^2 / 2 from t = th + tl (th of
// 26 bits by mask, |tl| < 2^-25 |t|): th^2 / 2 exactly, and tl (th + t) / 2 = tl (2 th + tl) / 2
// below 2^-25 t^2, in double.
// Error bound (absolute), in units of u = 2^-53: the series' truncation |t|^9/9 <= 0.63 u |t|^3;
// the tail t^3 (...) <= 0.336 |t|^3: its five roundings and 1/3's, 5.1 u of it, 1.7 u |t|^3;
// the three sums of lo it enters, 1.1 u |t|^3 (so 3.5 u |t|^3 < 2^-51.1 |t|^3 in all);
// tl (th + t) / 2, two roundings, and the three sums it enters, 5 u 2^-25 t^2 < 2^-75.6 t^2;
// where A != 0, B's roundings (|e lo(log 2)| < 2^-34, |B| < 2^-33.9), the table's parts and
// the two sums B enters, below 2^-83 together; the roundings of u.lo + v.lo (each below
// u |log x|) and of the last sum, 2^-104 |log x|. So
// |error| <= 2^-51.1 |t|^3 + 2^-75.6 t^2 + 2^-83 (the term only where A != 0) + 2^-104 |log x|.
struct FastLog {
  double hi;
  double lo;
  double t;
  double cube;   // t^3 within 2^-52 of itself
  double head;   // A: 0, or at least 2^-8.05 in magnitude
  bool nearOne;  // A = B = 0
};

[[gnu::always_inline]] inline FastLog LogFastTable(double x) {
  std::uint64_t bits = Bits(x);
  int e = -1023;
  if ((bits >> 52) == 0) {
    // Subnormal: scale into the normal range first.
    bits = Bits(x * 0x1p54);
    e -= 54;
  }
  e += static_cast<int>(bits >> 52);
  const std::uint64_t fraction = bits & kPowFractionMask;
  const int i = static_cast<int>((fraction + (std::uint64_t{1} << 43)) >> 44);
  const double(&row)[3] = tables::kPowLogTable[i];
  const double m = FromBits(fraction | (std::uint64_t{1023} << 52));
  const double mh = HighBitsInPlace(m);
  const double t = (mh * row[0] - 1.0) + (m - mh) * row[0];

  // -t^2/2 = halfHi + halfLo: th^2 of 52 bits and half of it exact (t is 0 or above 2^-62).
  const double th = HighBitsInPlace(t);
  const double tl = t - th;
  const double halfHi = (-0.5 * th) * th;
  const double halfLo = (-0.5 * tl) * (th + t);

  const double* c = tables::kPowLogSeries;
  const double s = t * t;
  const double cube = s * t;
  const double p34 = c[2] + t * c[3];
  const double p56 = c[4] + t * c[5];
  const double p78 = c[6] + t * c[7];
  const double poly = p34 + s * (p56 + s * p78);
  const double tail = cube * poly;

  const double de = static_cast<double>(e);
  const double a = de * tables::kLn2Fixed[0] + row[1];  // exact
  const double b = de * tables::kLn2Fixed[1] + row[2];
  const Dd u = FastTwoSum(a, t);
  const Dd v = FastTwoSum(u.hi, halfHi);
  const double lo = (u.lo + v.lo) + (b + (tail + halfLo));
  return {v.hi, lo, t, cube, a, a == 0.0};
}

// a with the low 26 bits of its significand cleared (27 significant bits), in place.
[[gnu::always_inline]] inline double High27BitsInPlace(double a) {
  return MaskedInPlace<0xfffffffffc000000ULL>(a);
}

// z = y log x = hi + lo, |lo| <= 2^-43.5 for |z| < 746, from y = yh + yl (yh of 27 bits by mask,
// |yl| < 2^-26 |y|, of 26 bits) and log.hi = lh + ll (lh of 26 bits, |ll| < 2^-25 |log.hi|):
// yh lh and yl lh are exact (53 and 52 bits), and yh lh plus the rest is FastTwoSum's. Error, in
// units of u = 2^-53: ll + log.lo and its product with y round within u (2^-25 |y log.hi| +
// |y log.lo|) each, the sum with yl lh within u (1.5 2^-25 |y log.hi| + |y log.lo|): in all
// 3.5 u 2^-25 |y log.hi| + 3 u |y log.lo| = 2^-76.19 |z| + 3 u |y| |log.lo|, where |log.lo| is
// below 0.34 |t|^3 + 2^-33.9 (where A != 0) + 2^-52 |log x|. With log's own error,
// |z - y log x| <= |y| (2^-50.7 |t|^3 + 2^-82.6 (where A != 0)) + 2^-76.1 |z|: log's 2^-75.6 t^2
// is below 2^-84.5 |log x| near 1 (|t| <= 2^-9) and 2^-92 elsewhere.
[[gnu::always_inline]] inline Dd TimesLog(double y, const FastLog& log) {
  const double yh = High27BitsInPlace(y);
  const double lh = HighBitsInPlace(log.hi);
  return FastTwoSum(yh * lh, (y - yh) * lh + y * ((log.hi - lh) + log.lo));
}

// exp(z) = value * 2^k for z = hi + lo, -746 < z < 710, |lo| <= 2^-42.5: z = N log(2)/256 + r,
// N = 256 k + j, |N| < 2^18.1, exp(z) = 2^k E exp(r), E = 2^(j/256), with log(2)/256 = C1 + C2 +
// C3 (C1 of 34 bits, |C2| < 2^-43.8, |C3| < 2^-97). r = h + l: h = hi - N C1 is exact (N C1 has
// at most 53 bits, and hi lies within a factor 2 of it or N = 0), |h| <= 2^-9.5; l = lo - N C2,
// |l| < 2^-25.7, carried as it stands instead of normalized into h. With s = fl(h + l),
// exp(r) = 1 + h + l + q, q = s^2 (1/2 + s/6 + s^2/24 + s^3/120 + s^4/720). The table gives
// E = T + Tl (T the double nearest) and E = S + R (S of 26 bits, R the double nearest the rest,
// |R| < 2^-26 E), and h = hh + hl (hh of 26 bits by mask, hl of 27): E h = S hh + S hl + R h,
// the first two exact. value = T + S hh (a double-double by FastTwoSum) + S hl + R h + Tl + T w,
// w = l + q. Error bound (relative to E exp(r) >= 1 - 2^-9.4): N C3 and the roundings of N C2
// and of l, 2^-78.9 + 2^-79 + 2^-79 < 2^-77.4 of r; q taken at s, within 2^-63 of h + l,
// 2^-63 |s| <= 2^-72.5; the series' truncation |s|^7/7! <= 2^-79; q's own roundings, within
// 4 2^-53 of its 2^-20, 2^-71; w, T w and the three sums after it, each below 2^-18.8, 2^-72 each;
// R h and the sum with S hl, 2^-88 each; the term left out, Tl w, 2^-72.9; the table's T + Tl,
// 2^-106: below 2^-68.6 in all.
[[gnu::always_inline]] inline Scaled ExpFastTable(Dd z) {
  constexpr double kShifter = 0x1.8p52;
  const double shifted = z.hi * (256.0 * kPowInverseLn2) + kShifter;
  const double n = shifted - kShifter;
  const auto index = static_cast<std::int32_t>(static_cast<std::uint32_t>(Bits(shifted)));
  const int j = index & 255;
  const int k = index >> 8;  // floor(index / 256), the shift arithmetic for negative indices
  const double h = z.hi - n * tables::kLn2Over256[0];
  const double l = z.lo - n * tables::kLn2Over256[1];
  const double s = h + l;
  const double* c = tables::kPowExpSeries;
  const double s2 = s * s;
  const double q23 = c[1] + s * c[2];
  const double q45 = c[3] + s * c[4];
  const double q = s2 * (q23 + s2 * (q45 + s2 * c[5]));
  const double w = l + q;
  const double(&step)[4] = tables::kExp2Table[j];
  const double hh = HighBitsInPlace(h);
  const Dd head = FastTwoSum(step[0], step[2] * hh);
  const double rest = step[2] * (h - hh) + step[3] * h;
  // lo holds the terms of r^2 too (up to 2^-19): hi + lo is not a double-double.
  const double lo = head.lo + (rest + (step[1] + step[0] * w));
  return {Dd{head.hi, lo}, k};
}

}  // namespace slidepack::rounded
