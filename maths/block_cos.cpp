// SPDX-License-Identifier: MIT
// The cosine over a block: Cos's fast paths (cos_fast.h) across the block, below 9/4 two lanes at
// a time, up to 8 one at a time, each argument with its own rounding test; what they leave (8 and
// beyond, infinities, NaN, unsettled roundings) goes through Cos. The fast paths are the very
// functions Cos runs, so a settled result is the same double.
#include <algorithm>
#include <cstddef>

#include "maths/block_math.h"
#include "maths/cos_fast.h"
#include "maths/double_double.h"
#include "maths/double_pair.h"
#include "maths/rounded_math.h"

namespace slidepack::rounded {
namespace {

constexpr std::size_t kChunk = 128;

// CosBelowNineQuarters across a chunk, two lanes at a time; the arguments of 9/4 and beyond
// through the one-lane CosFast. settled[k] is false where Cos must decide.
void CosChunk(const double* x, double* result, bool* settled, std::size_t n) {
  alignas(16) double a[kChunk];
  const double* rows[kChunk];
  bool below[kChunk];
  const std::size_t lanes = (n + 1) & ~std::size_t{1};
  for (std::size_t k = 0; k < lanes; ++k) {
    const double magnitude = k < n ? Abs(x[k]) : 0.0;
    below[k] = magnitude < 2.25;
    a[k] = below[k] ? magnitude : 0.0;  // a stand-in of 0 keeps the other lanes harmless
    rows[k] = CosTaylorRow(a[k]);
  }
  for (std::size_t k = 0; k < lanes; k += 2) {
    const Bracket<Pair> bracket =
        CosBelowNineQuarters<Pair>(At(a + k), PairRows{rows[k], rows[k + 1]});
    result[k] = bracket.up[0];
    settled[k] = below[k] && bracket.up[0] == bracket.down[0];
    if (k + 1 < n) {
      result[k + 1] = bracket.up[1];
      settled[k + 1] = below[k + 1] && bracket.up[1] == bracket.down[1];
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (!below[k]) [[unlikely]] {
      settled[k] = CosFast(x[k], result[k]);
    }
  }
}

}  // namespace

void CosBlock(const double* x, double* result, std::size_t count) {
  for (std::size_t start = 0; start < count; start += kChunk) {
    const std::size_t n = std::min(kChunk, count - start);
    bool settled[kChunk];
    CosChunk(x + start, result + start, settled, n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!settled[i]) [[unlikely]] {
        result[start + i] = Cos(x[start + i]);
      }
    }
  }
}

}  // namespace slidepack::rounded
