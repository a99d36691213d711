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

// x^(1/3) across a chunk, for the arguments that are positive and normal: Pow's table-driven
// cube root (pow_fast.h, where its error is derived), two lanes at a time. settled[k] is false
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

// Two arguments from x[k] on, the second a stand-in of 1 beyond n.
[[gnu::always_inline]] inline Pair Arguments(const double* x, std::size_t k, std::size_t n) {
  return k + 1 < n ? At(x + k) : Load(x[k], 1.0);
}

// The results of a pair of lanes and whether each is settled (covered and its bracket closed),
// the second lane only within n. Returns whether both are settled.
[[gnu::always_inline]] inline bool Settle(Pair value, const Bracket<Pair>& bracket, Pair covered,
                                          double* result, bool* settled, std::size_t k,
                                          std::size_t n) {
  PairBits closed;
  std::memcpy(&closed, &covered, sizeof closed);
  const PairBits same = bracket.up == bracket.down;
  closed &= same;
  settled[k] = closed[0] != 0;
  if (k + 1 < n) {
    Store(result + k, value);
    settled[k + 1] = closed[1] != 0;
    return (closed[0] & closed[1]) != 0;
  }
  result[k] = value[0];
  return closed[0] != 0;
}

// Positive normal arguments 2^-64 <= x < 2^65, in each lane as an all-ones or all-zeros mask:
// the comparisons are false for zero, negative, subnormal, infinite and NaN arguments alike.
[[gnu::always_inline]] inline Pair CoveredForCubeRoot(Pair value) {
  const PairBits covered = (value >= Both(0x1p-64)) & (value < Both(0x1p65));
  Pair mask;
  std::memcpy(&mask, &covered, sizeof mask);
  return mask;
}

// One pass, two lanes at a time: the coverage as comparisons across the pair, the table rows from
// each lane's exponent and leading fraction bits, then the bracket. A lane that is not covered
// runs on its own argument and whatever it gives is left to Pow. Returns whether every argument
// was settled.
bool CubeRootChunk(const double* x, double* result, bool* settled, std::size_t n) {
  const PairBits fractionMask{static_cast<std::int64_t>(kFractionMask),
                              static_cast<std::int64_t>(kFractionMask)};
  const PairBits oneBits{std::int64_t{1023} << 52, std::int64_t{1023} << 52};
  const PairBits integerBits{0x4338000000000000LL, 0x4338000000000000LL};  // 1.5 * 2^52
  bool all = true;
  for (std::size_t k = 0; k < n; k += 2) {
    const Pair value = Arguments(x, k, n);
    const Pair covered = CoveredForCubeRoot(value);
    PairBits bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The exponent table's row for each lane's exponent, held to the table for the arguments it
    // does not cover, whose lanes are left unsettled; and the leading fraction bits as the log
    // table's row.
    const auto thirdsOf = [](std::int64_t laneBits) -> const ExponentThirds& {
      // The biased exponent with the sign bit above it: 0..4095.
      const auto biased = static_cast<std::size_t>(static_cast<std::uint64_t>(laneBits) >> 52);
      const std::size_t row = biased - (1023 - kScaledExponents);  // wraps below the table
      return kExponentThirds[std::min<std::size_t>(row, 2 * kScaledExponents)];
    };
    const auto rowOf = [](std::int64_t laneBits) {
      return static_cast<std::size_t>((laneBits & kFractionMask) >> (52 - kLogTableBits));
    };
    const ExponentThirds& thirdsFirst = thirdsOf(bits[0]);
    const ExponentThirds& thirdsSecond = thirdsOf(bits[1]);
    const std::size_t jFirst = rowOf(bits[0]);
    const std::size_t jSecond = rowOf(bits[1]);
    const LogRow& logFirst = kLogRows[jFirst];
    const LogRow& logSecond = kLogRows[jSecond];
    const CbrtRow& first = kCbrtRows[static_cast<std::size_t>(thirdsFirst.firstRow) + jFirst];
    const CbrtRow& second = kCbrtRows[static_cast<std::size_t>(thirdsSecond.firstRow) + jSecond];
    // m = the significand in [1, 2) and the exponent as a double, both exactly.
    const PairBits mBits = (bits & fractionMask) | oneBits;
    const PairBits biasedBits = (bits >> 52) | integerBits;
    Pair m;
    Pair biased;
    std::memcpy(&m, &mBits, sizeof m);
    std::memcpy(&biased, &biasedBits, sizeof biased);
    const Pair exponent = (biased - 0x1.8p52) - 1023.0;
    const CubeRootRow<Pair> row{
        Load(logFirst.r[0], logSecond.r[0]),
        {Load(logFirst.r[1], logSecond.r[1]), Load(logFirst.r[2], logSecond.r[2])},
        Load(logFirst.logInverse, logSecond.logInverse),
        Load(first.hi[0], second.hi[0]),
        {Load(first.hi[1], second.hi[1]), Load(first.hi[2], second.hi[2])},
        Load(first.lo, second.lo)};
    const Bracket<Pair> bracket = CubeRootOf<Pair>(m, exponent, row);
    const Pair scale = Load(thirdsFirst.scale, thirdsSecond.scale);
    all &= Settle(bracket.up * scale, bracket, covered, result, settled, k, n);
  }
  return all;
}

// Arguments within 2^+-250 of 1 (2^-250 <= |x| < 2^251), as masks; false for NaN.
[[gnu::always_inline]] inline Pair CoveredForCube(Pair value) {
  const Pair magnitude = Abs(value);
  const PairBits covered = (magnitude >= Both(0x1p-250)) & (magnitude < Both(0x1p251));
  Pair mask;
  std::memcpy(&mask, &covered, sizeof mask);
  return mask;
}

// x^3 across a chunk, for the arguments within 2^+-250 of 1: Pow's fast path two lanes at a
// time, in one pass. settled[k] is false where Pow must decide; returns whether none is.
bool CubeChunk(const double* x, double* result, bool* settled, std::size_t n) {
  bool all = true;
  for (std::size_t k = 0; k < n; k += 2) {
    const Pair value = Arguments(x, k, n);
    const Pair covered = CoveredForCube(value);
    const Bracket<Pair> bracket = CubeOf<Pair>(value);
    all &= Settle(bracket.up, bracket, covered, result, settled, k, n);
  }
  return all;
}

// The chunk function across the block, then Pow for every argument it did not settle.
template <bool (*Chunk)(const double*, double*, bool*, std::size_t)>
void Across(const double* x, double y, double* result, std::size_t count) {
  for (std::size_t start = 0; start < count; start += kChunk) {
    const std::size_t n = std::min(kChunk, count - start);
    bool settled[kChunk];
    if (Chunk(x + start, result + start, settled, n)) {
      continue;  // the usual case: nothing left for Pow
    }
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
