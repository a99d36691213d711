// SPDX-License-Identifier: MIT
// Checks the rounded power, arc cosine and cosine against MPFR, result for result: each must be
// MPFR's value rounded to nearest (ties to even, with gradual underflow), and C's special values
// (which MPFR follows) wherever C defines one.
//  1. Every argument that the white point and saturation stages can give them, over all
//     16,777,216 input colours (every Nth red level with --stride N); the arc cosine's and
//     cosine's arguments repeat a great deal and are checked once each.
//  2. The special values and the hard cases of the functions' contract (see rounded_math.h).
//  3. Random arguments over the whole contract, in families that aim at its hard parts.
// Runs on every core (or --threads N). Prints what it checked and every mismatch; fails on any.
// Usage: slidepack_rounded_math_mpfr [--stride N] [--threads N] [--random N]
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "color/white_point_table.h"
#include "maths/rounded_math.h"

namespace {

namespace rounded = slidepack::rounded;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kThird = 0x1.5555555555555p-2;  // the stages' cube-root exponent

enum class Function { kPow, kAcos, kCos };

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

// MPFR's result rounded to a double as IEEE arithmetic rounds: nearest, ties to even, with
// subnormals. One per thread: MPFR's exponent range is per thread.
class Reference {
 public:
  Reference() {
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_inits2(53, x_, y_, r_, static_cast<mpfr_ptr>(nullptr));
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  ~Reference() {
    mpfr_clears(x_, y_, r_, static_cast<mpfr_ptr>(nullptr));
    // MPFR keeps caches per thread (constants, powers): freed before the thread ends.
    mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
  }

  double operator()(Function f, double x, double y) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    mpfr_set_d(y_, y, MPFR_RNDN);
    mpfr_clear_flags();
    int inexact = 0;
    switch (f) {
      case Function::kPow:
        inexact = mpfr_pow(r_, x_, y_, MPFR_RNDN);
        break;
      case Function::kAcos:
        inexact = mpfr_acos(r_, x_, MPFR_RNDN);
        break;
      case Function::kCos:
        inexact = mpfr_cos(r_, x_, MPFR_RNDN);
        break;
    }
    inexact = mpfr_check_range(r_, inexact, MPFR_RNDN);
    mpfr_subnormalize(r_, inexact, MPFR_RNDN);
    return mpfr_get_d(r_, MPFR_RNDN);
  }

 private:
  mpfr_t x_;
  mpfr_t y_;
  mpfr_t r_;
};

double Evaluate(Function f, double x, double y) {
  switch (f) {
    case Function::kPow:
      return rounded::Pow(x, y);
    case Function::kAcos:
      return rounded::Acos(x);
    case Function::kCos:
      return rounded::Cos(x);
  }
  return kNaN;
}

bool Same(double a, double b) {
  return Bits(a) == Bits(b) || (a != a && b != b);
}

std::string Call(Function f, double x, double y) {
  char text[128];
  switch (f) {
    case Function::kPow:
      std::snprintf(text, sizeof text, "pow(%a, %a)", x, y);
      break;
    case Function::kAcos:
      std::snprintf(text, sizeof text, "acos(%a)", x);
      break;
    case Function::kCos:
      std::snprintf(text, sizeof text, "cos(%a)", x);
      break;
  }
  return text;
}

// Counts per family; prints the first mismatches of each.
class Family {
 public:
  explicit Family(std::string name) : name_(std::move(name)) {}

  void Check(Reference& reference, Function f, double x, double y = 0.0) {
    const double expected = reference(f, x, y);
    const double got = Evaluate(f, x, y);
    checked_.fetch_add(1, std::memory_order_relaxed);
    if (!Same(expected, got)) {
      if (mismatches_.fetch_add(1, std::memory_order_relaxed) < 10) {
        const std::lock_guard<std::mutex> lock(printing_);
        std::printf("MISMATCH %-24s %s = %a, MPFR %a\n", name_.c_str(), Call(f, x, y).c_str(), got,
                    expected);
      }
    }
  }

  void Report(const char* unit) const {
    std::printf("%-24s %11lld %s checked, %lld mismatches\n", name_.c_str(),
                static_cast<long long>(checked_.load()), unit,
                static_cast<long long>(mismatches_.load()));
  }

