// SPDX-License-Identifier: MIT
// Correctly rounded power, arc cosine and cosine. Each is evaluated in double-double arithmetic
// (pairs hi + lo of doubles) and rounded once at the end: first on a fast path good to about
// 2^-72, and when that cannot settle the rounding, on an accurate path good to about 2^-100.
// Only IEEE double operations, one at a time: the same bits on every platform with SSE2.
#include "color/rounded_math.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace slidepack::rounded {
namespace {

// An unevaluated sum hi + lo with |lo| <= ulp(hi) / 2. Every operation below is one IEEE double
// operation at a time; the error-free transformations rely on exactly that.
struct Dd {
  double hi;
  double lo;
};

// a + b = s + e exactly.
constexpr Dd TwoSum(double a, double b) {
  const double s = a + b;
  const double bPart = s - a;
  const double aPart = s - bPart;
  const double e = (a - aPart) + (b - bPart);
  return {s, e};
}

// a + b = s + e exactly, for |a| >= |b| or a == 0.
constexpr Dd FastTwoSum(double a, double b) {
  const double s = a + b;
  const double e = b - (s - a);
  return {s, e};
}

// a = hi + lo with each half of at most 26 significant bits (Veltkamp).
constexpr Dd Split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a * b = p + e exactly (Dekker), without a fused multiply-add.
constexpr Dd TwoProd(double a, double b) {
  const double p = a * b;
  const Dd x = Split(a);
  const Dd y = Split(b);
  const double e = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
  return {p, e};
}

constexpr Dd Add(Dd a, Dd b) {
  Dd s = TwoSum(a.hi, b.hi);
  const Dd t = TwoSum(a.lo, b.lo);
  s.lo = s.lo + t.hi;
  s = FastTwoSum(s.hi, s.lo);
  s.lo = s.lo + t.lo;
  return FastTwoSum(s.hi, s.lo);
}

constexpr Dd Neg(Dd a) {
  return {-a.hi, -a.lo};
}

constexpr Dd Sub(Dd a, Dd b) {
  return Add(a, Neg(b));
}

constexpr Dd AddD(Dd a, double b) {
  Dd s = TwoSum(a.hi, b);
  s.lo = s.lo + a.lo;
  return FastTwoSum(s.hi, s.lo);
}

constexpr Dd Mul(Dd a, Dd b) {
  Dd p = TwoProd(a.hi, b.hi);
  p.lo = p.lo + (a.hi * b.lo + a.lo * b.hi);
  return FastTwoSum(p.hi, p.lo);
}

constexpr Dd MulD(Dd a, double b) {
  Dd p = TwoProd(a.hi, b);
  p.lo = p.lo + a.lo * b;
  return FastTwoSum(p.hi, p.lo);
}

// Long division: three double quotients, each from the remainder of the one before.
constexpr Dd Div(Dd a, Dd b) {
  const double q1 = a.hi / b.hi;
  Dd r = Sub(a, MulD(b, q1));
  const double q2 = r.hi / b.hi;
  r = Sub(r, MulD(b, q2));
  const double q3 = r.hi / b.hi;
  return AddD(FastTwoSum(q1, q2), q3);
}

constexpr Dd FromD(double a) {
  return {a, 0.0};
}

// Rounds hi + lo to the nearest double, once.
constexpr double Round(Dd a) {
  return a.hi + a.lo;
}

// ---- Constants and tables, computed by the compiler from their series. ----

// 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...), for |s| <= 1/3; 2 atanh(s) = log((1 + s) / (1 - s)).
constexpr Dd SeriesTwoAtanh(Dd s) {
  const Dd s2 = Mul(s, s);
  Dd term = s;
  Dd sum = s;
  for (int n = 1; n < 60; ++n) {
    term = Mul(term, s2);
    sum = Add(sum, Div(term, FromD(2.0 * n + 1.0)));
  }
  return MulD(sum, 2.0);
}

// log 2 = 2 atanh(1/3).
constexpr Dd kLn2 = SeriesTwoAtanh(Div(FromD(1.0), FromD(3.0)));

// atan(x) = sum of 2^2n (n!)^2 / (2n+1)! * x^(2n+1) / (1+x^2)^(n+1) (Euler), for 0 <= x <= 1.
constexpr Dd SeriesAtan(Dd x) {
  const Dd x2 = Mul(x, x);
  const Dd onePlus = AddD(x2, 1.0);
  const Dd y = Div(x2, onePlus);
  Dd term = Div(x, onePlus);
  Dd sum = term;
  for (int n = 1; n < 200; ++n) {
    term = Div(MulD(Mul(term, y), 2.0 * n), FromD(2.0 * n + 1.0));
    sum = Add(sum, term);
  }
  return sum;
}

constexpr Dd kPiOver4 = SeriesAtan(FromD(1.0));
constexpr Dd kPiOver2 = MulD(kPiOver4, 2.0);
constexpr Dd kPi = MulD(kPiOver4, 4.0);

// pi/2 to about 160 bits for the cosine's argument reduction, as three doubles; the compiler
// checks the first two against the series above, which is good to about 2^-104.
constexpr double kPiOver2Parts[3] = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54,
                                     -0x1.f1976b7ed8fbcp-110};
