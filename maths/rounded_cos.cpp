// SPDX-License-Identifier: MIT
// Correctly rounded cosine. The fast paths (cos_fast.h, shared with the block form): below 9/4
// a table of Taylor expansions of cos at j/128; up to 8 a reduction by multiples of pi/2 and a
// sine or cosine at j/128 plus a small offset, from the table of sin and cos of j/128. Both are
// good to about 2^-67; when that cannot settle the rounding, the accurate path reduces the
// argument exactly enough for every double (by the bits of 2/pi beyond 8) and evaluates in
// double-double to about 2^-104, rounding the final sum exactly when a margin beyond that bound
// rounds alike; otherwise the last step evaluates again in multiple-precision arithmetic
// (last_steps.h).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "maths/cos_fast.h"
#include "maths/double_double.h"
#include "maths/last_steps.h"
#include "maths/rounded_math.h"
#include "maths/step_counts.h"
#include "maths/tables/constants.h"
#include "maths/tables/series_coefficients.h"
#include "maths/tables/trig_table.h"
#include "maths/two_over_pi.h"

namespace slidepack::rounded {
namespace {

// ---- The accurate path. ----

// |x| = k pi/2 + r, |r| <= pi/4 + a little, with r to a relative error of about 2^-104.
struct Reduction {
  Dd r;
  int quadrant;  // k mod 4
};

// For finite |x| >= 8: |x| 2/pi from the bits of 2/pi in integer arithmetic (Payne and Hanek).
// Words of 2/pi that only add multiples of 4 are skipped; ten more carry the fraction to beyond
// 2^-230, far past the 2^-62 that the closest double comes to a multiple of pi/2.
Reduction ReduceLarge(double x) {
  constexpr int kWords = 10;
  const std::uint64_t bits = Bits(std::fabs(x));
  const int e = static_cast<int>(bits >> 52) - 1075;  // |x| = m 2^e
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  // |x| 2/pi = p 2^-point modulo 4, p = m times ten words of 2/pi as one integer.
  std::uint32_t p[kWords + 2];
  const int point = TimesTwoOverPi(m, e, kWords, p);
  auto bit = [&p](int i) { return i < 0 ? 0 : static_cast<int>((p[i / 32] >> (i % 32)) & 1); };
  int quadrant = bit(point) + 2 * bit(point + 1);
  // The fraction: its bits below the point; from 1/2 up it is f - 1 and the quadrant the next.
  const bool negative = bit(point - 1) != 0;
  for (int i = 0; i < kWords + 2; ++i) {
    const int low = 32 * i;
    if (low >= point) {
      p[i] = 0;
    } else if (low + 32 > point) {
      p[i] &= (std::uint32_t{1} << (point - low)) - 1;
    }
  }
  if (negative) {
    quadrant = (quadrant + 1) & 3;
    // 1 - f: the two's complement of the fraction's bits.
    std::uint64_t carry = 1;
    for (int i = 0; i < kWords + 2; ++i) {
      const int low = 32 * i;
      if (low >= point) {
        break;
      }
      const std::uint32_t mask =
          low + 32 > point ? (std::uint32_t{1} << (point - low)) - 1 : 0xffffffffU;
      const std::uint64_t t = std::uint64_t{~p[i] & mask} + carry;
      p[i] = static_cast<std::uint32_t>(t) & mask;
      carry = t >> 32;
    }
  }
  // The fraction's leading one (never all zero: pi is irrational), a word at a time.
  int lead = 0;
  for (int i = (point - 1) / 32; i >= 0; --i) {
    if (p[i] != 0) {
      lead = 32 * i + 31 - std::countl_zero(p[i]);
      break;
    }
  }
  // Bits top - 52 .. top as an integer, from the three limbs that hold them.
  auto take = [&p](int top) {
    // Above 100: the fraction is above 2^-63 (no double comes nearer a multiple of pi/2) and
    // the point above 286.
    const int low = top - 52;
    const int index = low / 32;
    const std::uint64_t limbs = std::uint64_t{p[index]} | std::uint64_t{p[index + 1]} << 32;
    const std::uint64_t next = index + 2 < kWords + 2 ? p[index + 2] : 0;
    const int shift = low % 32;
    const std::uint64_t window = shift == 0 ? limbs : (limbs >> shift) | (next << (64 - shift));
    return ExactDouble(window & ((std::uint64_t{1} << 53) - 1));
  };
  // The fraction's first 106 bits as a double-double, then times pi/2.
  const double hi = take(lead) * PowerOfTwo(lead - 52 - point);
  const double lo = take(lead - 53) * PowerOfTwo(lead - 105 - point);
  const Dd r = Mul(FastTwoSum(hi, lo), FromPair(tables::kPiOver2));
  return {negative ? Neg(r) : r, quadrant};
}

Reduction ReduceAccurately(double x) {
  const double a = std::fabs(x);
  if (a <= 0x1.921fb54442d18p-1) {
    return {Dd{a, 0.0}, 0};
  }
  if (a >= 8.0) {
    return ReduceLarge(a);
  }
  // k <= 5: k P1 exact (P1 has 50 bits) and so is a - k P1; k P2 exact as a double-double; the
  // rounding of k P3 is below 2^-160.
  const double k = static_cast<double>(NearestInt(a * 0x1.45f306dc9c883p-1));
  const Dd kP2 = TwoProd(k, tables::kPiOver2Parts[1]);
  Dd r = TwoSum(a - k * tables::kPiOver2Parts[0], -kP2.hi);
  r = AddD(r, -kP2.lo);
  r = AddD(r, -(k * tables::kPiOver2Parts[2]));
  return {r, static_cast<int>(k) & 3};
}

// cos(a + v) or sin(a + v) for 0 <= a + v <= pi/4 + a little, a = j / 128: P + t with P the
// table's value and t = Q v + P (cos v - 1) + Q (sin v - v) in double-double (relative error about
// 2^-104 of t, which is below 2^-6 of P but for j = 0). Returns P as (hi, lo) and t.
struct Evaluation {
  Dd p;
  Dd t;
};

Evaluation SinOrCosAccurate(Dd r, bool sine) {
  const double(&row)[10] = tables::kTrigTable[NearestInt(r.hi * 128.0)];
  const double centre = NearestInt(r.hi * 128.0) / 128.0;
  const Dd v = FastTwoSum(r.hi - centre, r.lo);  // r.hi - centre exact
  const Dd sinA{row[0], row[1]};
  const Dd cosA{row[2], row[3]};
  const Dd p = sine ? sinA : cosA;
  const Dd q = sine ? cosA : Neg(sinA);
  // cos v - 1 = w (-1/2! + w (1/4! - w (1/6! - ...))), sin v - v = v w (-1/3! + w (1/5! - ...)),
  // w = v^2, |v| <= 2^-8: to w^5 and v w^4, the next terms below 2^-110.
  const Dd w = Square(v);
  Dd even = Neg(FromPair(tables::kInverseFactorial[10]));
  for (int n = 8; n >= 2; n -= 2) {
    const Dd c = FromPair(tables::kInverseFactorial[n]);
    even = Add((n / 2) % 2 == 0 ? c : Neg(c), Mul(w, even));
  }
  Dd odd = FromPair(tables::kInverseFactorial[9]);
  for (int n = 7; n >= 3; n -= 2) {
    const Dd c = FromPair(tables::kInverseFactorial[n]);
    odd = Add((n / 2) % 2 == 0 ? c : Neg(c), Mul(w, odd));
  }
  const Dd cosMinusOne = Mul(w, even);
  const Dd sinMinusV = Mul(Mul(v, w), odd);
  const Dd t = Add(Mul(q, v), Add(Mul(p, cosMinusOne), Mul(q, sinMinusV)));
  return {p, t};
}

[[gnu::noinline, gnu::cold]] double CosSlow(double x) {
  if (!std::isfinite(x)) {
    return x - x;  // NaN for infinities and NaN
  }
  Reduction reduced = ReduceAccurately(x);
  if (double result = 0.0;
      std::fabs(x) >= 8.0 && CosOfReduced(reduced.r.hi, reduced.r.lo, reduced.quadrant, result)) {
    // Beyond 8 the fast evaluation, from the exact reduction: r is within 2^-104 of itself.
    return result;
  }
  // cos(k pi/2 + r) = cos r, -sin r, -cos r, sin r for k = 0..3; of |r|, the sine changes sign.
  double sign = reduced.quadrant == 1 || reduced.quadrant == 2 ? -1.0 : 1.0;
  const bool sine = (reduced.quadrant & 1) != 0;
  if (reduced.r.hi < 0.0) {
    reduced.r = Neg(reduced.r);
    sign = sine ? -sign : sign;
  }
  const Evaluation f = SinOrCosAccurate(reduced.r, sine);
  // P + t rounded once, exactly (cos(x) near 1, for small x, needs t far below 2^-53), and
  // settled when P + t and a margin of 64 times the error bound either way round alike: the margin
  // dwarfs the rounding of t.lo + margin, below 2^-112 of the result. Else the last step.
  CountStep(Step::kCosAccurate);
  const double margin = 0x1p-98 * std::fabs(f.p.hi + f.t.hi);
  const double up = RoundSum(f.p.hi, f.p.lo, f.t.hi, f.t.lo + margin);
  const double down = RoundSum(f.p.hi, f.p.lo, f.t.hi, f.t.lo - margin);
  if (up == down) {
    return sign * up;
  }
  return CosLastStep(x);
}

}  // namespace

double Cos(double x) {
  double result = 0.0;
  if (CosFast(x, result)) {
    return result;
  }
  return CosSlow(x);
}

}  // namespace slidepack::rounded
