// SPDX-License-Identifier: MIT
// Checks the rounded power, arc cosine and cosine against MPFR, result for result: each must be
// MPFR's value rounded to nearest (ties to even, with gradual underflow), and C's special values
// (which MPFR follows) wherever C defines one.
//  1. Every argument that the white point and saturation stages can give them, over all
//     16,777,216 input colours (every Nth red level with --stride N); the arc cosine's and
//     cosine's arguments repeat a great deal and are checked once each.
//  2. The special values and the hard cases of the functions' contract (see rounded_math.h).
//  3. Random arguments over the whole contract, in families that aim at its hard parts: among
//     them results built to lie within 2^-96 of a midpoint, which only the last step settles, and
//     every kind of exact result and midpoint (m^n, x^(n/2^k), subnormal ties, powers of two),
//     which the exact computation must settle without the last step.
//  4. The last steps alone, on random arguments, since the functions reach them so rarely.
// Runs on every core (or --threads N). Prints what it checked, how many calls reached each step
// beyond the fast one, and every mismatch; fails on any.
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
#include "maths/last_steps.h"
#include "maths/rounded_math.h"
#include "maths/step_counts.h"
#include "tests/support/split_mix64.h"

namespace {

namespace rounded = slidepack::rounded;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kThird = 0x1.5555555555555p-2;  // the stages' cube-root exponent

// The functions, and their last steps called directly.
enum class Function { kPow, kAcos, kCos, kPowLast, kAcosLast, kCosLast };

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
      case Function::kPowLast:
        inexact = mpfr_pow(r_, x_, y_, MPFR_RNDN);
        break;
      case Function::kAcos:
      case Function::kAcosLast:
        inexact = mpfr_acos(r_, x_, MPFR_RNDN);
        break;
      case Function::kCos:
      case Function::kCosLast:
        inexact = mpfr_cos(r_, x_, MPFR_RNDN);
        break;
    }
    inexact = mpfr_check_range(r_, inexact, MPFR_RNDN);
    mpfr_subnormalize(r_, inexact, MPFR_RNDN);
    return mpfr_get_d(r_, MPFR_RNDN);
  }

  // acos(x) as a double-double, then moved by `shift` of itself: the estimate the arc cosine's
  // last step starts from.
  slidepack::rounded::Dd AcosEstimate(double x, double shift) {
    mpfr_t wide;
    mpfr_init2(wide, 160);
    mpfr_set_d(x_, x, MPFR_RNDN);
    mpfr_acos(wide, x_, MPFR_RNDN);
    const double hi = mpfr_get_d(wide, MPFR_RNDN);
    mpfr_sub_d(wide, wide, hi, MPFR_RNDN);
    const double lo = mpfr_get_d(wide, MPFR_RNDN) + shift * hi;
    mpfr_clear(wide);
    return {hi, lo};
  }

 private:
  mpfr_t x_;
  mpfr_t y_;
  mpfr_t r_;
};

// For the arc cosine's last step, y is how far its estimate is moved (relative).
double Evaluate(Reference& reference, Function f, double x, double y) {
  switch (f) {
    case Function::kPow:
      return rounded::Pow(x, y);
    case Function::kAcos:
      return rounded::Acos(x);
    case Function::kCos:
      return rounded::Cos(x);
    case Function::kPowLast:
      return rounded::PowLastStep(x, y);
    case Function::kAcosLast:
      return rounded::AcosLastStep(x, reference.AcosEstimate(x, y));
    case Function::kCosLast:
      return rounded::CosLastStep(x);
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
    case Function::kPowLast:
      std::snprintf(text, sizeof text, "pow(%a, %a)", x, y);
      break;
    case Function::kAcos:
    case Function::kAcosLast:
      std::snprintf(text, sizeof text, "acos(%a)", x);
      break;
    case Function::kCos:
    case Function::kCosLast:
      std::snprintf(text, sizeof text, "cos(%a)", x);
      break;
  }
  return text;
}

// Counts per family; prints the first mismatches of each.
class Family {
 public:
  explicit Family(std::string name) : name_(std::move(name)) {}