  long long mismatches() const { return mismatches_.load(); }

 private:
  std::string name_;
  std::atomic<long long> checked_{0};
  std::atomic<long long> mismatches_{0};
  static std::mutex printing_;
};

std::mutex Family::printing_;

// Runs work(index) for index = 0..count-1 on `threads` threads, each with its own reference.
void Parallel(int threads, long long count,
              const std::function<void(Reference&, long long)>& work) {
  std::atomic<long long> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      Reference reference;
      for (long long i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
        work(reference, i);
      }
    });
  }
  for (std::thread& thread : pool) {
    thread.join();
  }
}

// ---- 1. The stages' arguments. ----

double RowTimes(const std::array<double, 3>& row, double first, double second, double third) {
  double sum = row[0] * first;
  sum = sum + row[1] * second;
  sum = sum + row[2] * third;
  return sum;
}

struct StageFamilies {
  Family cubeRootX{"stage pow(X/Xn, 1/3)"};
  Family cubeRootY{"stage pow(Y, 1/3)"};
  Family cubeRootZ{"stage pow(Z/Zn, 1/3)"};
  Family cubeX{"stage pow(fX', 3)"};
  Family cubeZ{"stage pow(fZ', 3)"};
  Family hue{"stage acos(hue)"};
  Family cosine{"stage cos(h), cos(60-h)"};
};

// The white point stage's powers of one colour (its steps 1 to 7), checked at once; the
// saturation stage's arc cosine and cosine arguments (its steps 5 and 11), collected.
void StageColour(Reference& reference, StageFamilies& families, int red, int green, int blue,
                 std::vector<double>& acosArguments, std::vector<double>& cosArguments) {
  using namespace slidepack;
  const double r = red / kChannelScale;
  const double g = green / kChannelScale;
  const double b = blue / kChannelScale;
  const double x = RowTimes(kRgbToXyz[0], r, g, b);
  const double y = RowTimes(kRgbToXyz[1], r, g, b);
  const double z = RowTimes(kRgbToXyz[2], r, g, b);
  families.cubeRootX.Check(reference, Function::kPow, x / kReferenceWhiteX, kCubeRootExponent);
  families.cubeRootY.Check(reference, Function::kPow, y, kCubeRootExponent);
  families.cubeRootZ.Check(reference, Function::kPow, z / kReferenceWhiteZ, kCubeRootExponent);
  const double fX = rounded::Pow(x / kReferenceWhiteX, kCubeRootExponent);
  const double fY = rounded::Pow(y, kCubeRootExponent);
  const double fZ = rounded::Pow(z / kReferenceWhiteZ, kCubeRootExponent);
  const double aStar = (fX - fY) * kAStarFactor;
  const double bStar = (fY - fZ) * kBStarFactor;
  const double fL = y > kLightnessThreshold ? fY : kLinearSlope * y + kLinearOffset;
  const double fXPrime = aStar / kAStarFactor + fL;
  const double fZPrime = fL - bStar / kBStarFactor;
  if (fXPrime > kInverseThreshold) {
    families.cubeX.Check(reference, Function::kPow, fXPrime, kCubeExponent);
  }
  if (fZPrime > kInverseThreshold) {
    families.cubeZ.Check(reference, Function::kPow, fZPrime, kCubeExponent);
  }

  const int d = (red - green) * (red - green) + (red - blue) * (green - blue);
  const double root = std::sqrt(static_cast<double>(d));
  double hue = 0.0;
  if (root != 0.0) {
    const double cosine = static_cast<double>(2 * red - green - blue) * 0.5 / root;
    acosArguments.push_back(cosine);
    hue = rounded::Acos(cosine) * 57.3;
  }
  if (blue > green) {
    hue = 360.0 - hue;
  }
  double h = hue;
  if (hue > 240.0) {
    h = hue - 240.0;
  } else if (hue > 120.0) {
    h = hue - 120.0;
  }
  cosArguments.push_back(h / 57.3);
  cosArguments.push_back((60.0 - h) / 57.3);
}

