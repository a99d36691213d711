// SPDX-License-Identifier: MIT
#pragma once

// Two doubles in one vector register, for the block forms of the rounded maths: SSE2 on x86
// (64- and 32-bit), NEON on ARM64, and plain doubles where the target has no such register. Each
// operation is the IEEE double operation on both lanes, without a fused multiply-add, so that
// every lane gets the bits of the scalar code it mirrors (see double_double.h).
#include <cstdint>
#include <cstring>

namespace slidepack::rounded {

using Pair = double __attribute__((vector_size(16)));
using PairBits = std::int64_t __attribute__((vector_size(16)));

struct DdPair {
  Pair hi;
  Pair lo;
};

[[gnu::always_inline]] inline Pair Both(double value) {
  return Pair{value, value};
}

[[gnu::always_inline]] inline Pair Load(double first, double second) {
  return Pair{first, second};
}

[[gnu::always_inline]] inline Pair AbsPair(Pair a) {
  PairBits bits;
  std::memcpy(&bits, &a, sizeof bits);
  bits &= PairBits{0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  Pair result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}

// a + b = s + e exactly, lane by lane.
[[gnu::always_inline]] inline DdPair TwoSumPair(Pair a, Pair b) {
  const Pair s = a + b;
  const Pair bPart = s - a;
  const Pair aPart = s - bPart;
  const Pair e = (a - aPart) + (b - bPart);
  return {s, e};
}

// a + b = s + e exactly, for |a| >= |b| or a == 0 in each lane.
[[gnu::always_inline]] inline DdPair FastTwoSumPair(Pair a, Pair b) {
  const Pair s = a + b;
  const Pair e = b - (s - a);
  return {s, e};
}

// a * b = p + e exactly (Dekker, with Veltkamp's split), lane by lane.
[[gnu::always_inline]] inline DdPair TwoProdPair(Pair a, Pair b) {
  const Pair p = a * b;
  const Pair splitter = Both(134217729.0);  // 2^27 + 1
  const Pair ca = splitter * a;
  const Pair aHi = ca - (ca - a);
  const Pair aLo = a - aHi;
  const Pair cb = splitter * b;
  const Pair bHi = cb - (cb - b);
  const Pair bLo = b - bHi;
  const Pair e = ((aHi * bHi - p) + aHi * bLo + aLo * bHi) + aLo * bLo;
  return {p, e};
}

// a * b = p + e exactly as TwoProdPair gives it, with b's split (bHi + bLo, Veltkamp's) known.
[[gnu::always_inline]] inline DdPair TwoProdSplitPair(Pair a, Pair b, Pair bHi, Pair bLo) {
  const Pair p = a * b;
  const Pair ca = Both(134217729.0) * a;
  const Pair aHi = ca - (ca - a);
  const Pair aLo = a - aHi;
  const Pair e = ((aHi * bHi - p) + aHi * bLo + aLo * bHi) + aLo * bLo;
  return {p, e};
}

// The same with a's split known instead.
[[gnu::always_inline]] inline DdPair TwoProdSplitFirstPair(Pair a, Pair aHi, Pair aLo, Pair b) {
  const Pair p = a * b;
  const Pair cb = Both(134217729.0) * b;
  const Pair bHi = cb - (cb - b);
  const Pair bLo = b - bHi;
  const Pair e = ((aHi * bHi - p) + aHi * bLo + aLo * bHi) + aLo * bLo;
  return {p, e};
}

// Two neighbouring array entries as a pair, and back.
[[gnu::always_inline]] inline Pair At(const double* array) {
  Pair pair;
  std::memcpy(&pair, array, sizeof pair);
  return pair;
}

[[gnu::always_inline]] inline void Store(double* array, Pair pair) {
  std::memcpy(array, &pair, sizeof pair);
}

// Lane by lane, a where the comparison that gave mask holds, else b: a choice of bits, no
// arithmetic.
template <class Mask>
[[gnu::always_inline]] inline Pair Select(Mask mask, Pair a, Pair b) {
  static_assert(sizeof(Mask) == sizeof(PairBits));
  PairBits chosen;
  PairBits aBits;
  PairBits bBits;
  std::memcpy(&chosen, &mask, sizeof chosen);
  std::memcpy(&aBits, &a, sizeof aBits);
  std::memcpy(&bBits, &b, sizeof bBits);
  const PairBits bits = (aBits & chosen) | (bBits & ~chosen);
  Pair result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}

}  // namespace slidepack::rounded
