// SPDX-License-Identifier: MIT
// Correctly rounded power. The stages' two exponents have fast paths of their own (pow_fast.h,
// shared with the block form): x^3 from the exact product x * x * x, and x^(1/3) (the double
// nearest 1/3) from a table-driven cube root. Every
// other power is exp(y log x), first fast from small tables (log x from 257 reciprocals, exp z
// from 2^(j/256), double-double only where the terms need it; good to about 2^-68.6 and y times
// 2^-50.7 |t|^3, |t| <= 3 2^-10, and 2^-76.1 |y log x|), then accurate in double-double (about
// 2^-96) when the fast result lies too close to a rounding boundary, exactly when the result is a
// double or halfway between two (which no error bound can settle), and otherwise in
// multiple-precision arithmetic until the rounding is settled (last_steps.h).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "maths/double_double.h"
#include "maths/last_steps.h"
#include "maths/pow_fast.h"
#include "maths/rounded_math.h"
#include "maths/step_counts.h"
#include "maths/tables/cbrt_table.h"
#include "maths/tables/constants.h"
#include "maths/tables/exp_table.h"
#include "maths/tables/log_table.h"
#include "maths/tables/series_coefficients.h"

namespace slidepack::rounded {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kCubeRootExponent = 0x1.5555555555555p-2;  // the double nearest 1/3
constexpr int kLogTableBits = 7;
constexpr int kExpSteps = 128;
constexpr int kExpTableHalf = 45;
constexpr double kInverseLn2 = 0x1.71547652b82fep+0;  // only chooses k; need not be exact
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 52) - 1;

Dd Ln2() {
  return FromPair(tables::kLn2);
}

Dd Reciprocal(int n) {
  return FromPair(tables::kReciprocal[n]);
}

Dd InverseFactorial(int n) {
  return FromPair(tables::kInverseFactorial[n]);
}

Dd ExpOfStep(int j) {
  return FromPair(tables::kExpTable[j + kExpTableHalf]);
}

int BiasedExponent(double x) {
  return static_cast<int>((Bits(x) >> 52) & 0x7ff);
}

// x * 2^k, exact whenever the result is representable (also as a subnormal) and otherwise rounded
// once; for the k of one result, -1100 <= k <= 2100.
double Scale(double x, int k) {
  if (k > 1023) {
    x = x * PowerOfTwo(1023);
    k -= 1023;
    return x * PowerOfTwo(k > 1023 ? 1023 : k);
  }
  if (k < -1022) {
    x = x * PowerOfTwo(-1022);
    k += 1022;
    return x * PowerOfTwo(k < -1022 ? -1022 : k);
  }
  return x * PowerOfTwo(k);
}

// ---- Exact arithmetic on integers, for the results that no error bound settles. ----

// A non-negative integer of up to 192 bits, in 32-bit limbs, least significant first.
struct Wide {
  std::uint32_t limb[6];
};

Wide WideFrom(std::uint64_t n) {
  return {{static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n >> 32), 0, 0, 0, 0}};
}

// a * b, for a product below 2^192.
Wide Multiply(const Wide& a, std::uint64_t b) {
  const std::uint32_t bl[2] = {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b >> 32)};
  Wide r{};
  for (int i = 0; i < 6; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < 2 && i + j < 6; ++j) {
      const std::uint64_t t = std::uint64_t{a.limb[i]} * bl[j] + r.limb[i + j] + carry;
      r.limb[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (i + 2 < 6) {
      r.limb[i + 2] = static_cast<std::uint32_t>(carry);
    }
  }
  return r;
}

bool Bit(const Wide& n, int position) {
  return position >= 0 && position < 192 && ((n.limb[position / 32] >> (position % 32)) & 1) != 0;
}

int BitLength(const Wide& n) {
  for (int i = 5; i >= 0; --i) {
    for (int b = 31; b >= 0; --b) {
      if ((n.limb[i] >> b) & 1) {
        return 32 * i + b + 1;
      }
    }
  }
  return 0;
}