void SortUnique(std::vector<double>& values) {
  std::sort(values.begin(), values.end(), [](double a, double b) { return Bits(a) < Bits(b); });
  values.erase(std::unique(values.begin(), values.end(),
                           [](double a, double b) { return Bits(a) == Bits(b); }),
               values.end());
}

long long CheckStages(int stride, int threads) {
  StageFamilies families;
  std::vector<double> acosArguments;
  std::vector<double> cosArguments;
  std::mutex merging;
  const long long levels = (255 + stride) / stride;
  Parallel(threads, levels, [&](Reference& reference, long long level) {
    const int red = static_cast<int>(level) * stride;
    std::vector<double> acosHere;
    std::vector<double> cosHere;
    for (int green = 0; green < 256; ++green) {
      for (int blue = 0; blue < 256; ++blue) {
        StageColour(reference, families, red, green, blue, acosHere, cosHere);
      }
    }
    SortUnique(acosHere);
    SortUnique(cosHere);
    const std::lock_guard<std::mutex> lock(merging);
    acosArguments.insert(acosArguments.end(), acosHere.begin(), acosHere.end());
    cosArguments.insert(cosArguments.end(), cosHere.begin(), cosHere.end());
  });
  SortUnique(acosArguments);
  SortUnique(cosArguments);
  Parallel(threads, static_cast<long long>(acosArguments.size()),
           [&](Reference& reference, long long i) {
             families.hue.Check(reference, Function::kAcos,
                                acosArguments[static_cast<std::size_t>(i)]);
           });
  Parallel(
      threads, static_cast<long long>(cosArguments.size()), [&](Reference& reference, long long i) {
        families.cosine.Check(reference, Function::kCos, cosArguments[static_cast<std::size_t>(i)]);
      });
  std::printf("Stage arguments, red levels 0..255 step %d:\n", stride);
  for (const Family* family : {&families.cubeRootX, &families.cubeRootY, &families.cubeRootZ,
                               &families.cubeX, &families.cubeZ}) {
    family->Report("calls");
  }
  families.hue.Report("distinct");
  families.cosine.Report("distinct");
  long long mismatches = 0;
  for (const Family* family : {&families.cubeRootX, &families.cubeRootY, &families.cubeRootZ,
                               &families.cubeX, &families.cubeZ, &families.hue, &families.cosine}) {
    mismatches += family->mismatches();
  }
  return mismatches;
}

// ---- 2. Special values and hard cases. ----

struct Case {
  Function function;
  double x;
  double y;
};