static_assert(kPiOver2.hi == kPiOver2Parts[0]);
static_assert(kPiOver2.lo - kPiOver2Parts[1] < 0x1p-102 &&
              kPiOver2Parts[1] - kPiOver2.lo < 0x1p-102);

// exp(x) = sum of x^n / n!, for |x| < 1.
constexpr Dd SeriesExp(Dd x) {
  Dd term = FromD(1.0);
  Dd sum = term;
  for (int n = 1; n < 40; ++n) {
    term = Div(Mul(term, x), FromD(n));
    sum = Add(sum, term);
  }
  return sum;
}

// sin(x) and cos(x) by their series, for |x| < 1.
constexpr Dd SeriesSin(Dd x) {
  const Dd x2 = Mul(x, x);
  Dd term = x;
  Dd sum = x;
  for (int n = 1; n < 30; ++n) {
    term = Neg(Div(Mul(term, x2), FromD((2.0 * n) * (2.0 * n + 1.0))));
    sum = Add(sum, term);
  }
  return sum;
}

constexpr Dd SeriesCos(Dd x) {
  const Dd x2 = Mul(x, x);
  Dd term = FromD(1.0);
  Dd sum = term;
  for (int n = 1; n < 30; ++n) {
    term = Neg(Div(Mul(term, x2), FromD((2.0 * n - 1.0) * (2.0 * n))));
    sum = Add(sum, term);
  }
  return sum;
}

// log: m in [1, 2) is taken to m * r[i] = 1 + t with |t| <= 2^-8, where r[i] is the double
// nearest 1 / (1 + (i + 0.5) / 128) and i the top seven bits of m's fraction.
constexpr int kLogTableBits = 7;
constexpr int kLogTableSize = 1 << kLogTableBits;
struct LogEntry {
  double reciprocal;  // r[i]
  Dd logInverse;      // -log(r[i])
};
constexpr std::array<LogEntry, kLogTableSize> MakeLogTable() {
  std::array<LogEntry, kLogTableSize> table{};
  for (int i = 0; i < kLogTableSize; ++i) {
    const double centre = 1.0 + (i + 0.5) / kLogTableSize;
    const double r = 1.0 / centre;
    // -log(r) = log((1 + s) / (1 - s)) with s = (1 - r) / (1 + r).
    const Dd s = Div(TwoSum(1.0, -r), TwoSum(1.0, r));
    table[static_cast<std::size_t>(i)] = {r, SeriesTwoAtanh(s)};
  }
  return table;
}
constexpr std::array<LogEntry, kLogTableSize> kLogTable = MakeLogTable();

// exp: exp(j / 128) for j = -45..45 (index j + 45), beyond log(2) / 2 either way.
constexpr int kExpSteps = 128;
constexpr int kExpTableHalf = 45;
constexpr std::array<Dd, 2 * kExpTableHalf + 1> MakeExpTable() {
  std::array<Dd, 2 * kExpTableHalf + 1> table{};
  for (int j = -kExpTableHalf; j <= kExpTableHalf; ++j) {
    table[static_cast<std::size_t>(j + kExpTableHalf)] = SeriesExp(FromD(j / double{kExpSteps}));
  }
  return table;
}
constexpr std::array<Dd, 2 * kExpTableHalf + 1> kExpTable = MakeExpTable();