  // Returns the function's result.
  double Check(Reference& reference, Function f, double x, double y = 0.0) {
    const double expected = reference(f, x, y);
    const double got = Evaluate(reference, f, x, y);
    checked_.fetch_add(1, std::memory_order_relaxed);
    if (!Same(expected, got)) {
      if (mismatches_.fetch_add(1, std::memory_order_relaxed) < 10) {
        const std::lock_guard<std::mutex> lock(printing_);
        std::printf("MISMATCH %-24s %s = %a, MPFR %a\n", name_.c_str(), Call(f, x, y).c_str(), got,
                    expected);
      }
    }
    return got;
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

// How many calls reached each step beyond the fast one since the last reset, for the function.
std::string StepsText(Function f) {
  using rounded::Step;
  using rounded::StepCount;
  const bool pow = f == Function::kPow || f == Function::kPowLast;
  const bool acos = f == Function::kAcos || f == Function::kAcosLast;
  const Step accurate = pow ? Step::kPowAccurate : acos ? Step::kAcosAccurate : Step::kCosAccurate;
  const Step last = pow ? Step::kPowLast : acos ? Step::kAcosLast : Step::kCosLast;
  const Step again = pow ? Step::kPowLastAgain : acos ? Step::kAcosLastAgain : Step::kCosLastAgain;
  char text[200];
  std::snprintf(text, sizeof text,
                "%26s reached: accurate step %lld, %s%slast step %lld (%lld of them beyond its "
                "first precision)\n",
                "", StepCount(accurate), pow ? "exact " : "",
                pow ? (std::to_string(StepCount(Step::kPowExact)) + ", ").c_str() : "",
                StepCount(last), StepCount(again));
  return text;
}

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
  const double fX =
      families.cubeRootX.Check(reference, Function::kPow, x / kReferenceWhiteX, kCubeRootExponent);
  const double fY = families.cubeRootY.Check(reference, Function::kPow, y, kCubeRootExponent);
  const double fZ =
      families.cubeRootZ.Check(reference, Function::kPow, z / kReferenceWhiteZ, kCubeRootExponent);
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
  rounded::ResetStepCounts();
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
  const std::string powSteps = StepsText(Function::kPow);
  rounded::ResetStepCounts();  // the arc cosines of the hues, whatever their repeats
  Parallel(threads, static_cast<long long>(acosArguments.size()),
           [&](Reference& reference, long long i) {
             families.hue.Check(reference, Function::kAcos,
                                acosArguments[static_cast<std::size_t>(i)]);
           });
  const std::string acosSteps = StepsText(Function::kAcos);
  Parallel(
      threads, static_cast<long long>(cosArguments.size()), [&](Reference& reference, long long i) {
        families.cosine.Check(reference, Function::kCos, cosArguments[static_cast<std::size_t>(i)]);
      });
  const std::string cosSteps = StepsText(Function::kCos);
  std::printf("Stage arguments, red levels 0..255 step %d:\n", stride);
  for (const Family* family : {&families.cubeRootX, &families.cubeRootY, &families.cubeRootZ,
                               &families.cubeX, &families.cubeZ}) {
    family->Report("calls");
  }
  std::printf("%s", powSteps.c_str());
  families.hue.Report("distinct");
  std::printf("%s", acosSteps.c_str());
  families.cosine.Report("distinct");
  std::printf("%s", cosSteps.c_str());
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
    // pow: within 2^-108 or so of a midpoint, settled only by the last step.
    {Function::kPow, 0x1.fffffffffff43p-1, 0x1.fea53fa94fea5p-1},
    {Function::kPow, 0x1.fffffffffffafp-1, 0x1.01948b0fcd6eap+0},
    {Function::kPow, 0x1.fffffffffffffp-1, 1.5},
    {Function::kPow, 0x1.ffffffffffffep-1, 0.25},
    {Function::kPow, 0x1.fffffffffffffp-1, -0.5},
    {Function::kPow, 0x1.0000000000001p+0, 0.75},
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
  rounded::ResetStepCounts();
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
  std::printf("%s", StepsText(Function::kPow).c_str());
  acos.Report("cases");
  std::printf("%s", StepsText(Function::kAcos).c_str());
  cos.Report("cases");
  std::printf("%s", StepsText(Function::kCos).c_str());
  return pow.mismatches() + acos.mismatches() + cos.mismatches();
}

// ---- 3. Random arguments. ----

// The same arguments on every run and platform.
class Random : public slidepack::testing::SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  // A double of random sign, exponent in [low, high] and random mantissa bits.
  double Spread(int low, int high, bool negative = false) {
    const int exponent =
        low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
    const double m = 1.0 + Unit();
    const double value = std::ldexp(m, exponent);
    return negative && (Next() & 1) != 0 ? -value : value;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
};

struct RandomFamily {
  const char* name;
  Function function;
  // Fills x and y from the family's generator.
  void (*make)(Random&, double&, double&);
  // The family checks 1 / divisor of the arguments per family: its calls are slow (most reach the
  // last step) or its arguments few.
  int divisor = 1;
  // Exact results and midpoints, which the exact computation must settle: a call of the last
  // step (half a millisecond of every precision, then either neighbour) is a failure.
  bool settledExactly = false;
};

// x = 1 - k 2^-53 or 1 + k 2^-52 (k = 2^p t, t odd and small) and y near y0 such that the first
// two terms of x^y = 1 + y log x + ... land on a midpoint: x^y then lies within about 2^(2p - 107)
// of it (relative), and y's own rounding moves it by about as much where t > 1. As in the
// misrounded cases once found, x a few ulps to a few thousand ulps from 1.
void NearOneMidpoint(Random& g, double y0, double& x, double& y) {
  const int p = g.Below(y0 == 0.0 ? 12 : 9);
  const double t = g.Below(2) == 0 ? 1.0 : static_cast<double>(3 + 2 * g.Below(8));
  const double k = std::ldexp(t, p);
  const bool below = g.Below(2) == 0;
  x = below ? 1.0 - k * 0x1p-53 : 1.0 + k * 0x1p-52;
  const double slope = below ? -k : 2.0 * k;  // log x in units of 2^-53, to first order
  double d0 = y0 * slope;
  if (y0 == 0.0) {
    d0 = g.Below(2) == 0 ? -0.5 : 0.5;
  }
  const int shift = g.Below(9) - 4;
  // Below 1 the midpoints lie (j + 1/2) 2^-53 from 1, above 1 (2j + 1) 2^-53.
  const double d = d0 < 0.0 ? -(std::max(0, static_cast<int>(-d0) + shift) + 0.5)
                            : 2.0 * std::max(0, static_cast<int>(d0 / 2.0) + shift) + 1.0;
  y = d / slope;
}

// a^n when it is below 2^54, else 0.
std::uint64_t PowerBelow2To54(std::uint64_t a, int n) {
  std::uint64_t power = 1;
  for (int i = 0; i < n; ++i) {
    if (power > ((std::uint64_t{1} << 54) - 1) / a) {
      return 0;
    }
    power *= a;
  }
  return power;
}

// An odd a > 1 whose n-th power has exactly 54 bits (a tie at every scale of the normal range),
// or 0 when the tries find none (for large n there are only a few).
std::uint64_t TieBase(Random& g, int n) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    const double bits = 53.0 + g.Unit();
    const auto a = static_cast<std::uint64_t>(std::exp2(bits / n)) | 1;
    if (const std::uint64_t power = PowerBelow2To54(a, n);
        a > 1 && power >= (std::uint64_t{1} << 53)) {
      return a;
    }
  }
  return 0;
}