// n * 2^g rounded to the nearest double, ties to even; n > 0.
double RoundWide(const Wide& n, long long g) {
  const int length = BitLength(n);
  if (g + length > 1100) {
    return kInfinity;
  }
  if (g + length < -1100) {
    return 0.0;
  }
  // Keep the bits from position p up: 53 of them, or fewer where the result is subnormal.
  long long p = length - 53;
  if (p + g < -1074) {
    p = -1074 - g;
  }
  std::uint64_t kept = 0;
  for (long long b = length - 1; b >= p && b >= 0; --b) {
    kept = (kept << 1) | (Bit(n, static_cast<int>(b)) ? 1 : 0);
  }
  if (p > 0) {
    const bool half = Bit(n, static_cast<int>(p - 1));
    bool below = false;
    for (long long b = p - 2; b >= 0 && !below; --b) {
      below = Bit(n, static_cast<int>(b));
    }
    if (half && (below || (kept & 1) != 0)) {
      ++kept;
    }
  } else {
    p = 0;  // n * 2^g is exactly representable
  }
  return Scale(ExactDouble(kept), static_cast<int>(p + g));
}

// |x| = m 2^e with m odd; x finite and non-zero.
void OddMantissa(double x, std::uint64_t& m, int& e) {
  const std::uint64_t bits = Bits(x);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  m = bits & kFractionMask;
  e = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  while ((m & 1) == 0) {
    m >>= 1;
    ++e;
  }
}

// x^3, exactly rounded, from the exact 159-bit cube of x's mantissa; x finite and non-zero.
double ExactCube(double x) {
  std::uint64_t m = 0;
  int e = 0;
  OddMantissa(x, m, e);
  const double magnitude = RoundWide(Multiply(Multiply(WideFrom(m), m), m), 3LL * e);
  return x < 0.0 ? -magnitude : magnitude;
}

// a^n for odd a > 1 and n >= 1 when it is below 2^54, else 0: at most 34 products, each
// checked before it is taken.
std::uint64_t PowerBelow2To54(std::uint64_t a, std::uint64_t n) {
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 54;
  std::uint64_t power = 1;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (power > (kLimit - 1) / a) {
      return 0;
    }
    power *= a;
  }
  return power;
}

// The a with a^2 = m, or 0 when m (below 2^53) is not a square: the rounded root of a square is
// exact, and squaring it back in integers tells.
std::uint64_t SquareRoot(std::uint64_t m) {
  const double root = std::sqrt(ExactDouble(m));
  const auto a = static_cast<std::uint64_t>(static_cast<std::int32_t>(root));  // below 2^27
  return a * a == m ? a : 0;
}

// x^y exactly rounded when it is a double or halfway between two, decided in integers. With
// x = m 2^e (m odd) and |y| = n 2^-k (n odd, or y an integer and k = 0), x^y is a dyadic rational,
// as every double and midpoint is, only when e is a multiple of 2^k and m = a^(2^k): then x^y =
// a^(+-n) 2^(+-e n / 2^k), which for a > 1 needs y > 0 and, to be a double or a midpoint, fewer
// than 55 bits in a^n (so n <= 34, and k <= 5 since 3^(2^k) <= m < 2^53). Every other x^y is
// irrational or has an odd factor too many, and lies some distance from every midpoint.
// x > 0 finite, y finite and non-zero.
bool ExactPower(double x, double y, double& result) {
  std::uint64_t a = 0;
  int e = 0;
  OddMantissa(x, a, e);
  std::uint64_t n = 0;
  int twos = 0;
  OddMantissa(y, n, twos);
  constexpr int kLongestPower = 20;  // |x^y| within the double range needs |e y| below 1100
  if (twos >= 0) {
    if (twos > kLongestPower || n > (std::uint64_t{1} << (kLongestPower - twos))) {
      return false;
    }
    n <<= twos;
  } else {
    const int k = -twos;
    if (n > (std::uint64_t{1} << kLongestPower) || k > 10 || (a != 1 && k > 5) ||
        e % (1 << k) != 0) {
      return false;  // |e| < 2^11, so e is a multiple of 2^k only for k <= 10
    }
    for (int i = 0; i < k && a != 1; ++i) {
      a = SquareRoot(a);
      if (a == 0) {
        return false;
      }
    }
    e /= 1 << k;  // exact
  }
  std::uint64_t power = 1;
  if (a != 1) {
    power = y > 0.0 ? PowerBelow2To54(a, n) : 0;
    if (power == 0) {
      return false;
    }
  }
  const long long twoExponent = static_cast<long long>(e) * static_cast<long long>(n);
  result = RoundWide(WideFrom(power), y > 0.0 ? twoExponent : -twoExponent);
  return true;
}

