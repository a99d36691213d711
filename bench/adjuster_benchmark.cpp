// SPDX-License-Identifier: MIT
// The adjuster alone, one colour at a time (AdjustPixel) beside the batch path (AdjustPixels),
// on the same 65,536 random colours with all seven sliders: what a photograph's distinct colours
// cost, without the packet around them.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "color/color_adjuster.h"
#include "jobs.h"

namespace slidepack::bench {
namespace {

constexpr std::size_t kColours = 65536;

std::vector<std::uint8_t> RandomColours() {
  std::vector<std::uint8_t> rgb(3 * kColours);
  std::mt19937 random(22);
  std::uniform_int_distribution<int> level(0, 255);
  for (std::uint8_t& channel : rgb) {
    channel = static_cast<std::uint8_t>(level(random));
  }
  return rgb;
}

void Load(ColorAdjuster& adjuster) {
  const PackagerDescriptor d = Job(kGridDevice, SliderSet::kAllSeven);
  adjuster.SetSliders(d.saturationSlider, d.toneSlider, d.whitePointSlider, d.blackSlider,
                      d.cyanSlider, d.magentaSlider, d.yellowSlider);
}

void BM_Adjust(benchmark::State& state, bool blocks) {
  const std::vector<std::uint8_t> colours = RandomColours();
  std::vector<std::uint8_t> rgb(colours.size());
  ColorAdjuster adjuster;
  Load(adjuster);
  for (auto _ : state) {
    rgb = colours;
    if (blocks) {
      adjuster.AdjustPixels(rgb.data(), kColours);
    } else {
      for (std::size_t i = 0; i < rgb.size(); i += 3) {
        adjuster.AdjustPixel(rgb[i], rgb[i + 1], rgb[i + 2]);
      }
    }
    benchmark::DoNotOptimize(rgb.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_colour"] = benchmark::Counter(
      kColours, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_Adjust, one_by_one_all_seven, false);
BENCHMARK_CAPTURE(BM_Adjust, blocks_all_seven, true);

}  // namespace
}  // namespace slidepack::bench