// sin and cos of j / 128 for j = 0..101 (up to just past pi / 4).
constexpr int kTrigSteps = 128;
constexpr int kTrigTableSize = 102;
struct SinCos {
  Dd sin;
  Dd cos;
};
constexpr std::array<SinCos, kTrigTableSize> MakeTrigTable() {
  std::array<SinCos, kTrigTableSize> table{};
  for (int j = 0; j < kTrigTableSize; ++j) {
    const Dd a = FromD(j / double{kTrigSteps});
    table[static_cast<std::size_t>(j)] = {SeriesSin(a), SeriesCos(a)};
  }
  return table;
}
constexpr std::array<SinCos, kTrigTableSize> kTrigTable = MakeTrigTable();

// atan(j / 16) for j = 0..16.
constexpr int kAtanSteps = 16;
constexpr std::array<Dd, kAtanSteps + 1> MakeAtanTable() {
  std::array<Dd, kAtanSteps + 1> table{};
  for (int j = 0; j <= kAtanSteps; ++j) {
    table[static_cast<std::size_t>(j)] = SeriesAtan(FromD(j / double{kAtanSteps}));
  }
  return table;
}
constexpr std::array<Dd, kAtanSteps + 1> kAtanTable = MakeAtanTable();

// 1 / n for the odd n of the atanh and atan series, and 1 / n! for exp, sin and cos.
constexpr std::array<Dd, 32> MakeReciprocals() {
  std::array<Dd, 32> table{};
  for (int n = 1; n < 32; ++n) {
    table[static_cast<std::size_t>(n)] = Div(FromD(1.0), FromD(n));
  }
  return table;
}
constexpr std::array<Dd, 32> kReciprocal = MakeReciprocals();

constexpr std::array<Dd, 20> MakeInverseFactorials() {
  std::array<Dd, 20> table{};
  double factorial = 1.0;  // exact up to 18!
  for (int n = 0; n < 20; ++n) {
    if (n > 0) {
      factorial = factorial * n;
    }
    table[static_cast<std::size_t>(n)] = Div(FromD(1.0), FromD(factorial));
  }
  return table;
}
constexpr std::array<Dd, 20> kInverseFactorial = MakeInverseFactorials();

// ---- Run-time evaluation. ----

