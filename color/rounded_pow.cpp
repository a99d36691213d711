// SPDX-License-Identifier: MIT
// Correctly rounded power: exp(y log x) in double-double, rounded once at the end; first on a fast
// path good to about 2^-72, and when that cannot settle the rounding, on an accurate path good to
// about 2^-100.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "color/double_double.h"
#include "color/math_tables/constants.h"
#include "color/math_tables/exp_table.h"
#include "color/math_tables/log_table.h"
#include "color/math_tables/series_coefficients.h"
#include "color/rounded_math.h"

namespace slidepack::rounded {
namespace {

constexpr int kLogTableBits = 7;
constexpr int kExpSteps = 128;
constexpr int kExpTableHalf = 45;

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

// x = 2^exponent * m, m in [1, 2); m * r = 1 + t exactly for the table's r, |t| <= 2^-8,
// so log(x) = exponent log 2 - log(r) + log(1 + t).
struct LogReduction {
  int exponent;
  Dd logInverse;  // -log(r)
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
  const double(&row)[3] = tables::kLogTable[fraction >> (52 - kLogTableBits)];
  const Dd product = TwoProd(m, row[0]);
  return {exponent, Dd{row[1], row[2]}, TwoSum(product.hi - 1.0, product.lo)};
}

// log(x) for finite x > 0, absolute error about 2^-104.
Dd LogDd(double x) {
  const LogReduction reduced = ReduceForLog(x);
  const Dd t = reduced.t;
  // log(1 + t) = 2 atanh(s), s = t / (2 + t), |s| <= 2^-9: the series to s^15.
  const Dd s = Div(t, AddD(t, 2.0));
  const Dd s2 = Mul(s, s);
  Dd series = Reciprocal(15);
  for (int n = 13; n >= 3; n -= 2) {
    series = Add(Reciprocal(n), Mul(s2, series));
  }
  const Dd log1p = MulD(Add(s, Mul(Mul(s, s2), series)), 2.0);

  return Add(Add(MulD(Ln2(), reduced.exponent), reduced.logInverse), log1p);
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
  // z = k log 2 + j / 128 + v, |v| <= 1/256 + a little.
  const int k = NearestInt(z.hi / Ln2().hi);
  const Dd r = Sub(z, MulD(Ln2(), k));
  const int j = NearestInt(r.hi * kExpSteps);
  const Dd v = AddD(r, -j / double{kExpSteps});
  // exp(v) by its series to v^14, Horner's scheme.
  Dd series = InverseFactorial(14);
  for (int n = 13; n >= 0; --n) {
    series = Add(InverseFactorial(n), Mul(v, series));
  }
  const Dd value = Mul(ExpOfStep(j), series);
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

// ---- Fast path: the same reductions, with the small tail of each series in plain double. ----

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
  q = tables::kOneThird[0] + h * q;
  const double tail = t2.hi * h * q;
  const Dd log1p = AddD(head, tail);
  return Add(Add(MulD(Ln2(), reduced.exponent), reduced.logInverse), log1p);
}

// exp(z) before its scaling by 2^k: value * 2^k, relative error below about 2^-76.
Dd ExpFast(Dd z, int& k) {
  k = NearestInt(z.hi / Ln2().hi);
  const Dd r = Sub(z, MulD(Ln2(), k));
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
  return Mul(ExpOfStep(j), AddD(head, tail));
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

}  // namespace slidepack::rounded
