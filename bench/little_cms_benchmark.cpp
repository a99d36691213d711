// SPDX-License-Identifier: MIT
// Little CMS 2 making the nearest thing to a grid slider packet, as a fresh job each time: the
// sRGB profile, an abstract profile of brightness, saturation and white point on a 17-point grid,
// sRGB again, an 8-bit transform through the three, and the 4913 lattice colours through it.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdint>
#include <vector>

#include "sliders/slider_lut.h"

namespace slidepack::bench {
namespace {

// The abstract profile's settings only steer what its table holds; its cost is set by the grid.
constexpr cmsUInt32Number kProfileGridPoints = kGridPoints;  // as the grid packet
constexpr double kBrightness = 5.0;                          // L* added, for the tone slider
constexpr double kContrast = 1.0;                            // unchanged
constexpr double kHue = 0.0;                                 // unchanged
constexpr double kSaturation = 10.0;                         // C* added, for the saturation slider
constexpr cmsUInt32Number kSourceTemperature = 6504;  // D65 to a warmer white, for the white point
constexpr cmsUInt32Number kTargetTemperature = 5500;

std::vector<std::uint8_t> GridColours() {
  std::vector<std::uint8_t> colours;
  for (int r = 0; r < kGridPoints; ++r) {
    for (int g = 0; g < kGridPoints; ++g) {
      for (int b = 0; b < kGridPoints; ++b) {
        colours.push_back(GridCoordinate(r));
        colours.push_back(GridCoordinate(g));
        colours.push_back(GridCoordinate(b));
      }
    }
  }
  return colours;
}

void BM_LittleCms(benchmark::State& state, cmsUInt32Number flags) {
  const std::vector<std::uint8_t> in = GridColours();
  std::vector<std::uint8_t> out(in.size());
  const auto count = static_cast<cmsUInt32Number>(in.size() / 3);
  for (auto _ : state) {
    cmsHPROFILE profiles[3] = {
        cmsCreate_sRGBProfile(),
        cmsCreateBCHSWabstractProfile(kProfileGridPoints, kBrightness, kContrast, kHue, kSaturation,
                                      kSourceTemperature, kTargetTemperature),
        cmsCreate_sRGBProfile()};
    cmsHTRANSFORM transform = cmsCreateMultiprofileTransform(profiles, 3, TYPE_RGB_8, TYPE_RGB_8,
                                                             INTENT_PERCEPTUAL, flags);
    if (transform == nullptr) {
      state.SkipWithError("Little CMS made no transform");
    } else {
      cmsDoTransform(transform, in.data(), out.data(), count);
      cmsDeleteTransform(transform);
    }
    for (cmsHPROFILE profile : profiles) {
      cmsCloseProfile(profile);
    }
    benchmark::ClobberMemory();
  }
}

BENCHMARK_CAPTURE(BM_LittleCms, default, cmsUInt32Number{0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LittleCms, nooptimize, cmsUInt32Number{cmsFLAGS_NOOPTIMIZE})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace slidepack::bench