bool IsInteger(double y);

// ---- Rounding of value * 2^k. ----

// True, with the result, when every value within margin (relative) of value * 2^k rounds to the
// same double. value lies in about [0.7, 1.5]; the result may be subnormal or overflow.
bool RoundScaled(Dd value, int k, double margin, double& result) {
  if (k >= -1021) {
    const double bound = margin * value.hi;
    const double up = value.hi + (value.lo + bound);
    const double down = value.hi + (value.lo - bound);
    if (up != down) {
      return false;
    }
    result = Scale(up, k);
    return true;
  }
  if (k < -1080) {
    result = 0.0;  // below 2^-1079: nearer 0 than the smallest subnormal
    return true;
  }
  // Near and below the smallest normal the spacing is 2^-1074: round in units of it.
  const double unit = PowerOfTwo(k + 1074);
  const double uHi = value.hi * unit;
  const double uLo = value.lo * unit;
  double n = uHi >= 0x1p52 ? uHi : (uHi + 0x1p52) - 0x1p52;
  double d = (uHi - n) + uLo;
  if (d > 0.5) {
    n += 1.0;
    d -= 1.0;
  } else if (d < -0.5) {
    n -= 1.0;
    d += 1.0;
  }
  const double bound = margin * uHi + (margin > 0.0 ? 0x1p-50 : 0.0);
  if (std::fabs(d) + bound >= 0.5) {
    if (bound > 0.0 || std::fabs(d) != 0.5) {
      return false;
    }
    // Exactly halfway: to even.
    if (!IsInteger(n * 0.5)) {
      n += d > 0.0 ? 1.0 : -1.0;
    }
  }
  result = n * 0x1p-1074;
  return true;
}

// ---- The logarithm and exponential of the general path. ----

// x = 2^exponent * m, m in [1, 2); m * r = 1 + t exactly for the table's r, |t| <= 2^-8,
// so log(x) = exponent log 2 - log(r) + log(1 + t). Near 1, t = x - 1 and nothing else, so
// that log(x) keeps its relative accuracy however small it is.
struct LogReduction {
  int exponent;
  Dd logInverse;  // -log(r)
  Dd t;
};

// Whether log x is taken as log(1 + t) with t = x - 1, without the table.
bool IsNearOne(double x) {
  return x > 1.0 - 0x1p-8 && x < 1.0 + 0x1p-8;
}

LogReduction ReduceForLog(double x) {
  if (IsNearOne(x)) {
    return {0, Dd{0.0, 0.0}, Dd{x - 1.0, 0.0}};
  }
  int exponent = 0;
  std::uint64_t bits = Bits(x);
  if ((bits >> 52) == 0) {
    // Subnormal: scale into the normal range first.
    bits = Bits(x * 0x1p54);
    exponent = -54;
  }
  exponent += static_cast<int>(bits >> 52) - 1023;
  const std::uint64_t fraction = bits & kFractionMask;
  const double m = FromBits(fraction | (std::uint64_t{1023} << 52));
  const double(&row)[3] = tables::kLogTable[fraction >> (52 - kLogTableBits)];
  const Dd product = TwoProd(m, row[0]);
  return {exponent, Dd{row[1], row[2]}, TwoSum(product.hi - 1.0, product.lo)};
}

