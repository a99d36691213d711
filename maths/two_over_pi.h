// SPDX-License-Identifier: MIT
#pragma once

// |x| 2/pi as an integer product (Payne and Hanek), for the cosine's accurate reduction and its
// last step: the words of 2/pi that only add multiples of 4 are left out.
#include <cstdint>

#include "maths/tables/two_over_pi_table.h"

namespace slidepack::rounded {

// The first word of 2/pi that |x| = m 2^e (m < 2^53) needs: those before it, times |x|, are
// multiples of 4.
inline int FirstTwoOverPiWord(int e) {
  return e >= 34 ? (e - 34) / 32 + 1 : 0;
}

// product[0 .. words + 1] (least significant limb first) = m times the `words` words of 2/pi
// from FirstTwoOverPiWord(e) on, which must lie within the table's 48; returns the position of
// the binary point: |x| 2/pi = product 2^-point modulo 4.
inline int TimesTwoOverPi(std::uint64_t m, int e, int words, std::uint32_t* product) {
  const int first = FirstTwoOverPiWord(e);
  const std::uint64_t mLimbs[2] = {m & 0xffffffffU, m >> 32};
  for (int i = 0; i < words + 2; ++i) {
    product[i] = 0;
  }
  for (int i = 0; i < words; ++i) {
    const std::uint64_t word = tables::kTwoOverPiWords[first + words - 1 - i];
    std::uint64_t carry = 0;
    for (int j = 0; j < 2; ++j) {
      const std::uint64_t t = word * mLimbs[j] + product[i + j] + carry;
      product[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    product[i + 2] = static_cast<std::uint32_t>(carry);
  }
  return 32 * (first + words) - e;
}

}  // namespace slidepack::rounded
