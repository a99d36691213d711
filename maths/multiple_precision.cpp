// SPDX-License-Identifier: MIT
// Fixed-point arithmetic in 32-bit limbs (the product of two limbs and a carry fits 64 bits on
// every target), and the few functions that the last steps of the rounded maths evaluate with it.
#include "maths/multiple_precision.h"

#include "maths/double_double.h"

namespace slidepack::rounded::precise {
namespace {

int FractionLimbs(const Fixed& a) {
  return a.size - 2;
}

bool Bit(const Fixed& a, int index) {
  return index >= 0 && index < 32 * a.size && ((a.limb[index / 32] >> (index % 32)) & 1) != 0;
}

// The index of the highest set bit of |a|, -1 for zero.
int TopBit(const Fixed& a) {
  for (int i = a.size - 1; i >= 0; --i) {
    if (a.limb[i] != 0) {
      int b = 31;
      while (((a.limb[i] >> b) & 1) == 0) {
        --b;
      }
      return 32 * i + b;
    }
  }
  return -1;
}

// Whether any bit of |a| below bit `index` is set.
bool AnyBitBelow(const Fixed& a, int index) {
  if (index <= 0) {
    return false;
  }
  const int whole = index / 32 < a.size ? index / 32 : a.size;
  for (int i = 0; i < whole; ++i) {
    if (a.limb[i] != 0) {
      return true;
    }
  }
  const int rest = index % 32;
  return whole < a.size && rest != 0 && (a.limb[whole] & ((std::uint32_t{1} << rest) - 1)) != 0;
}

Fixed AddMagnitudes(const Fixed& a, const Fixed& b) {
  Fixed r = Zero(a.size);
  std::uint64_t carry = 0;
  for (int i = 0; i < a.size; ++i) {
    const std::uint64_t t = std::uint64_t{a.limb[i]} + b.limb[i] + carry;
    r.limb[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  return r;
}

// |a| - |b| for |a| >= |b|.
Fixed SubtractMagnitudes(const Fixed& a, const Fixed& b) {
  Fixed r = Zero(a.size);
  std::uint64_t borrow = 0;
  for (int i = 0; i < a.size; ++i) {
    const std::uint64_t t = std::uint64_t{a.limb[i]} - b.limb[i] - borrow;
    r.limb[i] = static_cast<std::uint32_t>(t);
    borrow = (t >> 32) != 0 ? 1 : 0;
  }
  return r;
}

Fixed WithSign(Fixed a, bool negative) {
  a.negative = negative && !IsZero(a);
  return a;
}

// atan(1 / k) = sum over j of (-1)^j / ((2j + 1) k^(2j + 1)).
Fixed AtanOfInverse(std::uint32_t k, int wide) {
  Fixed power = DivideSmall(Unit(0, wide), k);
  Fixed sum = power;
  for (std::uint32_t j = 1; !IsZero(power); ++j) {
    power = DivideSmall(power, k * k);
    const Fixed term = DivideSmall(power, 2 * j + 1);
    sum = (j & 1) != 0 ? Subtract(sum, term) : Add(sum, term);
  }
  return sum;
}

// x * 2^k, exact whenever the result is representable (also as a subnormal) and otherwise rounded
// once; -1100 <= k <= 2100.
double Scale(double x, int k) {
  if (k > 1023) {
    x = x * rounded::PowerOfTwo(1023);
    k -= 1023;
    return x * rounded::PowerOfTwo(k > 1023 ? 1023 : k);
  }
  if (k < -1022) {
    x = x * rounded::PowerOfTwo(-1022);
    k += 1022;
    return x * rounded::PowerOfTwo(k < -1022 ? -1022 : k);
  }
  return x * rounded::PowerOfTwo(k);
}

}  // namespace

Fixed Zero(int size) {
  Fixed r{};
  r.size = size;
  r.negative = false;
  return r;
}

Fixed Unit(int e, int size) {
  Fixed r = Zero(size);
  const int index = FractionBits(size) + e;
  r.limb[index / 32] = std::uint32_t{1} << (index % 32);
  return r;
}

Fixed FromScaled(std::uint64_t m, int e, bool negative, int size) {
  Fixed r = Zero(size);
  r.limb[size - 2] = static_cast<std::uint32_t>(m);
  r.limb[size - 1] = static_cast<std::uint32_t>(m >> 32);
  return WithSign(Shift(r, e), negative);
}

Fixed FromDouble(double d, int size) {
  const std::uint64_t bits = Bits(d);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  return FromScaled(m, e, (bits >> 63) != 0, size);
}

double ToDouble(const Fixed& a) {
  const int top = TopBit(a);
  if (top < 0) {
    return 0.0;
  }
  std::uint64_t kept = 0;
  for (int i = top; i > top - 53; --i) {
    kept = (kept << 1) | (Bit(a, i) ? 1 : 0);
  }
  double value = ExactDouble(kept);
  int exponent = top - 52 - FractionBits(a.size);
  while (exponent < -1000) {
    value = value * 0x1p-500;
    exponent += 500;
  }
  value = value * rounded::PowerOfTwo(exponent);
  return a.negative ? -value : value;
}

Fixed Resize(const Fixed& a, int size) {
  Fixed r = Zero(size);
  // Align the binary points: the two integer limbs stay the top two.
  const int shift = FractionLimbs(a) - (size - 2);
  for (int i = 0; i < size; ++i) {
    const int from = i + shift;
    if (from >= 0 && from < a.size) {
      r.limb[i] = a.limb[from];
    }
  }
  return WithSign(r, a.negative);
}

bool IsZero(const Fixed& a) {
  for (int i = 0; i < a.size; ++i) {
    if (a.limb[i] != 0) {
      return false;
    }
  }
  return true;
}

int CompareMagnitude(const Fixed& a, const Fixed& b) {
  for (int i = a.size - 1; i >= 0; --i) {
    if (a.limb[i] != b.limb[i]) {
      return a.limb[i] < b.limb[i] ? -1 : 1;
    }
  }
  return 0;
}

Fixed Negate(Fixed a) {
  return WithSign(a, !a.negative);
}

Fixed Add(const Fixed& a, const Fixed& b) {
  if (a.negative == b.negative) {
    return WithSign(AddMagnitudes(a, b), a.negative);
  }
  if (CompareMagnitude(a, b) >= 0) {
    return WithSign(SubtractMagnitudes(a, b), a.negative);
  }
  return WithSign(SubtractMagnitudes(b, a), b.negative);
}

Fixed Subtract(const Fixed& a, const Fixed& b) {
  return Add(a, Negate(b));
}

Fixed Multiply(const Fixed& a, const Fixed& b) {
  std::uint32_t product[2 * (kMaxLimbs + 1)] = {};
  const int n = a.size;
  for (int i = 0; i < n; ++i) {
    if (a.limb[i] == 0) {
      continue;
    }
    std::uint64_t carry = 0;
    for (int j = 0; j < n; ++j) {
      const std::uint64_t t = std::uint64_t{a.limb[i]} * b.limb[j] + product[i + j] + carry;
      product[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    product[i + n] = static_cast<std::uint32_t>(carry);
  }
  Fixed r = Zero(n);
  for (int i = 0; i < n; ++i) {
    r.limb[i] = product[i + n - 2];
  }
  return WithSign(r, a.negative != b.negative);
}

Fixed MultiplySmall(const Fixed& a, std::uint32_t k) {
  Fixed r = Zero(a.size);
  std::uint64_t carry = 0;
  for (int i = 0; i < a.size; ++i) {
    const std::uint64_t t = std::uint64_t{a.limb[i]} * k + carry;
    r.limb[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  return WithSign(r, a.negative);
}

Fixed MultiplyInteger(const Fixed& a, std::uint64_t k) {
  const Fixed low = MultiplySmall(a, static_cast<std::uint32_t>(k));
  const Fixed high = MultiplySmall(a, static_cast<std::uint32_t>(k >> 32));
  return Add(low, Shift(high, 32));
}

Fixed DivideSmall(const Fixed& a, std::uint32_t k) {
  Fixed r = Zero(a.size);
  std::uint64_t remainder = 0;
  for (int i = a.size - 1; i >= 0; --i) {
    const std::uint64_t t = (remainder << 32) | a.limb[i];
    r.limb[i] = static_cast<std::uint32_t>(t / k);
    remainder = t % k;
  }
  return WithSign(r, a.negative);
}

Fixed Shift(const Fixed& a, int bits) {
  Fixed r = Zero(a.size);
  const int limbs = bits >= 0 ? bits / 32 : -((-bits + 31) / 32);
  const int rest = bits - 32 * limbs;  // 0..31: a shift by limbs, then left by rest
  for (int i = 0; i < a.size; ++i) {
    const int from = i - limbs;
    const std::uint64_t here = from >= 0 && from < a.size ? a.limb[from] : 0;
    const std::uint64_t below = from - 1 >= 0 && from - 1 < a.size ? a.limb[from - 1] : 0;
    r.limb[i] = static_cast<std::uint32_t>((here << rest) | (rest != 0 ? below >> (32 - rest) : 0));
  }
  return WithSign(r, a.negative);
}

Fixed Reciprocal(const Fixed& d) {
  // Newton's iteration r + r (1 - d r) from the double reciprocal, each step doubling the bits.
  Fixed r = FromDouble(1.0 / ToDouble(d), d.size);
  const Fixed one = Unit(0, d.size);
  for (int bits = 50; bits < FractionBits(d.size) + 60; bits = 2 * bits - 4) {
    r = Add(r, Multiply(r, Subtract(one, Multiply(d, r))));
  }
  return r;
}

Fixed Ln2(int size) {
  // 2 atanh(1/3) = 2 sum over j of 1 / ((2j + 1) 3^(2j + 1)).
  const int wide = size + 1;
  Fixed power = DivideSmall(Unit(0, wide), 3);
  Fixed sum = power;
  for (std::uint32_t j = 1; !IsZero(power); ++j) {
    power = DivideSmall(power, 9);
    sum = Add(sum, DivideSmall(power, 2 * j + 1));
  }
  return Resize(Shift(sum, 1), size);
}

Fixed PiOver2(int size) {
  // Machin: pi / 4 = 4 atan(1/5) - atan(1/239).
  const Fixed fifth = AtanOfInverse(5, size + 1);  // a limb wider, then truncated
  const Fixed other = AtanOfInverse(239, size + 1);
  return Resize(Subtract(Shift(fifth, 3), Shift(other, 1)), size);
}

Fixed Exp(const Fixed& r) {
  Fixed term = Unit(0, r.size);
  Fixed sum = term;
  for (std::uint32_t n = 1; !IsZero(term); ++n) {
    term = DivideSmall(Multiply(term, r), n);
    sum = Add(sum, term);
  }
  return sum;
}

Fixed Log(const Fixed& m) {
  const Fixed one = Unit(0, m.size);
  const Fixed s = Multiply(Subtract(m, one), Reciprocal(Add(m, one)));
  const Fixed s2 = Multiply(s, s);
  Fixed power = s;
  Fixed sum = s;
  for (std::uint32_t j = 1; !IsZero(power); ++j) {
    power = Multiply(power, s2);
    sum = Add(sum, DivideSmall(power, 2 * j + 1));
  }
  return Shift(sum, 1);
}

void CosSin(const Fixed& t, Fixed& cosine, Fixed& sine) {
  const Fixed magnitude = WithSign(t, false);
  Fixed term = Unit(0, t.size);
  cosine = term;
  sine = Zero(t.size);
  for (std::uint32_t n = 1; !IsZero(term); ++n) {
    term = DivideSmall(Multiply(term, magnitude), n);
    switch (n % 4) {
      case 1:
        sine = Add(sine, term);
        break;
      case 2:
        cosine = Subtract(cosine, term);
        break;
      case 3:
        sine = Subtract(sine, term);
        break;
      default:
        cosine = Add(cosine, term);
        break;
    }
  }
  sine = WithSign(sine, t.negative != sine.negative);
}

double RoundToDouble(const Fixed& a, int k) {
  const int top = TopBit(a);
  if (top < 0) {
    return a.negative ? -0.0 : 0.0;
  }
  const int fraction = FractionBits(a.size);
  // The lowest kept bit: 53 bits down from the top, or the bit worth 2^-1074.
  int low = top - 52;
  if (low - fraction + k < -1074) {
    low = fraction - 1074 - k;
  }
  std::uint64_t kept = 0;
  for (int i = top; i >= low && i >= 0; --i) {
    kept = (kept << 1) | (Bit(a, i) ? 1 : 0);
  }
  if (low < 0) {
    kept <<= -low;  // all of a's bits kept: exact
  } else if (Bit(a, low - 1) && (AnyBitBelow(a, low - 1) || (kept & 1) != 0)) {
    ++kept;  // above halfway, or halfway and odd
  }
  const double magnitude = Scale(ExactDouble(kept), low - fraction + k);
  return a.negative ? -magnitude : magnitude;
}

bool RoundsAlike(const Fixed& a, int errorExponent, int k, double& result) {
  const Fixed error = Unit(errorExponent, a.size);
  // Taken as bits at once: on 32-bit x86 the first result, returned in an x87 register, is then
  // stored as a double straight away rather than kept in extended form across the second call.
  const std::uint64_t down = Bits(RoundToDouble(Subtract(a, error), k));
  const double up = RoundToDouble(Add(a, error), k);
  if (down != Bits(up)) {
    return false;
  }
  result = up;
  return true;
}

}  // namespace slidepack::rounded::precise