Dd CombineLog(const LogReduction& reduced, Dd log1p) {
  if (reduced.exponent == 0 && reduced.logInverse.hi == 0.0) {
    return log1p;
  }
  return Add(Add(MulD(Ln2(), reduced.exponent), reduced.logInverse), log1p);
}

// log(x) for finite x > 0, relative error below about 2^-100.
Dd LogAccurate(double x) {
  const LogReduction reduced = ReduceForLog(x);
  const Dd t = reduced.t;
  // log(1 + t) = 2 atanh(s), s = t / (2 + t), |s| <= 2^-9: the series to s^15.
  const Dd s = Div(t, AddD(t, 2.0));
  const Dd s2 = Mul(s, s);
  Dd series = Reciprocal(15);
  for (int n = 13; n >= 3; n -= 2) {
    series = Add(Reciprocal(n), Mul(s2, series));
  }
  return CombineLog(reduced, MulD(Add(s, Mul(Mul(s, s2), series)), 2.0));
}

// z = k log 2 + j / 128 + v, |v| <= 1/256 + a little.
Dd ReduceForExp(Dd z, int& k, int& j) {
  k = NearestInt(z.hi * kInverseLn2);
  const Dd r = Sub(z, MulD(Ln2(), k));
  j = NearestInt(r.hi * kExpSteps);
  return AddD(r, -j / double{kExpSteps});
}

// Relative error below about 2^-100.
Scaled ExpAccurate(Dd z) {
  int k = 0;
  int j = 0;
  const Dd v = ReduceForExp(z, k, j);
  // exp(v) by its series to v^14, Horner's scheme.
  Dd series = InverseFactorial(14);
  for (int n = 13; n >= 0; --n) {
    series = Add(InverseFactorial(n), Mul(v, series));
  }
  return {Mul(ExpOfStep(j), series), k};
}

// Whether y is an integer, by rounding |y| to one through 2^52; no integer conversion, which
// 32-bit x86 would do on the x87 unit.
bool IsInteger(double y) {
  const double magnitude = std::fabs(y);
  if (magnitude >= 0x1p52) {
    return true;
  }
  const double rounded = (magnitude + 0x1p52) - 0x1p52;
  return rounded == magnitude;
}

bool IsOddInteger(double y) {
  const double magnitude = std::fabs(y);
  if (magnitude >= 0x1p53) {
    return false;
  }
  if (magnitude >= 0x1p52) {
    return (Bits(magnitude) & 1) != 0;
  }
  return IsInteger(magnitude) && !IsInteger(magnitude * 0.5);
}

// What the fast evaluation leaves: the accurate, exact and last steps, out of line so that the
// fast path keeps its registers.
[[gnu::noinline]] double PowBeyondFast(double x, double y, double zHi) {
  double result = 0.0;
  CountStep(Step::kPowAccurate);
  const Scaled accurate = ExpAccurate(MulD(LogAccurate(x), y));
  if (RoundScaled(accurate.value, accurate.k, 0x1p-96 * (1.0 + std::fabs(zHi)), result)) {
    return result;
  }
  if (ExactPower(x, y, result)) {
    CountStep(Step::kPowExact);
    return result;
  }
  // Within about 2^-96 of a midpoint without being one: evaluated again, more precisely.
  return PowLastStep(x, y);
}

// The fast result's rounding where it overflows or is subnormal, out of line: its result, kept
// in memory, would otherwise cost every call a stack guard.
[[gnu::noinline]] double PowFastBeyondNormal(double x, double y, double zHi, double hi, double lo,
                                             int k, double margin) {
  double result = 0.0;
  // The subnormal branch rounds in units of 2^-1074 and wants |lo| below half an ulp of hi.
  if (RoundScaled(FastTwoSum(hi, lo), k, margin, result)) {
    return result;
  }
  return PowBeyondFast(x, y, zHi);
}

