// SPDX-License-Identifier: MIT
#pragma once

// The fast paths of the stages' two exponents, written once for Pow (rounded_pow.cpp) and
// PowBlock (block_pow.cpp), over one lane (double) or two (Pair) with the same operations in
// each: x^3 from the exact product x * x * x, and x^(1/3) (the double nearest 1/3) from a
// table-driven cube root. Each gives a bracket whose ends are the same double where the rounding
// is settled.
#include "maths/double_double.h"
#include "maths/double_pair.h"
#include "maths/tables/cbrt_table.h"
#include "maths/tables/constants.h"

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

}  // namespace slidepack::rounded
