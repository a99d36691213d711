// SPDX-License-Identifier: MIT
#include "exact_adjustment.h"

#include <atomic>
#include <new>

#include "color/color_adjuster.h"
#include "sliders/slider_lut.h"

namespace slidepack::tooling {
namespace {

constexpr std::size_t kColors = std::size_t{1} << 24;
constexpr std::uint32_t kComputed = std::uint32_t{1} << 24;

struct DeleteAdjuster {
  void operator()(ColorAdjuster* adjuster) const { delete adjuster; }
};
using AdjusterPointer = std::unique_ptr<ColorAdjuster, DeleteAdjuster>;

AdjusterPointer LoadedAdjuster(const PackagerDescriptor& job) {
  AdjusterPointer adjuster(MakeColorAdjuster(job.rangeMode));
  if (!adjuster) {
    throw std::bad_alloc();
  }
  LoadSliders(*adjuster, job);
  return adjuster;
}

}  // namespace

ExactAdjustment::ExactAdjustment(const PackagerDescriptor& job)
    : job_(job),
      // calloc: the pages come zeroed from the system and cost nothing until a colour lands there.
      memo_(static_cast<std::uint32_t*>(std::calloc(kColors, sizeof(std::uint32_t)))) {}

void ExactAdjustment::Apply(std::uint8_t* pixels, std::size_t count, int channels,
                            const WorkOptions& options) {
  const std::size_t stride = static_cast<std::size_t>(channels);
  std::uint32_t* const memo = memo_.get();
  ForEachBlock(count, options, [&] {
    return [adjuster = LoadedAdjuster(job_), pixels, stride, memo](std::size_t begin,
                                                                   std::size_t end) {
      for (std::uint8_t* p = pixels + begin * stride; p != pixels + end * stride; p += stride) {
        std::uint8_t red = p[0];
        std::uint8_t green = p[1];
        std::uint8_t blue = p[2];
        if (memo == nullptr) {
          adjuster->AdjustPixel(red, green, blue);
        } else {
          // Two threads may meet a new colour at once; both compute the same value, so either
          // store is right. Relaxed order suffices: an entry is read whole or seen as 0.
          std::atomic_ref<std::uint32_t> slot(memo[static_cast<std::uint32_t>(red) << 16 |
                                                   static_cast<std::uint32_t>(green) << 8 | blue]);
          std::uint32_t known = slot.load(std::memory_order_relaxed);
          if (known == 0) {
            adjuster->AdjustPixel(red, green, blue);
            known = kComputed | static_cast<std::uint32_t>(red) << 16 |
                    static_cast<std::uint32_t>(green) << 8 | blue;
            slot.store(known, std::memory_order_relaxed);
          }
          red = static_cast<std::uint8_t>(known >> 16);
          green = static_cast<std::uint8_t>(known >> 8);
          blue = static_cast<std::uint8_t>(known);
        }
        p[0] = red;
        p[1] = green;
        p[2] = blue;
      }
    };
  });
}

}  // namespace slidepack::tooling
