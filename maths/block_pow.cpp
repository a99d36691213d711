// SPDX-License-Identifier: MIT
// The power over a block: the fast paths of the stages' two exponents (pow_fast.h), x^(1/3) from
// the table-driven cube root and x^3 from the exact product x * x * x, run across the block two
// lanes at a time, each with its own rounding test; what they leave goes through Pow. They are
// the very functions Pow runs, so a settled result is the same double.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "maths/block_math.h"
#include "maths/double_double.h"
#include "maths/double_pair.h"
#include "maths/pow_fast.h"
#include "maths/rounded_math.h"
#include "maths/tables/cbrt_table.h"
#include "maths/tables/constants.h"
#include "maths/tables/log_table.h"

namespace slidepack::rounded {
namespace {

constexpr double kCubeRootExponent = 0x1.5555555555555p-2;  // the double nearest 1/3
constexpr int kLogTableBits = 7;
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 52) - 1;
// Arguments per pass: enough to keep the processor busy, small enough for the stack.
constexpr std::size_t kChunk = 128;

int BiasedExponent(double x) {
  return static_cast<int>((Bits(x) >> 52) & 0x7ff);
}

// x^(1/3) across a chunk, for the arguments that are positive and normal: Pow's table-driven
// cube root (pow_fast.h, where its error is derived), the integer work and the table reads lane
// by lane into arrays, then the floating-point work two lanes at a time. settled[k] is false
// where Pow must decide.
// For the binary exponents e of -64..64 (the arguments 2^-64 to 2^65, which hold every one the
// stages give): e = 3 q + i, 0 <= i < 3, as the scale 2^q and the first row 128 i of the cube
// root table. Arguments beyond go through Pow.
constexpr int kScaledExponents = 64;
struct ExponentThirds {
  double scale;
  int firstRow;
};
constexpr std::array<ExponentThirds, 2 * kScaledExponents + 1> kExponentThirds = [] {
  std::array<ExponentThirds, 2 * kScaledExponents + 1> thirds{};
  for (int e = -kScaledExponents; e <= kScaledExponents; ++e) {
    const int shifted = e + 3 * 342;
    const int q = shifted / 3 - 342;
    const int i = shifted - 3 * (shifted / 3);
    double scale = 1.0;  // 2^q, exactly: |q| <= 22
    for (int k = 0; k < q; ++k) {
      scale *= 2.0;
    }
    for (int k = 0; k > q; --k) {
      scale *= 0.5;
    }
    thirds[static_cast<std::size_t>(e + kScaledExponents)] = {scale, 128 * i};
  }
  return thirds;
}();

// The table values that the cube root multiplies exactly, each with its split (Veltkamp's, as
// TwoProd takes it), made once when the module loads: r of the log table as {r, hi, lo}, and
// the cube root table's rows as {hi, hi's high part, hi's low part, lo}.
struct LogRow {
  double r[3];
  double logInverse;
};
struct CbrtRow {
  double hi[3];
  double lo;
};
const std::array<LogRow, 128> kLogRows = [] {
  std::array<LogRow, 128> rows;  // every row is set below: no zeroing (and no memset) first
  for (std::size_t j = 0; j < rows.size(); ++j) {
    const Dd split = Split(tables::kLogTable[j][0]);
    rows[j] = {{tables::kLogTable[j][0], split.hi, split.lo}, tables::kLogTable[j][1]};
  }
  return rows;
}();
const std::array<CbrtRow, 3 * 128> kCbrtRows = [] {
  std::array<CbrtRow, 3 * 128> rows;  // every row is set below
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Dd split = Split(tables::kCbrtTable[k][0]);
    rows[k] = {{tables::kCbrtTable[k][0], split.hi, split.lo}, tables::kCbrtTable[k][1]};
  }
  return rows;
}();