// x^y for finite x > 0, x != 1, and 2^-70 <= |y| < 2^64.
double PowGeneral(double x, double y) {
  const FastLog log = LogFastTable(x);
  const Dd z = TimesLog(y, log);
  // Beyond these, exp(z) overflows or rounds to 0 whatever the error of z.
  if (z.hi > 709.79) {
    return kInfinity;
  }
  if (z.hi < -745.2) {
    return 0.0;
  }
  const Scaled fast = ExpFastTable(z);
  // The error relative to x^y: exp's own, below 2^-68.6, and the rounding test's 2^-71; and that
  // of z (TimesLog), |y| (2^-50.7 |t|^3 + 2^-82.6 where log x is not log(1 + t) alone) +
  // 2^-76.1 |z|. The margin is 2^1.3 times the first, 2^1.7 and 2^1.6 times the second's terms
  // and 2^0.27 times the last. The constant term is the least of 2^-81 and 2^-72 |A|: 2^-81
  // wherever A != 0 (|A| >= 2^-8.05), without a branch.
  const double constant = std::min(0x1p-72 * std::fabs(log.head), 0x1p-81);
  const double logError = 0x1p-49 * std::fabs(log.cube) + constant;
  const double fastMargin = 0x1p-67 + (std::fabs(y) * logError + 0x1.2p-76 * std::fabs(z.hi));
  if (fast.k >= -1021 && fast.k <= 1023) {
    // RoundScaled's test for a normal result, here without a call, on hi + lo as they are: the
    // roundings of lo +- bound, 2^-72 each (|lo| < 2^-18.9), are within the margin too.
    const double bound = fastMargin * fast.value.hi;
    const double up = fast.value.hi + (fast.value.lo + bound);
    if (up == fast.value.hi + (fast.value.lo - bound)) {
      return up * PowerOfTwo(fast.k);
    }
    return PowBeyondFast(x, y, z.hi);
  }
  return PowFastBeyondNormal(x, y, z.hi, fast.value.hi, fast.value.lo, fast.k, fastMargin);
}

// x^3 for finite non-zero x: the fast path (pow_fast.h) within 2^+-250 of 1, else exactly.
double Cube(double x) {
  if (const int biased = BiasedExponent(x); biased >= 1023 - 250 && biased <= 1023 + 250) {
    if (const Bracket<double> bracket = CubeOf(x); bracket.up == bracket.down) {
      return bracket.up;
    }
  }
  return ExactCube(x);
}

// x^y for y the double nearest 1/3 and x positive and normal, by the fast path (pow_fast.h).
bool CubeRootFast(double x, double& result) {
  const std::uint64_t bits = Bits(x);
  const int exponent = static_cast<int>(bits >> 52) - 1023;
  // exponent = 3 q + i, 0 <= i < 3, with the division on a positive number.
  const int shifted = exponent + 3 * 342;
  const int q = shifted / 3 - 342;
  const int i = shifted - 3 * (shifted / 3);
  const std::uint64_t fraction = bits & kFractionMask;
  const double m = FromBits(fraction | (std::uint64_t{1023} << 52));
  const int j = static_cast<int>(fraction >> (52 - kLogTableBits));
  const double(&logRow)[3] = tables::kLogTable[j];
  const double(&row)[2] = tables::kCbrtTable[128 * i + j];
  const Bracket<double> bracket = CubeRootOf(
      m, static_cast<double>(exponent),
      CubeRootRow<double>{logRow[0], Split(logRow[0]), logRow[1], row[0], Split(row[0]), row[1]});
  if (bracket.up != bracket.down) {
    return false;
  }
  result = bracket.up * PowerOfTwo(q);
  return true;
}