// Each is checked against MPFR; the comments say what C or the exact value demands.
const Case kCases[] = {
    // pow: C's special values.
    {Function::kPow, kNaN, 0.0},           // 1 for any x
    {Function::kPow, 1.0, kNaN},           // 1 for any y
    {Function::kPow, -1.0, kInf},          // 1
    {Function::kPow, -1.0, -kInf},         // 1
    {Function::kPow, 0.5, kInf},           // +0
    {Function::kPow, 0.5, -kInf},          // +inf
    {Function::kPow, 2.0, kInf},           // +inf
    {Function::kPow, -2.0, -kInf},         // +0
    {Function::kPow, 0.0, -3.0},           // +inf
    {Function::kPow, -0.0, -3.0},          // -inf
    {Function::kPow, -0.0, -0.5},          // +inf
    {Function::kPow, -0.0, 3.0},           // -0
    {Function::kPow, -0.0, 0.5},           // +0
    {Function::kPow, -kInf, 0.5},          // +inf, not NaN
    {Function::kPow, -kInf, -0.5},         // +0, not NaN
    {Function::kPow, -kInf, 3.0},          // -inf
    {Function::kPow, -kInf, -3.0},         // -0
    {Function::kPow, -kInf, 2.0},          // +inf
    {Function::kPow, kInf, -0.5},          // +0
    {Function::kPow, -8.0, kThird},        // NaN: negative x, non-integer y
    {Function::kPow, -2.0, 3.0},           // -8
    {Function::kPow, -2.0, 0x1p53},        // +inf: even
    {Function::kPow, -0.5, 0x1p53 + 2.0},  // +0
    {Function::kPow, kNaN, 1.0},           // NaN
    // pow: exact results and ties, which no error bound settles.
    {Function::kPow, 0x1.96e78p-1, 3.0},
    {Function::kPow, 0x1.6c03744p-1, 2.0},
    {Function::kPow, 0x1.0000001p+0, 3.0},
    {Function::kPow, 0x1.8p+0, 4.0},
    {Function::kPow, 0x1.000001p+0, 7.0},
    {Function::kPow, 0x1.2p+0, 0.5},
    {Function::kPow, 0x1.fffffffffffffp-1, 0.5},
    {Function::kPow, 0x1.44p+0, 1.5},
    {Function::kPow, 0x1.0000002p+0, 2.5},
    {Function::kPow, 0x1p-537, 2.0},    // 2^-1074
    {Function::kPow, 0x1p-538, 2.0},    // 2^-1076: rounds to 0
    {Function::kPow, 0x1.8p-538, 2.0},  // 2.25 2^-1076, above half the smallest
    {Function::kPow, 2.0, -1075.0},     // a tie with 0: +0
    {Function::kPow, 0x1.8p-358, 3.0},  // subnormal cube
    // pow: near and below the smallest normal, x near 1 with large |y|, overflow.
    {Function::kPow, 0x1.0000000000001p+0, 0x1p+53},
    {Function::kPow, 0x1.fffffffffffffp-1, 0x1p+53},
    {Function::kPow, 0x1.0000000000001p+0, -0x1.8p+60},
    {Function::kPow, 0x1.fffffffffffffp-1, 0x1.5p+62},
    {Function::kPow, 0.5, 1021.5},
    {Function::kPow, 0.5, 1073.25},
    {Function::kPow, 0x1.3p-1, 0x1.0ff2p+11},
    {Function::kPow, 2.0, 0x1.fffffffffffffp+1023},
    {Function::kPow, 2.0, -0x1.fffffffffffffp+1023},
    {Function::kPow, 0x1.fffffffffffffp+1023, 0x1.0000000000001p+0},
    {Function::kPow, 0x1.fffffffffffffp+1023, 0.5},
    {Function::kPow, 0x1p-1074, kThird},
    {Function::kPow, 0x1p-1074, 3.0},
    {Function::kPow, 0x1p-1074, 0x1p-80},
    {Function::kPow, 10.0, 308.25},
    // acos: the ends, tiny arguments, arguments next to +-1 and +-1/2.
    {Function::kAcos, 1.0, 0.0},
    {Function::kAcos, -1.0, 0.0},
    {Function::kAcos, 0.0, 0.0},
    {Function::kAcos, -0.0, 0.0},
    {Function::kAcos, 0x1p-1074, 0.0},
    {Function::kAcos, 0x1.fffffffffffffp-1, 0.0},
    {Function::kAcos, -0x1.fffffffffffffp-1, 0.0},
    {Function::kAcos, 0.5, 0.0},
    {Function::kAcos, 0x1.fffffffffffffp-2, 0.0},
    {Function::kAcos, -0.5, 0.0},
    {Function::kAcos, 0x1.0000000000001p+0, 0.0},  // NaN
    {Function::kAcos, kInf, 0.0},                  // NaN
    {Function::kAcos, kNaN, 0.0},                  // NaN
    // cos: near-midpoint results of small and large arguments, multiples of pi/2, specials.
    {Function::kCos, 0x1.37b1311fb4936p-22, 0.0},
    {Function::kCos, 0x1p-27, 0.0},
    {Function::kCos, 0x1.6a09e667f3bccp-27, 0.0},
    {Function::kCos, 0x1.921fb54442d18p+0, 0.0},
    {Function::kCos, 0x1.921fb54442d18p+1, 0.0},
    {Function::kCos, 0x1.2d97c7f3321d2p+2, 0.0},
    {Function::kCos, 0x1p+20, 0.0},
    {Function::kCos, 0x1.0000000000001p+20, 0.0},
    {Function::kCos, 0x1p+1023, 0.0},
    {Function::kCos, 0x1.fffffffffffffp+1023, 0.0},
    {Function::kCos, 0x1.6ac5b262ca1ffp+849, 0.0},  // near a multiple of pi/2
    {Function::kCos, 1e22, 0.0},
    {Function::kCos, -0.0, 0.0},
    {Function::kCos, kInf, 0.0},  // NaN
    {Function::kCos, kNaN, 0.0},  // NaN
};