void CubeRootChunk(const double* x, double* result, bool* settled, std::size_t n) {
  alignas(16) double argument[kChunk];
  alignas(16) double scale[kChunk];
  const LogRow* logRows[kChunk];
  const CbrtRow* rows[kChunk];
  bool covered[kChunk];
  const std::size_t lanes = (n + 1) & ~std::size_t{1};
  for (std::size_t k = 0; k < lanes; ++k) {
    // Beyond n, and where the fast path does not apply, a stand-in of 1 keeps the lane harmless.
    const double value = k < n ? x[k] : 1.0;
    const int e = BiasedExponent(value) - 1023;
    covered[k] = value > 0.0 && e >= -kScaledExponents && e <= kScaledExponents;
    argument[k] = covered[k] ? value : 1.0;
    const std::uint64_t bits = Bits(argument[k]);
    const ExponentThirds& thirds = kExponentThirds[static_cast<std::size_t>(
        (static_cast<int>(bits >> 52) - 1023) + kScaledExponents)];
    scale[k] = thirds.scale;
    const int j = static_cast<int>((bits & kFractionMask) >> (52 - kLogTableBits));
    logRows[k] = &kLogRows[static_cast<std::size_t>(j)];
    rows[k] = &kCbrtRows[static_cast<std::size_t>(thirds.firstRow + j)];
  }
  const PairBits fractionMask{static_cast<std::int64_t>(kFractionMask),
                              static_cast<std::int64_t>(kFractionMask)};
  const PairBits oneBits{std::int64_t{1023} << 52, std::int64_t{1023} << 52};
  const PairBits integerBits{0x4338000000000000LL, 0x4338000000000000LL};  // 1.5 * 2^52
  for (std::size_t k = 0; k < lanes; k += 2) {
    PairBits bits;
    std::memcpy(&bits, argument + k, sizeof bits);
    // m = the significand in [1, 2) and the exponent as a double, both exactly.
    const PairBits mBits = (bits & fractionMask) | oneBits;
    const PairBits biasedBits = (bits >> 52) | integerBits;
    Pair m;
    Pair biased;
    std::memcpy(&m, &mBits, sizeof m);
    std::memcpy(&biased, &biasedBits, sizeof biased);
    const Pair exponent = (biased - 0x1.8p52) - 1023.0;
    const LogRow& logFirst = *logRows[k];
    const LogRow& logSecond = *logRows[k + 1];
    const CbrtRow& first = *rows[k];
    const CbrtRow& second = *rows[k + 1];
    const CubeRootRow<Pair> row{
        Load(logFirst.r[0], logSecond.r[0]),
        {Load(logFirst.r[1], logSecond.r[1]), Load(logFirst.r[2], logSecond.r[2])},
        Load(logFirst.logInverse, logSecond.logInverse),
        Load(first.hi[0], second.hi[0]),
        {Load(first.hi[1], second.hi[1]), Load(first.hi[2], second.hi[2])},
        Load(first.lo, second.lo)};
    const Bracket<Pair> bracket = CubeRootOf<Pair>(m, exponent, row);
    const Pair scaled = bracket.up * At(scale + k);
    result[k] = scaled[0];
    settled[k] = covered[k] && bracket.up[0] == bracket.down[0];
    if (k + 1 < n) {
      result[k + 1] = scaled[1];
      settled[k + 1] = covered[k + 1] && bracket.up[1] == bracket.down[1];
    }
  }
}

// x^3 across a chunk, for the arguments within 2^+-250 of 1: Pow's fast path two lanes at a
// time. settled[k] is false where Pow must decide.
void CubeChunk(const double* x, double* result, bool* settled, std::size_t n) {
  alignas(16) double v[kChunk];
  bool covered[kChunk];
  const std::size_t lanes = (n + 1) & ~std::size_t{1};
  for (std::size_t k = 0; k < lanes; ++k) {
    const double value = k < n ? x[k] : 1.0;
    const int biased = BiasedExponent(value);
    covered[k] = biased >= 1023 - 250 && biased <= 1023 + 250;
    v[k] = covered[k] ? value : 1.0;
  }
  for (std::size_t k = 0; k < lanes; k += 2) {
    const Bracket<Pair> bracket = CubeOf<Pair>(At(v + k));
    result[k] = bracket.up[0];
    settled[k] = covered[k] && bracket.up[0] == bracket.down[0];
    if (k + 1 < n) {
      result[k + 1] = bracket.up[1];
      settled[k + 1] = covered[k + 1] && bracket.up[1] == bracket.down[1];
    }
  }
}

// The chunk function across the block, then Pow for every argument it did not settle.
template <void (*Chunk)(const double*, double*, bool*, std::size_t)>
void Across(const double* x, double y, double* result, std::size_t count) {
  for (std::size_t start = 0; start < count; start += kChunk) {
    const std::size_t n = std::min(kChunk, count - start);
    bool settled[kChunk];
    Chunk(x + start, result + start, settled, n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!settled[i]) [[unlikely]] {
        result[start + i] = Pow(x[start + i], y);
      }
    }
  }
}

}  // namespace

void PowBlock(const double* x, double y, double* result, std::size_t count) {
  if (y == kCubeRootExponent) {
    Across<CubeRootChunk>(x, y, result, count);
  } else if (y == 3.0) {
    Across<CubeChunk>(x, y, result, count);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      result[i] = Pow(x[i], y);
    }
  }
}

}  // namespace slidepack::rounded
