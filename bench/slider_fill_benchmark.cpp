// SPDX-License-Identifier: MIT
// What a driver pays per job: a whole slider fill through the export, adjuster included.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "jobs.h"
#include "slidepack/slidepack.h"

namespace slidepack::bench {
namespace {

// The descriptor, size query and buffer are set up once outside the loop, so the time is that of
// the export call alone, writing over the same buffer.
void BM_Fill(benchmark::State& state, std::int32_t deviceType, SliderSet sliders) {
  const PackagerDescriptor job = Job(deviceType, sliders);
  const std::uint32_t size = ResMgrGetSliderPacketSize(&job);
  std::vector<std::uint8_t> buffer(size);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ResMgrGetSliderPacket(&job, buffer.data(), size));
    benchmark::ClobberMemory();
  }
  // A node takes four bytes: 4964 / 4 = 1241 interleaved, 19652 / 4 = 4913 on the grid. The
  // inverted rate then reads as time per node.
  const double nodes = static_cast<double>(size / 4);
  state.counters["per_node"] = benchmark::Counter(
      nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_Fill, interleaved_none, kInterleavedDevice, SliderSet::kNone);
BENCHMARK_CAPTURE(BM_Fill, interleaved_curves, kInterleavedDevice, SliderSet::kCurves);
BENCHMARK_CAPTURE(BM_Fill, interleaved_all_seven, kInterleavedDevice, SliderSet::kAllSeven);
BENCHMARK_CAPTURE(BM_Fill, grid_none, kGridDevice, SliderSet::kNone);
BENCHMARK_CAPTURE(BM_Fill, grid_curves, kGridDevice, SliderSet::kCurves);
// The ratio table in main.cpp looks this result up as BM_Fill/grid_all_seven; under another name
// its ratios print as "-".
BENCHMARK_CAPTURE(BM_Fill, grid_all_seven, kGridDevice, SliderSet::kAllSeven);

}  // namespace
}  // namespace slidepack::bench
