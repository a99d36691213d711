// SPDX-License-Identifier: MIT
// The rounded maths outside the stages' domain, beside the C library on the same arguments: per
// call, on ranges that reach every path (the whole range of pow, large powers, cosines of large
// arguments). The arguments are made once from a fixed seed, the same on every run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "maths/rounded_math.h"
#include "tests/support/split_mix64.h"

namespace slidepack::bench {
namespace {

// Each argument set is a function-local static, filled by MakePow or MakeUnary from a newly seeded
// Random when it is first asked for. The two benchmark templates take the function under test and
// the set's accessor as template parameters, so the rounded and library rows of a range walk the
// same vector in the same order. Inside the timed loop they only call and sum, and PerCall turns
// the loop time into time for a single call.
constexpr std::size_t kArguments = 1 << 14;

// A fixed seed: the same arguments in every run.
class Random : public slidepack::testing::SplitMix64 {
 public:
  // Each builder makes its own Random, so a set's contents do not depend on which sets were built
  // before it.
  Random() : SplitMix64(27) {}
  double Uniform(double low, double high) { return low + (high - low) * Unit(); }
  // Uniform in the exponent, so each power of two gets an equal share: over (-20, 20) a draw of
  // 0.5 gives 2^0 = 1, where a uniform draw over the same values would give about 2^19.
  double LogUniform(double lowExponent, double highExponent) {
    return std::exp2(Uniform(lowExponent, highExponent));
  }
  double Sign() { return Unit() < 0.5 ? -1.0 : 1.0; }
};

using PowArguments = std::vector<std::pair<double, double>>;

// Draws until kArguments pairs have passed the test, so make must yield acceptable pairs
// reasonably often or the loop does not end.
template <class Make>
PowArguments MakePow(Make make) {
  Random g;
  PowArguments arguments;
  while (arguments.size() < kArguments) {
    const std::pair<double, double> xy = make(g);
    // Finite and non-zero results only: the range's own cost, not that of the special cases.
    const double log2Result = xy.second * std::log2(xy.first);
    // Works on the exponent so that pow itself is not needed: x = 2^1000 with y = 2 gives 2000 and
    // is drawn again. Subnormal results, between 2^-1074 and 2^-1022, stay in, and a NaN fails
    // both comparisons.
    if (log2Result > -1074.0 && log2Result < 1024.0) {
      arguments.push_back(xy);
    }
  }
  return arguments;
}

template <class Make>
std::vector<double> MakeUnary(Make make) {
  Random g;
  std::vector<double> arguments(kArguments);
  for (double& x : arguments) {
    x = make(g);
  }
  return arguments;
}

// x log-uniform over the positive normal doubles, y log-uniform in 2^-30..2^11, either sign.
const PowArguments& PowWhole() {
  static const PowArguments arguments = MakePow([](Random& g) {
    // The braces fix the order of the draws, x before y.
    return std::pair{g.LogUniform(-1022, 1024), g.Sign() * g.LogUniform(-30, 11)};
  });
  return arguments;
}

// x log-uniform in 2^+-20, y uniform in [-4, 4].
const PowArguments& PowModerate() {
  static const PowArguments arguments = MakePow([](Random& g) {
    return std::pair{g.LogUniform(-20, 20), g.Uniform(-4.0, 4.0)};
  });
  return arguments;
}

// Results log-uniform in 2^+-(900..1020): x log-uniform in 2^+-20 away from 1.
const PowArguments& PowLarge() {
  static const PowArguments arguments = MakePow([](Random& g) {
    const double x = g.LogUniform(-20, 20);
    const double target = g.Sign() * g.Uniform(900.0, 1020.0);
    // Dividing by log2(x) makes x^y equal 2^target: x = 8 with target 960 gives y = 320. An x too
    // near 1 is swapped for 3 while y keeps the old quotient, at least 900 * 1024 in size, so
    // MakePow rejects that pair and draws again.
    return std::pair{std::fabs(std::log2(x)) < 0x1p-10 ? 3.0 : x, target / std::log2(x)};
  });
  return arguments;
}

const std::vector<double>& CosModerate() {
  static const std::vector<double> arguments =
      MakeUnary([](Random& g) { return g.Uniform(8.0, 1000.0); });
  return arguments;
}

const std::vector<double>& CosHuge() {
  static const std::vector<double> arguments =
      MakeUnary([](Random& g) { return g.LogUniform(300, 1000); });
  return arguments;
}

const std::vector<double>& CosWhole() {
  // Reaches from tiny arguments, whose cosine rounds to 1, up to the top of the double range, with
  // both signs.
  static const std::vector<double> arguments =
      MakeUnary([](Random& g) { return g.Sign() * g.LogUniform(-75, 1024); });
  return arguments;
}

const std::vector<double>& AcosWhole() {
  static const std::vector<double> arguments =
      MakeUnary([](Random& g) { return g.Uniform(-1.0, 1.0); });
  return arguments;
}

void PerCall(benchmark::State& state, std::size_t calls) {
  // The counter is calls per second, inverted: 16384 calls in 163.84 microseconds show as 10 ns.
  state.counters["per_call"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

template <double (*Function)(double, double), const PowArguments& (*Arguments)()>
void BM_PowRange(benchmark::State& state) {
  // Fetched before the loop, so building the set on first use is not timed.
  const PowArguments& arguments = Arguments();
  for (auto _ : state) {
    double sum = 0.0;
    for (const auto& [x, y] : arguments) {
      sum += Function(x, y);
    }
    // The sum is only a sink that keeps the calls from being optimised away; its value is not
    // checked.
    benchmark::DoNotOptimize(sum);
  }
  PerCall(state, arguments.size());
}

template <double (*Function)(double), const std::vector<double>& (*Arguments)()>
void BM_UnaryRange(benchmark::State& state) {
  const std::vector<double>& arguments = Arguments();
  for (auto _ : state) {
    double sum = 0.0;
    for (const double x : arguments) {
      sum += Function(x);
    }
    benchmark::DoNotOptimize(sum);
  }
  PerCall(state, arguments.size());
}

// The library functions are overloaded, so these wrappers give the templates one plain double
// signature to take as a parameter.
double LibraryPow(double x, double y) {
  return std::pow(x, y);
}
double LibraryCos(double x) {
  return std::cos(x);
}
double LibraryAcos(double x) {
  return std::acos(x);
}

BENCHMARK_TEMPLATE(BM_PowRange, rounded::Pow, PowWhole)->Name("BM_PowRange/whole/rounded");
BENCHMARK_TEMPLATE(BM_PowRange, LibraryPow, PowWhole)->Name("BM_PowRange/whole/library");
BENCHMARK_TEMPLATE(BM_PowRange, rounded::Pow, PowModerate)->Name("BM_PowRange/moderate/rounded");
BENCHMARK_TEMPLATE(BM_PowRange, LibraryPow, PowModerate)->Name("BM_PowRange/moderate/library");
BENCHMARK_TEMPLATE(BM_PowRange, rounded::Pow, PowLarge)->Name("BM_PowRange/large/rounded");
BENCHMARK_TEMPLATE(BM_PowRange, LibraryPow, PowLarge)->Name("BM_PowRange/large/library");
BENCHMARK_TEMPLATE(BM_UnaryRange, rounded::Cos, CosModerate)->Name("BM_CosRange/8_1000/rounded");
BENCHMARK_TEMPLATE(BM_UnaryRange, LibraryCos, CosModerate)->Name("BM_CosRange/8_1000/library");
BENCHMARK_TEMPLATE(BM_UnaryRange, rounded::Cos, CosHuge)->Name("BM_CosRange/huge/rounded");
BENCHMARK_TEMPLATE(BM_UnaryRange, LibraryCos, CosHuge)->Name("BM_CosRange/huge/library");
BENCHMARK_TEMPLATE(BM_UnaryRange, rounded::Cos, CosWhole)->Name("BM_CosRange/whole/rounded");
BENCHMARK_TEMPLATE(BM_UnaryRange, LibraryCos, CosWhole)->Name("BM_CosRange/whole/library");
BENCHMARK_TEMPLATE(BM_UnaryRange, rounded::Acos, AcosWhole)->Name("BM_AcosRange/whole/rounded");
BENCHMARK_TEMPLATE(BM_UnaryRange, LibraryAcos, AcosWhole)->Name("BM_AcosRange/whole/library");

}  // namespace
}  // namespace slidepack::bench
