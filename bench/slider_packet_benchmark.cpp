// SPDX-License-Identifier: MIT
// What a driver pays per job: a whole slider fill, and the adjuster stages one colour at a time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "color/color_adjuster.h"
#include "slidepack/slidepack.h"

namespace {

// Cyan, magenta and yellow are fixed at non-zero values, so cases differ only in what the caller
// passes.
PackagerDescriptor Job(std::int32_t deviceType, std::int32_t rangeMode, std::int8_t whitePoint,
                       std::int8_t tone, std::int8_t saturation, std::int8_t black) {
  PackagerDescriptor d{};
  d.size = SLIDEPACK_DESCRIPTOR_SIZE;
  d.deviceType = deviceType;
  d.rangeMode = rangeMode;
  d.whitePointSlider = whitePoint;
  d.toneSlider = tone;
  d.saturationSlider = saturation;
  d.blackSlider = black;
  d.cyanSlider = 10;
  d.magentaSlider = -10;
  d.yellowSlider = 5;
  return d;
}

// Arguments: device type (0 interleaved, 7 grid), white point, saturation.
void BM_SliderFill(benchmark::State& state) {
  // Tone 20 and black -15 stay constant, which leaves the device and the two floating-point stages
  // as the only variables.
  const PackagerDescriptor d =
      Job(static_cast<std::int32_t>(state.range(0)), 0, static_cast<std::int8_t>(state.range(1)),
          20, static_cast<std::int8_t>(state.range(2)), -15);
  std::vector<std::uint8_t> buffer(ResMgrGetSliderPacketSize(&d));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ResMgrGetSliderPacket(&d, buffer.data(), static_cast<std::uint32_t>(buffer.size())));
    benchmark::ClobberMemory();
  }
  // Bytes per second lets packets of different sizes be compared directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(buffer.size()));
}
// The floating-point stages are off, then on one at a time for device 0, then on together, so that
// the cost of each can be read by subtraction.
BENCHMARK(BM_SliderFill)
    ->ArgNames({"device", "white", "sat"})
    ->Args({0, 0, 0})
    ->Args({7, 0, 0})
    ->Args({0, 30, 0})
    ->Args({0, 0, 30})
    ->Args({0, 30, 30})
    ->Args({7, 30, 30});

// One colour per iteration through the whole pipeline, cycling over a spread of inputs.
void BM_AdjustPixel(benchmark::State& state) {
  slidepack::ColorAdjuster adjuster;
  // SetSliders takes saturation first and white point third, while the benchmark's arguments are
  // white point then saturation; hence range(1) before range(0).
  adjuster.SetSliders(static_cast<std::int8_t>(state.range(1)), 20,
                      static_cast<std::int8_t>(state.range(0)), -15, 10, -10, 5);
  std::uint32_t seed = 12345;
  for (auto _ : state) {
    // Unsigned arithmetic wraps at 32 bits, which keeps the sequence repeatable. The channels skip
    // the lowest eight bits, the least varied of such a generator: with an odd factor and
    // increment, bit 0 merely alternates.
    seed = seed * 1664525u + 1013904223u;
    auto red = static_cast<std::uint8_t>(seed >> 8);
    auto green = static_cast<std::uint8_t>(seed >> 16);
    auto blue = static_cast<std::uint8_t>(seed >> 24);
    adjuster.AdjustPixel(red, green, blue);
    // AdjustPixel writes through its references; marking all three channels as used keeps the
    // compiler from dropping that work.
    benchmark::DoNotOptimize(red);
    benchmark::DoNotOptimize(green);
    benchmark::DoNotOptimize(blue);
  }
}
BENCHMARK(BM_AdjustPixel)->ArgNames({"white", "sat"})->Args({0, 0})->Args({30, 0})->Args({0, 30});

}  // namespace
