// SPDX-License-Identifier: MIT
// The arc cosine over a block: Acos's fast path (acos_fast.h) across the block, the Taylor rows
// two lanes at a time, 2 asin(sqrt(z)) nearer +-1 one at a time, each argument with its own
// rounding test; what it leaves (+-1, arguments beyond them, NaN, unsettled roundings) goes
// through Acos. The fast path is the very code Acos runs, so a settled result is the same double.
#include <algorithm>
#include <cstddef>

#include "maths/acos_fast.h"
#include "maths/block_math.h"
#include "maths/double_double.h"
#include "maths/double_pair.h"
#include "maths/rounded_math.h"

namespace slidepack::rounded {
namespace {

constexpr std::size_t kChunk = 128;

// TaylorRow across a chunk, two lanes at a time, for the arguments that take a Taylor row (|x|
// up to 1 - 2^-8); the others through the one-lane AcosFast. settled[k] is false where Acos must
// decide.
void AcosChunk(const double* x, double* result, bool* settled, std::size_t n) {
  alignas(16) double offset[kChunk];
  const double* rows[kChunk];
  bool taylor[kChunk];
  const std::size_t lanes = (n + 1) & ~std::size_t{1};
  for (std::size_t k = 0; k < lanes; ++k) {
    // Beyond n, and where no Taylor row applies, row 0 at offset 0 keeps the lane harmless.
    double d = 0.0;
    const double* row = AcosTaylorRow(k < n ? x[k] : 0.0, d);
    taylor[k] = row != nullptr;
    rows[k] = taylor[k] ? row : tables::kAcosTaylor[0];
    offset[k] = taylor[k] ? d : 0.0;
  }
  for (std::size_t k = 0; k < lanes; k += 2) {
    const Bracket<Pair> bracket =
        AcosBracket<Pair>(TaylorRow<Pair>(PairRows{rows[k], rows[k + 1]}, At(offset + k)));
    result[k] = bracket.up[0];
    settled[k] = taylor[k] && bracket.up[0] == bracket.down[0];
    if (k + 1 < n) {
      result[k + 1] = bracket.up[1];
      settled[k + 1] = taylor[k + 1] && bracket.up[1] == bracket.down[1];
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (!taylor[k]) [[unlikely]] {
      settled[k] = AcosFast(x[k], result[k]);
    }
  }
}

}  // namespace

void AcosBlock(const double* x, double* result, std::size_t count) {
  for (std::size_t start = 0; start < count; start += kChunk) {
    const std::size_t n = std::min(kChunk, count - start);
    bool settled[kChunk];
    AcosChunk(x + start, result + start, settled, n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!settled[i]) [[unlikely]] {
        result[start + i] = Acos(x[start + i]);
      }
    }
  }
}

}  // namespace slidepack::rounded