// The special values of C's pow, and what the general path leaves out.
double PowSpecial(double x, double y) {
  if (y == 0.0 || x == 1.0) {
    return 1.0;
  }
  if (x != x || y != y) {
    return x + y;
  }
  if (std::fabs(y) == kInfinity) {
    if (x == -1.0) {
      return 1.0;
    }
    return (std::fabs(x) < 1.0) == (y < 0.0) ? kInfinity : 0.0;
  }
  if (x == 0.0 || std::fabs(x) == kInfinity) {
    // 0^y and inf^y: zero or infinity, negative only for a negative x and an odd integer y.
    const bool large = (x == 0.0) == (y < 0.0);
    const double magnitude = large ? kInfinity : 0.0;
    return std::signbit(x) && IsOddInteger(y) ? -magnitude : magnitude;
  }
  if (x < 0.0) {
    if (!IsInteger(y)) {
      return std::numeric_limits<double>::quiet_NaN();
    }
    const double magnitude = PowSpecial(-x, y);
    return IsOddInteger(y) ? -magnitude : magnitude;
  }
  const double magnitude = std::fabs(y);
  if (magnitude >= 0x1p64) {
    // |y log x| >= 2^64 * 2^-53 for every x != 1: far beyond the double range.
    return (x < 1.0) == (y > 0.0) ? 0.0 : kInfinity;
  }
  if (magnitude < 0x1p-70) {
    // |y log x| < 2^-60: x^y rounds to 1.
    return 1.0;
  }
  return PowGeneral(x, y);
}

// Every exponent but the stages' two.
[[gnu::always_inline]] inline double PowOtherExponent(double x, double y) {
  // Powers that one IEEE operation gives correctly rounded, for every x; all four are powers of
  // two, which one test of the fraction's bits singles out.
  if ((Bits(y) << 12) == 0) [[unlikely]] {
    if (y == 2.0) {
      return x * x;
    }
    if (y == 1.0) {
      return x;
    }
    if (y == -1.0) {
      return 1.0 / x;
    }
    if (y == 0.5 && x > 0.0) {
      return std::sqrt(
          x);  // also +inf; C wants +0 and +inf for -0 and -inf, which sqrt does not give
    }
  }
  // The common case next, in integer comparisons of the bits: x positive, normal, finite and
  // not 1, and 2^-70 <= |y| < 2^64 (neither 0 nor infinite nor NaN). PowSpecial's tests would
  // send it to the same place.
  const std::uint64_t xBits = Bits(x);
  const std::uint64_t yBiased = (Bits(y) >> 52) & 0x7ff;
  if ((xBits >> 52) - 1 < 0x7fe && yBiased - (1023 - 70) < 70 + 64 && xBits != Bits(1.0))
      [[likely]] {
    return PowGeneral(x, y);
  }
  return PowSpecial(x, y);
}

// The stages' two exponents, out of line: inlined into Pow, the cube root's frame (saved
// registers, the stack guard) was set up on every call, whatever the exponent.
[[gnu::noinline]] double PowCubeRootExponent(double x, double y) {
  double result = 0.0;
  if (const int biased = BiasedExponent(x);
      x > 0.0 && biased != 0 && biased != 0x7ff && CubeRootFast(x, result)) {
    return result;
  }
  return PowOtherExponent(x, y);
}

[[gnu::noinline]] double PowCubeExponent(double x) {
  return x == 0.0 || !std::isfinite(x) ? x * x * x : Cube(x);
}

}  // namespace

double Pow(double x, double y) {
  // The stages' exponents by their bits (neither is a zero, so equal bits are equal values): the
  // integer register they leave is the one the other exponents' tests start from.
  const std::uint64_t yBits = Bits(y);
  if (yBits == Bits(kCubeRootExponent)) {
    return PowCubeRootExponent(x, y);
  }
  if (yBits == Bits(3.0)) {
    return PowCubeExponent(x);
  }
  return PowOtherExponent(x, y);
}

}  // namespace slidepack::rounded
