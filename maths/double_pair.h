// SPDX-License-Identifier: MIT
#pragma once

// Two doubles in one vector register, for the block forms of the rounded maths: SSE2 on x86
// (64- and 32-bit), NEON on ARM64, and plain doubles where the target has no such register. Each
// operation is the IEEE double operation on both lanes, without a fused multiply-add, so that
// every lane gets the bits of the one-lane code: the fast paths of the rounded maths are written
// once over the lane type (double or Pair) and compiled for both (see double_double.h).
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "maths/double_double.h"

namespace slidepack::rounded {

using Pair = double __attribute__((vector_size(16)));
using PairBits = std::int64_t __attribute__((vector_size(16)));

// hi + lo in each lane; TwoSum, FastTwoSum, Split and TwoProd of double_double.h take pairs too.
using DdPair = DdOf<Pair>;

[[gnu::always_inline]] inline Pair Both(double value) {
  return Pair{value, value};
}

[[gnu::always_inline]] inline Pair Load(double first, double second) {
  return Pair{first, second};
}

// value in every lane of L, a double or a Pair.
template <class L>
[[gnu::always_inline]] inline L Splat(double value) {
  if constexpr (std::is_same_v<L, Pair>) {
    return Both(value);
  } else {
    return value;
  }
}

// |a| lane by lane, by clearing the sign bits; Abs(double) is std::fabs, which does the same.
[[gnu::always_inline]] inline Pair Abs(Pair a) {
  PairBits bits;
  std::memcpy(&bits, &a, sizeof bits);
  bits &= PairBits{0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  Pair result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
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

// Column c of two table rows, one per lane, as rows[c]: to the fast paths, what a plain row
// (const double*) is to one lane.
struct PairRows {
  const double* first;
  const double* second;
  [[gnu::always_inline]] Pair operator[](int c) const { return Load(first[c], second[c]); }
};

// One lane: a where the comparison holds, else b; so that a step written over the lane type
// chooses the same way for a double and for a Pair.
[[gnu::always_inline]] inline double Select(bool mask, double a, double b) {
  return mask ? a : b;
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