std::uint64_t Bits(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

double FromBits(std::uint64_t bits) {
  double x = 0.0;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// 2^k as a double, for -1022 <= k <= 1023.
double PowerOfTwo(int k) {
  return FromBits(static_cast<std::uint64_t>(k + 1023) << 52);
}

// Nearest integer of x, ties away from zero; |x| well inside the int range.
int NearestInt(double x) {
  return static_cast<int>(x >= 0.0 ? x + 0.5 : x - 0.5);
}

// Square root: the rounded root, corrected once by Newton's step in double-double.
Dd SqrtDd(Dd a) {
  const double root = std::sqrt(a.hi);
  const Dd remainder = Sub(a, TwoProd(root, root));
  const double correction = remainder.hi / (2.0 * root);
  return FastTwoSum(root, correction);
}

// x = 2^exponent * m, m in [1, 2); m * r = 1 + t exactly for the table's r, |t| <= 2^-8,
// so log(x) = exponent log 2 - log(r) + log(1 + t).
struct LogReduction {
  int exponent;
  const LogEntry* entry;
  Dd t;
};

LogReduction ReduceForLog(double x) {
  int exponent = 0;
  std::uint64_t bits = Bits(x);
  if ((bits >> 52) == 0) {
    // Subnormal: scale into the normal range first.
    bits = Bits(x * 0x1p54);
    exponent = -54;
  }
  exponent += static_cast<int>(bits >> 52) - 1023;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const double m = FromBits(fraction | (std::uint64_t{1023} << 52));
  const LogEntry& entry = kLogTable[static_cast<std::size_t>(fraction >> (52 - kLogTableBits))];
  const Dd product = TwoProd(m, entry.reciprocal);
  return {exponent, &entry, TwoSum(product.hi - 1.0, product.lo)};
}

// log(x) for finite x > 0, absolute error about 2^-104.
Dd LogDd(double x) {
  const LogReduction reduced = ReduceForLog(x);
  const Dd t = reduced.t;
  // log(1 + t) = 2 atanh(s), s = t / (2 + t), |s| <= 2^-9: the series to s^15.
  const Dd s = Div(t, AddD(t, 2.0));
  const Dd s2 = Mul(s, s);
  Dd series = kReciprocal[15];
  for (int n = 13; n >= 3; n -= 2) {
    series = Add(kReciprocal[static_cast<std::size_t>(n)], Mul(s2, series));
  }
  const Dd log1p = MulD(Add(s, Mul(Mul(s, s2), series)), 2.0);

  return Add(Add(MulD(kLn2, reduced.exponent), reduced.entry->logInverse), log1p);
}

// exp(z), rounded once to double; for the overflow and underflow ranges the limits.
double ExpDd(Dd z) {
  if (z.hi != z.hi) {
    return z.hi;
  }
  if (z.hi > 709.8) {
    return std::numeric_limits<double>::infinity();
  }
  if (z.hi < -708.0) {
    // Results near and below the smallest normal double are outside what the stages need.
    return z.hi < -745.2 ? 0.0 : std::exp(Round(z));
  }
  // z = k log 2 + j / 32 + v, |v| <= 1/64 + a little.
  const int k = NearestInt(z.hi / kLn2.hi);
  const Dd r = Sub(z, MulD(kLn2, k));
  const int j = NearestInt(r.hi * kExpSteps);
  const Dd v = AddD(r, -j / double{kExpSteps});
  // exp(v) by its series to v^14, Horner's scheme.
  Dd series = kInverseFactorial[14];
  for (int n = 13; n >= 0; --n) {
    series = Add(kInverseFactorial[static_cast<std::size_t>(n)], Mul(v, series));
  }
  const Dd value = Mul(kExpTable[static_cast<std::size_t>(j + kExpTableHalf)], series);
  // Scaling by 2^k is exact in the normal range; 2^k itself may need two steps.
  const double rounded = Round(value);
  if (k > 1023) {
    return rounded * PowerOfTwo(1023) * PowerOfTwo(k - 1023);
  }
  if (k < -1022) {
    return rounded * PowerOfTwo(-1022) * PowerOfTwo(k + 1022);
  }
  return rounded * PowerOfTwo(k);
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
  Dd series = kReciprocal[23];
  for (int n = 21; n >= 3; n -= 2) {
    series = Sub(kReciprocal[static_cast<std::size_t>(n)], Mul(v2, series));
  }
  const Dd atanV = Sub(v, Mul(Mul(v, v2), series));
  const Dd value = Add(kAtanTable[static_cast<std::size_t>(j)], atanV);
  return reflected ? Sub(kPiOver2, value) : value;
}

// sin and cos of r, |r| <= pi/4 + a little, in double-double.
SinCos SinCosDd(Dd r) {
  const int j = NearestInt(r.hi * kTrigSteps);
  const Dd v = AddD(r, -j / double{kTrigSteps});
  const Dd v2 = Mul(v, v);
  // sin(v) = v (1 - v^2/3! + v^4/5! - ...), cos(v) = 1 - v^2/2! + v^4/4! - ..., to v^15 and v^16.
  Dd sinSeries = kInverseFactorial[15];
  for (int n = 13; n >= 1; n -= 2) {
    sinSeries = Sub(kInverseFactorial[static_cast<std::size_t>(n)], Mul(v2, sinSeries));
  }
  Dd cosSeries = kInverseFactorial[16];
  for (int n = 14; n >= 0; n -= 2) {
    cosSeries = Sub(kInverseFactorial[static_cast<std::size_t>(n)], Mul(v2, cosSeries));
  }
  const Dd sinV = Mul(v, sinSeries);
  const Dd cosV = cosSeries;
  const SinCos& a = kTrigTable[static_cast<std::size_t>(j < 0 ? -j : j)];
  const Dd sinA = j < 0 ? Neg(a.sin) : a.sin;
  // sin(a + v) = sin a cos v + cos a sin v; cos(a + v) = cos a cos v - sin a sin v.
  return {Add(Mul(sinA, cosV), Mul(a.cos, sinV)), Sub(Mul(a.cos, cosV), Mul(sinA, sinV))};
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

// ---- Fast paths: the same reductions, with the small tail of each series in plain double. ----
// Their error stays below about 2^-72 of the result; kFastBound is a bound with room to spare.
// When the result lies so close to a rounding boundary that the bound does not settle the
// rounding (about one call in a thousand), the accurate path above decides.

constexpr double kFastBound = 0x1p-64;

// True, with the rounded value, when every value within the bound of a rounds the same way.
bool Decided(Dd a, double& rounded) {
  const double margin = kFastBound * std::fabs(a.hi);
  const double up = a.hi + (a.lo + margin);
  const double down = a.hi + (a.lo - margin);
  if (up != down) {
    return false;
  }
  rounded = up;
  return true;
}

// a / b with two quotients: good to about 2^-100, enough for the fast paths.
Dd DivFast(Dd a, Dd b) {
  const double q1 = a.hi / b.hi;
  const Dd p = TwoProd(q1, b.hi);
  const double remainder = (((a.hi - p.hi) - p.lo) + a.lo) - q1 * b.lo;
  const double q2 = remainder / b.hi;
  return FastTwoSum(q1, q2);
}

// a squared, from the exact square of a.hi and the cross term.
Dd Square(Dd a) {
  Dd p = TwoProd(a.hi, a.hi);
  p.lo = p.lo + 2.0 * a.hi * a.lo;
  return FastTwoSum(p.hi, p.lo);
}

constexpr Dd kOneThird = Div(FromD(1.0), FromD(3.0));

// log(x), absolute error below about 2^-76.
Dd LogFast(double x) {
  const LogReduction reduced = ReduceForLog(x);
  const Dd t = reduced.t;

  // log(1 + t) = t - t^2/2 + t^3 (1/3 - t/4 + t^2/5 - ... - t^7/10), |t| <= 2^-8.
  const Dd t2 = Square(t);
  const Dd head = Add(t, Dd{-0.5 * t2.hi, -0.5 * t2.lo});
  const double h = t.hi;
  double q = -1.0 / 10.0;
  q = 1.0 / 9.0 + h * q;
  q = -1.0 / 8.0 + h * q;
  q = 1.0 / 7.0 + h * q;
  q = -1.0 / 6.0 + h * q;
  q = 1.0 / 5.0 + h * q;
  q = -1.0 / 4.0 + h * q;
  q = kOneThird.hi + h * q;
  const double tail = t2.hi * h * q;
  const Dd log1p = AddD(head, tail);
  return Add(Add(MulD(kLn2, reduced.exponent), reduced.entry->logInverse), log1p);
}

// exp(z) before its scaling by 2^k: value * 2^k, relative error below about 2^-76.
Dd ExpFast(Dd z, int& k) {
  k = NearestInt(z.hi / kLn2.hi);
  const Dd r = Sub(z, MulD(kLn2, k));
  const int j = NearestInt(r.hi * kExpSteps);
  const Dd v = AddD(r, -j / double{kExpSteps});
  // exp(v) = 1 + v + v^2/2 + v^3 (1/6 + v/24 + ... + v^5/8!), |v| <= 2^-8.
  const Dd v2 = Square(v);
  const Dd head = Add(AddD(v, 1.0), Dd{0.5 * v2.hi, 0.5 * v2.lo});
  const double h = v.hi;
  double q = 1.0 / 40320.0;
  q = 1.0 / 5040.0 + h * q;
  q = 1.0 / 720.0 + h * q;
  q = 1.0 / 120.0 + h * q;
  q = 1.0 / 24.0 + h * q;
  q = 1.0 / 6.0 + h * q;
  const double tail = v2.hi * h * q;
  return Mul(kExpTable[static_cast<std::size_t>(j + kExpTableHalf)], AddD(head, tail));
}

// atan(u), u >= 0, relative error below about 2^-76.
Dd AtanFast(Dd u) {
  bool reflected = false;
  if (u.hi > 1.0) {
    u = DivFast(FromD(1.0), u);
    reflected = true;
  }
  const int j = NearestInt(u.hi * kAtanSteps);
  const double c = j / double{kAtanSteps};
  const Dd v = DivFast(AddD(u, -c), AddD(MulD(u, c), 1.0));
  // atan(v) = v - v^3/3 + v^5 (1/5 - v^2/7 + ... + v^12/17), |v| <= 1/32.
  const Dd v2 = Square(v);
  const Dd head = Sub(v, Mul(Mul(v2, v), kOneThird));
  const double w = v2.hi;
  double q = 1.0 / 17.0;
  q = -1.0 / 15.0 + w * q;
  q = 1.0 / 13.0 + w * q;
  q = -1.0 / 11.0 + w * q;
  q = 1.0 / 9.0 + w * q;
  q = -1.0 / 7.0 + w * q;
  q = 1.0 / 5.0 + w * q;
  const double tail = w * w * v.hi * q;
  const Dd value = Add(kAtanTable[static_cast<std::size_t>(j)], AddD(head, tail));
  return reflected ? Sub(kPiOver2, value) : value;
}

// sin and cos of r, |r| <= pi/4 + a little, relative error below about 2^-72.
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
  const SinCos& a = kTrigTable[static_cast<std::size_t>(j < 0 ? -j : j)];
  const Dd sinA = j < 0 ? Neg(a.sin) : a.sin;
  return {Add(Mul(sinA, cosV), Mul(a.cos, sinV)), Sub(Mul(a.cos, cosV), Mul(sinA, sinV))};
}

}  // namespace

double Pow(double x, double y) {
  if (y == 0.0 || x == 1.0) {
    return 1.0;
  }
  if (x != x || y != y) {
    return x + y;
  }
  if (x == 0.0) {
    const bool negative = std::signbit(x) && IsOddInteger(y);
    const double magnitude = y > 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -magnitude : magnitude;
  }
  if (x < 0.0) {
    if (!IsInteger(y)) {
      return std::numeric_limits<double>::quiet_NaN();
    }
    const double magnitude = Pow(-x, y);
    return IsOddInteger(y) ? -magnitude : magnitude;
  }
  if (x == std::numeric_limits<double>::infinity()) {
    return y > 0.0 ? x : 0.0;
  }
  if (std::fabs(y) == std::numeric_limits<double>::infinity()) {
    if ((x < 1.0) == (y < 0.0)) {
      return std::numeric_limits<double>::infinity();
    }
    return 0.0;
  }
  const Dd exponent = MulD(LogFast(x), y);
  if (exponent.hi < 709.0 && exponent.hi > -708.0) {
    int k = 0;
    double rounded = 0.0;
    if (Decided(ExpFast(exponent, k), rounded)) {
      return rounded * PowerOfTwo(k);
    }
  }
  return ExpDd(MulD(LogDd(x), y));
}

double Acos(double x) {
  if (!(std::fabs(x) <= 1.0)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (x == 1.0) {
    return 0.0;
  }
  if (x == -1.0) {
    return Round(kPi);
  }
  // acos(x) = 2 atan(sqrt((1 - x) / (1 + x))); 1 - x and 1 + x are exact as double-doubles.
  const Dd oneMinus = TwoSum(1.0, -x);
  const Dd onePlus = TwoSum(1.0, x);
  double rounded = 0.0;
  if (Decided(MulD(AtanFast(SqrtDd(DivFast(oneMinus, onePlus))), 2.0), rounded)) {
    return rounded;
  }
  return Round(MulD(AtanDd(SqrtDd(Div(oneMinus, onePlus))), 2.0));
}

double Cos(double x) {
  if (!(std::fabs(x) < 0x1p20)) {
    // Outside what the stages need (and for infinity and NaN): the platform's cosine.
    return std::cos(x);
  }
  // x = k pi/2 + r, |r| <= pi/4: each k times a 26-bit piece of pi/2 is exact.
  const int k = NearestInt(x / kPiOver2.hi);
  Dd r = FromD(x);
  for (const double part : kPiOver2Parts) {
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
