// SPDX-License-Identifier: MIT
// The tool's previews of a 24-megapixel photograph: exact (every colour through the module's
// adjuster, each colour once) and via the grid packet (tetrahedral interpolation), on one thread
// and on many, beside Little CMS applying the tool's device link (8-bit, its default optimised
// transform, one transform per thread). Megapixels per second are in the MP/s counter.
// Argument: threads (0: one per CPU the program may run on).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "slidepack/slidepack.h"
#include "tools/images/image.h"
#include "tools/luts/icc_device_link.h"
#include "tools/preview/exact_adjustment.h"
#include "tools/preview/grid_lut.h"
#include "tools/preview/parallel_blocks.h"

namespace {

using slidepack::tooling::Image;

constexpr int kWidth = 6000;  // 24 megapixels, a full-frame camera's 3:2
constexpr int kHeight = 4000;

// A setting with every stage at work: the floating-point white point and saturation stages too.
PackagerDescriptor Job() {
  PackagerDescriptor job{};
  job.size = SLIDEPACK_DESCRIPTOR_SIZE;
  job.deviceType = 7;
  job.whitePointSlider = 12;
  job.toneSlider = 18;
  job.saturationSlider = 25;
  job.blackSlider = -6;
  job.cyanSlider = 9;
  job.magentaSlider = -4;
  job.yellowSlider = 14;
  return job;
}

// Like a photograph in what matters here: large smooth areas and sensor noise, so that colours
// repeat a great deal yet about two million of them are distinct.
const Image& Photograph() {
  static const Image photo = [] {
    Image image;
    slidepack::tooling::AllocateImage(image, kWidth, kHeight, 3);
    std::uint32_t state = 12345;
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* p = image.Row(y);
      const double v = static_cast<double>(y) / kHeight;
      for (int x = 0; x < kWidth; ++x, p += 3) {
        const double u = static_cast<double>(x) / kWidth;
        double rgb[3] = {70 + 140 * v + 35 * std::sin(9 * u + 3 * v),
                         110 + 60 * std::cos(7 * v + 4 * u) + 20 * std::sin(23 * u),
                         200 - 150 * v + 25 * std::cos(17 * u * v)};
        if (std::hypot(u - 0.4, v - 0.45) < 0.2) {  // a face-sized patch of skin tones
          const double shade = 1.1 - std::hypot(u - 0.4, v - 0.45) * 2;
          rgb[0] = 215 * shade, rgb[1] = 160 * shade, rgb[2] = 130 * shade;
        }
        for (int c = 0; c < 3; ++c) {
          state = state * 1664525u + 1013904223u;
          const double level = rgb[c] + static_cast<double>(state >> 28) - 7.5;  // +-8 of noise
          p[c] = static_cast<std::uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
        }
      }
    }
    return image;
  }();
  return photo;
}

// How many distinct colours the photograph holds: what the exact preview's work depends on.
double DistinctColours() {
  static const double count = [] {
    std::vector<bool> seen(std::size_t{1} << 24);
    double distinct = 0;
    const Image& photo = Photograph();
    for (std::size_t i = 0; i < photo.PixelCount(); ++i) {
      const std::uint8_t* p = photo.pixels.data() + 3 * i;
      const std::size_t key = std::size_t{p[0]} << 16 | std::size_t{p[1]} << 8 | p[2];
      distinct += seen[key] ? 0 : 1;
      seen[key] = true;
    }
    return distinct;
  }();
  return count;
}

void ReportRate(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                         benchmark::Counter::kIsRate);
}

void BM_ExactPreview(benchmark::State& state) {
  const Image& photo = Photograph();
  const int threads = static_cast<int>(state.range(0));
  Image work;
  for (auto _ : state) {
    state.PauseTiming();
    work = photo;
    state.ResumeTiming();
    // A new adjustment each time, as each preview run starts with no colour known.
    slidepack::tooling::ExactAdjustment(Job()).Apply(work, {threads, nullptr});
    benchmark::DoNotOptimize(work.pixels.data());
  }
  ReportRate(state);
  state.counters["colours"] = DistinctColours();
}

void BM_ViaLutPreview(benchmark::State& state) {
  const Image& photo = Photograph();
  const int threads = static_cast<int>(state.range(0));
  const PackagerDescriptor job = Job();
  std::vector<std::uint8_t> packet(SLIDEPACK_GRID_PACKET_SIZE);
  ResMgrGetSliderPacket(&job, packet.data(), SLIDEPACK_GRID_PACKET_SIZE);
  Image work;
  for (auto _ : state) {
    state.PauseTiming();
    work = photo;
    state.ResumeTiming();
    slidepack::tooling::GridLut(packet.data()).Apply(work, {threads, nullptr});
    benchmark::DoNotOptimize(work.pixels.data());
  }
  ReportRate(state);
}

// Little CMS with the device link `slidepack icc` writes, TYPE_RGB_8 in and out, default flags:
// it optimises the link into its own 8-bit evaluator. The photograph is cut into bands, one
// transform per thread (a transform's cache is not shared), made before the clock starts.
void BM_LittleCmsDeviceLink(benchmark::State& state) {
  const Image& photo = Photograph();
  const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0))
                                         : slidepack::tooling::DefaultThreadCount();
  const PackagerDescriptor job = Job();
  std::vector<std::uint8_t> packet(SLIDEPACK_GRID_PACKET_SIZE);
  ResMgrGetSliderPacket(&job, packet.data(), SLIDEPACK_GRID_PACKET_SIZE);
  const std::vector<std::uint8_t> icc =
      slidepack::tooling::DeviceLinkFromGridPacket(packet.data(), packet.size(), "benchmark");
  cmsHPROFILE link = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  std::vector<cmsHTRANSFORM> transforms;
  for (int t = 0; t < threads; ++t) {
    transforms.push_back(
        cmsCreateTransform(link, TYPE_RGB_8, nullptr, TYPE_RGB_8, INTENT_PERCEPTUAL, 0));
  }
  Image work = photo;
  for (auto _ : state) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      const int first = kHeight * t / threads;
      const int last = kHeight * (t + 1) / threads;
      const auto band = [&, t, first, last] {
        cmsDoTransform(transforms[static_cast<std::size_t>(t)], photo.Row(first), work.Row(first),
                       static_cast<cmsUInt32Number>(last - first) * kWidth);
      };
      if (threads == 1) {
        band();
      } else {
        pool.emplace_back(band);
      }
    }
    for (std::thread& thread : pool) {
      thread.join();
    }
    benchmark::DoNotOptimize(work.pixels.data());
  }
  for (cmsHTRANSFORM transform : transforms) {
    cmsDeleteTransform(transform);
  }
  cmsCloseProfile(link);
  ReportRate(state);
}

void Threads(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->UseRealTime()->Unit(
      benchmark::kMillisecond);
}

BENCHMARK(BM_ExactPreview)->Apply(Threads);
BENCHMARK(BM_ViaLutPreview)->Apply(Threads);
BENCHMARK(BM_LittleCmsDeviceLink)->Apply(Threads);

}  // namespace
