// SPDX-License-Identifier: MIT
// The maths of a fill: the module's rounded functions beside the C library's, per call, on the
// arguments a real grid fill with all seven sliders gives them; and the floor, that fill's maths
// calls alone, replayed through the C library.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "maths/rounded_math.h"
#include "recorded_calls.h"

namespace slidepack::bench {
namespace {

void PerCall(benchmark::State& state, std::size_t calls) {
  state.counters["per_call"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

template <double (*Function)(double, double)>
void BM_Pow(benchmark::State& state) {
  const auto& arguments = GridAllSevenCalls().pow;
  for (auto _ : state) {
    double sum = 0.0;
    for (const auto& [x, y] : arguments) {
      sum += Function(x, y);
    }
    benchmark::DoNotOptimize(sum);
  }
  PerCall(state, arguments.size());
}

template <double (*Function)(double), std::vector<double> RecordedCalls::*Arguments>
void BM_Unary(benchmark::State& state) {
  const std::vector<double>& arguments = GridAllSevenCalls().*Arguments;
  for (auto _ : state) {
    double sum = 0.0;
    for (double x : arguments) {
      sum += Function(x);
    }
    benchmark::DoNotOptimize(sum);
  }
  PerCall(state, arguments.size());
}

double LibraryPow(double x, double y) {
  return std::pow(x, y);
}
double LibraryAcos(double x) {
  return std::acos(x);
}
double LibraryCos(double x) {
  return std::cos(x);
}

BENCHMARK_TEMPLATE(BM_Pow, rounded::Pow)->Name("BM_Pow/rounded");
BENCHMARK_TEMPLATE(BM_Pow, LibraryPow)->Name("BM_Pow/library");
BENCHMARK_TEMPLATE(BM_Unary, rounded::Acos, &RecordedCalls::acos)->Name("BM_Acos/rounded");
BENCHMARK_TEMPLATE(BM_Unary, LibraryAcos, &RecordedCalls::acos)->Name("BM_Acos/library");
BENCHMARK_TEMPLATE(BM_Unary, rounded::Cos, &RecordedCalls::cos)->Name("BM_Cos/rounded");
BENCHMARK_TEMPLATE(BM_Unary, LibraryCos, &RecordedCalls::cos)->Name("BM_Cos/library");

// The least a fill can cost with the C library's maths: its calls, nothing else.
void BM_Floor(benchmark::State& state) {
  const RecordedCalls& calls = GridAllSevenCalls();
  for (auto _ : state) {
    double sum = 0.0;
    for (const auto& [x, y] : calls.pow) {
      sum += std::pow(x, y);
    }
    for (double x : calls.acos) {
      sum += std::acos(x);
    }
    for (double x : calls.cos) {
      sum += std::cos(x);
    }
    for (double x : calls.sqrt) {
      sum += std::sqrt(x);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["pow"] = static_cast<double>(calls.pow.size());
  state.counters["acos"] = static_cast<double>(calls.acos.size());
  state.counters["cos"] = static_cast<double>(calls.cos.size());
  state.counters["sqrt"] = static_cast<double>(calls.sqrt.size());
}
BENCHMARK(BM_Floor)->Name("BM_Floor/grid_all_seven");

}  // namespace
}  // namespace slidepack::bench