// An odd a >= 3 with a^n below 2^54, of a random length: exact results and ties.
std::uint64_t ShortBase(Random& g, int n) {
  const int bits = 2 + g.Below(std::max(1, 54 / n));
  std::uint64_t a = (g.Next() % (std::uint64_t{1} << bits)) | 1 | (std::uint64_t{1} << (bits - 1));
  while (a > 3 && PowerBelow2To54(a, n) == 0) {
    a = (a >> 1) | 1;
  }
  return a;
}

// x = a^(2^k) 2^(s 2^k) and y = +-n / 2^k, so that x^y = a^n 2^(s n), negated half the time
// for an integer y, where x^y is defined for x < 0.
void PerfectPower(Random& g, std::uint64_t a, int n, int k, int s, double& x, double& y) {
  x = std::ldexp(static_cast<double>(PowerBelow2To54(a, 1 << k)), s * (1 << k));
  y = std::ldexp(static_cast<double>(n), -k);
  if (k == 0 && g.Below(2) == 0) {
    x = -x;
  }
}

// A scale s with a^n 2^(s n), of 54 bits, in the normal range: 2^-1075 <= 2^(s n) < 2^970.
int NormalScale(Random& g, int n) {
  const int low = -(1075 / n);
  const int high = 969 / n;
  return low + g.Below(high - low + 1);
}

