// SPDX-License-Identifier: MIT
#include "color/adjustment_curve.h"

#include <cstdlib>

namespace slidepack {
namespace {

constexpr std::uint64_t kFullScale = 65536;  // level 256 on the base curves' scale
constexpr std::uint64_t kMaxSquared = 255 * 255;

// round(65536 * numerator / 255^2) in exact integers; no entry lies halfway between two integers.
constexpr std::uint32_t RoundScaled(std::uint64_t numerator) {
  return static_cast<std::uint32_t>((2 * kFullScale * numerator + kMaxSquared) / (2 * kMaxSquared));
}

// 65536 * (1 - (1 - i/255)^2): rises steeply, bends a curve above the identity.
constexpr std::array<std::uint32_t, 256> MakePositiveBase() {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) {
    table[i] = RoundScaled(kMaxSquared - (255 - i) * (255 - i));
  }
  return table;
}

// 65536 * (i/255)^2: rises slowly, bends a curve below the identity.
constexpr std::array<std::uint32_t, 256> MakeNegativeBase() {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) {
    table[i] = RoundScaled(i * i);
  }
  return table;
}

}  // namespace

constexpr std::array<std::uint32_t, 256> kPositiveCurveBase = MakePositiveBase();
constexpr std::array<std::uint32_t, 256> kNegativeCurveBase = MakeNegativeBase();
const std::array<std::uint32_t, 256> positiveCurveBase = kPositiveCurveBase;
const std::array<std::uint32_t, 256> negativeCurveBase = kNegativeCurveBase;

static_assert(kPositiveCurveBase[1] == 513 && kPositiveCurveBase[128] == 49280);
static_assert(kNegativeCurveBase[1] == 1 && kNegativeCurveBase[192] == 37154);
static_assert(kPositiveCurveBase[255] == 65536 && kNegativeCurveBase[255] == 65536);

bool BuildCurve(std::int8_t slider, AdjustmentCurve* curve) {
  if (slider < kSliderMin || slider > kSliderMax) {
    return false;
  }
  if (curve == nullptr) {
    return false;
  }
  if (slider == 0) {
    for (int i = 0; i < 256; ++i) {
      (*curve)[i] = static_cast<std::uint8_t>(i);
    }
    return true;
  }
  const double w = std::abs(slider) / 50.0;
  const std::array<std::uint32_t, 256>& base = slider > 0 ? kPositiveCurveBase : kNegativeCurveBase;
  // A linear mix of the identity and the base curve; each step is its own rounded double
  // operation, in this order, because the packet's bytes depend on the last bit.
  for (int i = 0; i < 256; ++i) {
    double v = i * (1.0 - w);
    v = v * 256.0;
    const double bent = static_cast<double>(base[i]) * w;
    v = v + bent;
    v = v * 0.00390625;  // 1/256
    const int level = static_cast<int>(v);
    (*curve)[i] = static_cast<std::uint8_t>(level > 255 ? 255 : (level < 0 ? 0 : level));
  }
  return true;
}

}  // namespace slidepack