long long CheckCases() {
  Reference reference;
  Family pow("special and hard pow");
  Family acos("special and hard acos");
  Family cos("special and hard cos");
  for (const Case& c : kCases) {
    Family& family = c.function == Function::kPow    ? pow
                     : c.function == Function::kAcos ? acos
                                                     : cos;
    family.Check(reference, c.function, c.x, c.y);
  }
  std::printf("Special values and hard cases:\n");
  pow.Report("cases");
  acos.Report("cases");
  cos.Report("cases");
  return pow.mismatches() + acos.mismatches() + cos.mismatches();
}

// ---- 3. Random arguments. ----

// splitmix64: the same arguments on every run and platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1), 53 random bits.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1p-53; }
  // A double of random sign, exponent in [low, high] and random mantissa bits.
  double Spread(int low, int high, bool negative = false) {
    const int exponent =
        low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
    const double m = 1.0 + Unit();
    const double value = std::ldexp(m, exponent);
    return negative && (Next() & 1) != 0 ? -value : value;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

struct RandomFamily {
  const char* name;
  Function function;
  // Fills x and y from the family's generator.
  void (*make)(Random&, double&, double&);
};

const RandomFamily kRandomFamilies[] = {
    {"pow(x, 1/3) any x > 0", Function::kPow,
     [](Random& g, double& x, double& y) {
       x = g.Below(8) == 0 ? FromBits(g.Next() % (std::uint64_t{1} << 52)) : g.Spread(-1022, 1023);
       y = kThird;
     }},
    {"pow(x, 3) any x", Function::kPow,
     [](Random& g, double& x, double& y) {
       x = g.Below(8) == 0 ? FromBits(g.Next() % (std::uint64_t{1} << 52))
                           : g.Spread(-1074, 1023, true);
       y = 3.0;
     }},
    {"pow, stage-like x, y", Function::kPow,
     [](Random& g, double& x, double& y) {
       x = 2.0 * g.Unit();
       y = g.Below(2) == 0 ? kThird : 3.0;
     }},
    {"pow(x, y), x < 4, |y| < 16", Function::kPow,
     [](Random& g, double& x, double& y) {
       x = 4.0 * g.Unit();
       y = 32.0 * g.Unit() - 16.0;
     }},
    {"pow, x near 1, large |y|", Function::kPow,
     [](Random& g, double& x, double& y) {
       const double k = static_cast<double>(1 + g.Below(1 << 20));
       x = g.Below(2) == 0 ? 1.0 + k * 0x1p-52 : 1.0 - k * 0x1p-53;
       y = g.Spread(40, 62, true);
     }},
    {"pow, results near 2^-1022", Function::kPow,
     [](Random& g, double& x, double& y) {
       x = 0.25 + 0.75 * g.Unit();
       y = (1000.0 + 80.0 * g.Unit()) / -std::log2(x);
     }},
    {"pow, results near overflow", Function::kPow,
     [](Random& g, double& x, double& y) {
       x = 1.5 + 100.0 * g.Unit();
       y = (1023.0 + 1.5 * g.Unit()) / std::log2(x);
     }},
    {"pow, exact and halfway", Function::kPow,
     [](Random& g, double& x, double& y) {
       // x = m 2^e with m odd and short, y a small integer: m^y has at most 54 bits.
       const int n = 2 + g.Below(6);
       const int bits = 1 + g.Below(54 / n);
       const double m = static_cast<double>((g.Next() % (std::uint64_t{1} << bits)) | 1);
       x = std::ldexp(m, g.Below(60) - 30 - bits);
       y = static_cast<double>(n);
       if (g.Below(4) == 0) {
         // A perfect square or fourth power with a half or quarter exponent.
         const int f = 1 + g.Below(2);
         x = std::pow(x, static_cast<double>(1 << f));
         y = static_cast<double>(n) / (1 << f);
       }
     }},
    {"pow, any bits", Function::kPow,
     [](Random& g, double& x, double& y) {
       x = FromBits(g.Next());
       y = g.Below(2) == 0 ? FromBits(g.Next()) : g.Spread(-8, 8, true);
     }},
    {"acos in [-1, 1]", Function::kAcos,
     [](Random& g, double& x, double& y) {
       x = 2.0 * g.Unit() - 1.0;
       y = 0.0;
     }},
    {"acos near +-1, 0, 1/2, 3/4", Function::kAcos,
     [](Random& g, double& x, double& y) {
       const double small = g.Spread(-60, -2);
       const int where = g.Below(4);
       // 3/4 from both sides: there the tables in |x| end and those in 1 - |x| begin.
       x = where == 0   ? 1.0 - small
           : where == 1 ? small * 0.25
           : where == 2 ? 0.5 + small * 0.0625
                        : 0.75 + (g.Below(2) == 0 ? small : -small) * 0.0625;
       x = g.Below(2) == 0 ? -x : x;
       y = 0.0;
     }},
    {"acos, any bits", Function::kAcos,
     [](Random& g, double& x, double& y) {
       x = FromBits(g.Next());
       if (g.Below(2) == 0) {
         x = std::fmod(x, 1.0);
       }
       y = 0.0;
     }},
    {"cos, |x| < 8", Function::kCos,
     [](Random& g, double& x, double& y) {
       x = 16.0 * g.Unit() - 8.0;
       y = 0.0;
     }},
    {"cos, small x", Function::kCos,
     [](Random& g, double& x, double& y) {
       x = g.Spread(-40, -6, true);
       y = 0.0;
     }},
    {"cos, large x", Function::kCos,
     [](Random& g, double& x, double& y) {
       x = g.Spread(3, 1023, true);
       y = 0.0;
     }},
    {"cos, near k pi/2", Function::kCos,
     [](Random& g, double& x, double& y) {
       const double k = static_cast<double>(1 + g.Below(1 << 22));
       x = k * 0x1.921fb54442d18p+0;
       x = FromBits(Bits(x) + static_cast<std::uint64_t>(g.Below(5)) - 2);
       y = 0.0;
     }},
    {"cos, any bits", Function::kCos,
     [](Random& g, double& x, double& y) {
       x = FromBits(g.Next());
       y = 0.0;
     }},
};

long long CheckRandom(long long perFamily, int threads) {
  std::printf("Random arguments:\n");
  long long mismatches = 0;
  std::uint64_t seed = 1;
  for (const RandomFamily& random : kRandomFamilies) {
    Family family(random.name);
    const std::uint64_t familySeed = seed++ * 0x100000001b3ULL;
    constexpr long long kChunk = 4096;
    Parallel(threads, (perFamily + kChunk - 1) / kChunk,
             [&](Reference& reference, long long chunk) {
               // A seed of its own per chunk, mixed so that no two chunks share a stretch of
               // numbers.
               Random g(Random(familySeed ^ (static_cast<std::uint64_t>(chunk) << 32)).Next());
               const long long end = std::min(perFamily, (chunk + 1) * kChunk);
               for (long long i = chunk * kChunk; i < end; ++i) {
                 double x = 0.0;
                 double y = 0.0;
                 random.make(g, x, y);
                 family.Check(reference, random.function, x, y);
               }
             });
    family.Report("arguments");
    mismatches += family.mismatches();
  }
  return mismatches;
}

int Usage() {
  std::fprintf(stderr,
               "usage: slidepack_rounded_math_mpfr [--stride N] [--threads N] [--random N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int stride = 1;
  int threads = static_cast<int>(std::thread::hardware_concurrency());
  long long random = 200000;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--stride") == 0 && hasValue) {
      stride = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--threads") == 0 && hasValue) {
      threads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--random") == 0 && hasValue) {
      random = std::atoll(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (stride < 1 || stride > 256 || threads < 1 || random < 0) {
    return Usage();
  }
  const long long mismatches =
      CheckCases() + CheckRandom(random, threads) + CheckStages(stride, threads);
  std::printf("%s: %lld mismatches\n", mismatches == 0 ? "PASS" : "FAIL", mismatches);
  mpfr_free_cache();
  return mismatches == 0 ? 0 : 1;
}