// The share of the arguments for the families whose calls mostly reach the last step (some 30 µs
// each), and for those that call the last steps alone, so that the whole run stays short.
constexpr int kMostlyLastStep = 8;
constexpr int kLastStepAlone = 40;

// Nudged by up to `ulps` units in its last place either way.
double Nudge(Random& g, double v, int ulps) {
  return FromBits(Bits(v) + static_cast<std::uint64_t>(g.Below(2 * ulps + 1) - ulps));
}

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
    {"pow, ties m^n of 54 bits", Function::kPow,
     [](Random& g, double& x, double& y) {
       // m odd, n = 2..34 (3^34 is the longest), any scale of the normal range, either sign.
       for (;;) {
         const int n = 2 + g.Below(33);
         if (const std::uint64_t a = TieBase(g, n); a != 0) {
           PerfectPower(g, a, n, 0, NormalScale(g, n), x, y);
           return;
         }
       }
     },
     1, true},
    {"pow, ties x^(n/2^k)", Function::kPow,
     [](Random& g, double& x, double& y) {
       // x = a^(2^k) 2^(s 2^k), k = 1..5, n odd above 2^k: x^(n/2^k) = a^n 2^(s n) of 54 bits.
       for (;;) {
         const int k = 1 + g.Below(5);
         const int n = (1 << k) + 1 + 2 * g.Below((35 - (1 << k)) / 2);
         const std::uint64_t a = TieBase(g, n);
         if (a != 0 && PowerBelow2To54(a, 1 << k) != 0 &&
             PowerBelow2To54(a, 1 << k) < (1ULL << 53)) {
           const int s = NormalScale(g, n);
           if (std::abs(s) << k < 1020) {
             PerfectPower(g, a, n, k, s, x, y);
             return;
           }
         }
       }
     },
     1, true},
    {"pow, subnormal ties", Function::kPow,
     [](Random& g, double& x, double& y) {
       // a^n 2^-1075 with a^n odd: n s = -1075 for n = 5, 25, 43 (a = 1 gives the tie with 0),
       // as integer powers and as x^(5/2), x^(5/4), x^(25/2).
       constexpr int kOrders[][2] = {{5, 0}, {5, 1}, {5, 2}, {25, 0}, {25, 1}, {43, 0}};
       const int(&order)[2] = kOrders[g.Below(6)];
       const int n = order[0];
       std::uint64_t a = g.Below(8) == 0 ? 1 : ShortBase(g, n);
       if (PowerBelow2To54(a, n) == 0 || PowerBelow2To54(a, 1 << order[1]) == 0) {
         a = 1;
       }
       PerfectPower(g, a, n, order[1], -1075 / n, x, y);
     },
     1, true},
    {"pow, exact results", Function::kPow,
     [](Random& g, double& x, double& y) {
       // a^n of fewer than 54 bits: doubles, and ties near the ends and beyond the range (into
       // the subnormals, to 0 and to infinity) at scales a little past those of the normal range.
       const int k = g.Below(3) == 0 ? 1 + g.Below(3) : 0;
       const int n = 1 + 2 * g.Below(17) + (k == 0 ? g.Below(2) : 0);
       const std::uint64_t a = ShortBase(g, n);
       if (PowerBelow2To54(a, 1 << k) == 0 || PowerBelow2To54(a, 1 << k) >= (1ULL << 53)) {
         x = 3.0;
         y = 4.0;
         return;
       }
       const int low = -(1140 / n);
       const int high = 1030 / n;
       int s = low + g.Below(high - low + 1);
       while (std::abs(s) << k > 1000) {
         s /= 2;
       }
       PerfectPower(g, a, n, k, s, x, y);
     },
     1, true},
    {"pow, 2^e to y = j/2^k", Function::kPow,
     [](Random& g, double& x, double& y) {
       // x = 2^e, e a multiple of 2^k (k = 0..10), y = j / 2^k with j odd: x^y = 2^(e j / 2^k),
       // exact, and 2^-1075 the tie with 0.
       const int k = g.Below(11);
       const int unit = 1 << k;
       const int low = -(1074 / unit);
       int q = low + g.Below(1023 / unit - low + 1);  // x = 2^(q 2^k), x^y = 2^(q j)
       q = q == 0 ? 1 : q;
       const int target = g.Below(4) == 0 ? -1075 : g.Below(2150) - 1100;
       int j = target / q;
       j = j % 2 == 0 ? j + 1 : j;
       x = std::ldexp(1.0, q * unit);
       y = std::ldexp(static_cast<double>(j), -k);
     },
     1, true},
    // The ranges that bench/maths_ranges_benchmark.cpp times beside the C library, with the
    // same distributions: the steps reached here are the shares that BENCHMARKS.md gives.
    {"pow range: whole", Function::kPow,
     [](Random& g, double& x, double& y) {
       do {
         x = std::exp2(-1022.0 + 2046.0 * g.Unit());
         y = (g.Below(2) == 0 ? -1.0 : 1.0) * std::exp2(-30.0 + 41.0 * g.Unit());
       } while (!(y * std::log2(x) > -1074.0 && y * std::log2(x) < 1024.0));
     }},
    {"pow range: 2^+-20, [-4, 4]", Function::kPow,
     [](Random& g, double& x, double& y) {
       x = std::exp2(-20.0 + 40.0 * g.Unit());
       y = 8.0 * g.Unit() - 4.0;
     }},
    {"pow range: 2^+-(900..1020)", Function::kPow,
     [](Random& g, double& x, double& y) {
       x = std::exp2(-20.0 + 40.0 * g.Unit());
       x = std::fabs(std::log2(x)) < 0x1p-10 ? 3.0 : x;
       y = (g.Below(2) == 0 ? -1.0 : 1.0) * (900.0 + 120.0 * g.Unit()) / std::log2(x);
     }},
    {"cos range: [8, 1000)", Function::kCos,
     [](Random& g, double& x, double& y) {
       x = 8.0 + 992.0 * g.Unit();
       y = 0.0;
     }},
    {"cos range: 2^300..2^1000", Function::kCos,
     [](Random& g, double& x, double& y) {
       x = std::exp2(300.0 + 700.0 * g.Unit());
       y = 0.0;
     }},
    {"cos range: 2^-75..2^1024", Function::kCos,
     [](Random& g, double& x, double& y) {
       x = (g.Below(2) == 0 ? -1.0 : 1.0) * std::exp2(-75.0 + 1099.0 * g.Unit());
       y = 0.0;
     }},
    {"cos, next to k pi/2 to 2^20", Function::kCos,
     [](Random& g, double& x, double& y) {
       // The reduction below 2^20 where it cancels most: x within a few ulps of k pi/2.
       const double k = static_cast<double>(6 + g.Below(667544));
       x = FromBits(Bits(k * 0x1.921fb54442d18p+0) + static_cast<std::uint64_t>(g.Below(9)) - 4);
       y = 0.0;
     }},
    {"pow, log rows' edges", Function::kPow,
     [](Random& g, double& x, double& y) {
       // Mantissas a few ulps from the edges 1 + (i +- 1/2)/256 of the fast log's rows, where
       // m r - 1 is largest (and must still be exact), at any scale (subnormals too), and |y| so
       // that x^y spans the range: the log's error is largest there.
       const int i = g.Below(257);
       const double edge = 1.0 + (i + (g.Below(2) == 0 ? -0.5 : 0.5)) / 256.0;
       const int e = g.Below(8) == 0 ? -1074 + g.Below(52) : g.Below(2046) - 1022;
       x = std::ldexp(Nudge(g, edge, 4), e);
       if (x == 1.0 || x == 0.0 || !std::isfinite(x)) {
         x = 3.0;
       }
       y = (1400.0 * g.Unit() - 730.0) / std::log(x);
     }},
    {"pow, x within 2^-8 of 1, |y log x| large", Function::kPow,
     [](Random& g, double& x, double& y) {
       // Where log x is log(1 + t) alone and y is large: the error relative to log x counts.
       x = 1.0 + (g.Below(2) == 0 ? 1.0 : -1.0) * g.Spread(-40, -8) * 0.5;
       y = (1400.0 * g.Unit() - 730.0) / std::log(x);
     }},
    {"pow, any bits", Function::kPow,
     [](Random& g, double& x, double& y) {
       x = FromBits(g.Next());
       y = g.Below(2) == 0 ? FromBits(g.Next()) : g.Spread(-8, 8, true);
     }},
    {"pow, x near 1, y near 0", Function::kPow,
     [](Random& g, double& x, double& y) { NearOneMidpoint(g, 0.0, x, y); }, kMostlyLastStep},
    {"pow, x near 1, y near 1/2", Function::kPow,
     [](Random& g, double& x, double& y) { NearOneMidpoint(g, 0.5, x, y); }, kMostlyLastStep},
    {"pow, x near 1, y near 1", Function::kPow,
     [](Random& g, double& x, double& y) { NearOneMidpoint(g, 1.0, x, y); }, kMostlyLastStep},
    {"pow, x near 1, y near 2", Function::kPow,
     [](Random& g, double& x, double& y) { NearOneMidpoint(g, 2.0, x, y); }, kMostlyLastStep},
    {"pow, x near 1, y near -1", Function::kPow,
     [](Random& g, double& x, double& y) { NearOneMidpoint(g, -1.0, x, y); }, kMostlyLastStep},
    {"pow, 1 - n ulps, (2j+1)/2n", Function::kPow,
     [](Random& g, double& x, double& y) {
       // x = 1 - n 2^-53 a few to a thousand ulps below 1, y = (2j + 1) / 2n near 1: x^y within
       // about n 2^-108 of the midpoint 1 - (j + 1/2) 2^-53, and y's rounding.
       const int n = 2 + g.Below(1023);
       const int j = n + g.Below(17) - 8;
       x = 1.0 - n * 0x1p-53;
       y = (2.0 * j + 1.0) / (2.0 * n);
     },
     kMostlyLastStep},
    {"pow, |y log x| tiny", Function::kPow,
     [](Random& g, double& x, double& y) {
       // y log x = -(j + 1/2) 2^-53 or (2j + 1) 2^-53, to about 2^-105: x^y next to a midpoint
       // by 1 + y log x, and by (y log x)^2 / 2 = 2^-107 or so.
       const int where = g.Below(3);
       x = where == 0   ? 4.0 * g.Unit()
           : where == 1 ? g.Spread(-1000, 1000)
                        : 1.0 + (g.Unit() - 0.5) * 0x1p-30;
       if (x == 1.0 || x == 0.0) {
         x = 3.0;
       }
       const int j = g.Below(4);
       const double d = g.Below(2) == 0 ? -(j + 0.5) : 2.0 * j + 1.0;
       y = d * 0x1p-53 / std::log(x);
     },
     kMostlyLastStep},
    {"pow, results near 2^n", Function::kPow,
     [](Random& g, double& x, double& y) {
       x = 0.25 + 3.75 * g.Unit();
       const int n = (1 + g.Below(1000)) * (g.Below(2) == 0 ? 1 : -1);
       y = Nudge(g, n / std::log2(x == 1.0 ? 3.0 : x), 2);
     },
     4},
    {"pow, near 2^1024, 2^-1075", Function::kPow,
     [](Random& g, double& x, double& y) {
       // Overflow, the subnormal midpoint 1.5 2^-1074, the tie with 0, the smallest normal.
       constexpr double kTargets[] = {1024.0, -1073.4150374992788, -1075.0, -1022.0};
       x = 0.3 + 3.0 * g.Unit();
       y = Nudge(g, kTargets[g.Below(4)] / std::log2(x == 1.0 ? 3.0 : x), 3);
     },
     4},
    {"pow, last step alone", Function::kPowLast,
     [](Random& g, double& x, double& y) {
       x = g.Below(4) == 0 ? 1.0 + (g.Unit() - 0.5) * 0x1p-20 : g.Spread(-1070, 1020);
       if (x == 1.0) {
         x = 0.5;
       }
       y = (1400.0 * g.Unit() - 730.0) / std::log(x);
       if (std::fabs(y) < 0x1p-60) {
         y = 0x1p-60;
       }
     },
     kLastStepAlone},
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
    {"acos(x), pi/2 - x a midpoint", Function::kAcos,
     [](Random& g, double& x, double& y) {
       // acos(x) = pi/2 - x - x^3/6 - ...: x the double nearest pi/2 - M for a midpoint M next to
       // pi/2, so that acos(x) lies within x's rounding, 2^-108 to 2^-100, and the rest of pi/2,
       // 2^-107, of M.
       const double j = static_cast<double>(g.Below(1024) - 512) + 0.5;
       x = 0x1.1a62633145c07p-54 - j * 0x1p-52;  // pi/2 less its double, less (j + 1/2) ulps
       y = 0.0;
     },
     50},
    {"acos, last step alone", Function::kAcosLast,
     [](Random& g, double& x, double& y) {
       const int where = g.Below(3);
       x = where == 0 ? 2.0 * g.Unit() - 1.0 : 1.0 - g.Spread(-53, -2);
       x = where == 2 ? -x : x;
       if (std::fabs(x) == 1.0) {
         x = 0.5;
       }
       y = (g.Unit() - 0.5) * 0x1p-92;  // the estimate's error
     },
     kLastStepAlone},
    {"cos, 1 - x^2/2 at a midpoint", Function::kCos,
     [](Random& g, double& x, double& y) {
       // x^2 / 2 = (j + 1/2) 2^-53 to about 2^-106: cos x lies within x^4 / 24, 2^-108 to 2^-103,
       // of the midpoint 1 - (j + 1/2) 2^-53.
       x = Nudge(g, std::sqrt(4.0 * g.Below(8) + 2.0) * 0x1p-27, 32);
       y = 0.0;
     },
     kMostlyLastStep},
    {"cos, last step alone", Function::kCosLast,
     [](Random& g, double& x, double& y) {
       const int where = g.Below(3);
       x = where == 0 ? 16.0 * g.Unit() - 8.0 : g.Spread(where == 1 ? -30 : 3, 1023, true);
       y = 0.0;
     },
     kLastStepAlone},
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
  rounded::ResetStepCounts();
  for (const RandomFamily& random : kRandomFamilies) {
    Family family(random.name);
    const std::uint64_t familySeed = seed++ * 0x100000001b3ULL;
    constexpr long long kChunk = 256;
    const long long count = perFamily / random.divisor;
    Parallel(threads, (count + kChunk - 1) / kChunk, [&](Reference& reference, long long chunk) {
      // A seed of its own per chunk, mixed so that no two chunks share a stretch of
      // numbers.
      Random g(Random(familySeed ^ (static_cast<std::uint64_t>(chunk) << 32)).Next());
      const long long end = std::min(count, (chunk + 1) * kChunk);
      for (long long i = chunk * kChunk; i < end; ++i) {
        double x = 0.0;
        double y = 0.0;
        random.make(g, x, y);
        family.Check(reference, random.function, x, y);
      }
    });
    family.Report("arguments");
    std::printf("%s", StepsText(random.function).c_str());
    if (random.settledExactly && rounded::StepCount(rounded::Step::kPowLast) != 0) {
      std::printf("MISMATCH %-24s %lld calls reached the last step\n", random.name,
                  rounded::StepCount(rounded::Step::kPowLast));
      ++mismatches;
    }
    rounded::ResetStepCounts();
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
