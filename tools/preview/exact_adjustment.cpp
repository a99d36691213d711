// SPDX-License-Identifier: MIT
#include "exact_adjustment.h"

#include <sys/mman.h>

#include <atomic>
#include <memory>
#include <new>

#include "color/color_adjuster.h"
#include "sliders/slider_lut.h"

namespace slidepack::tooling {
namespace {

constexpr std::size_t kColors = std::size_t{1} << 24;
constexpr std::uint32_t kComputed = std::uint32_t{1} << 24;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Fewer pixels than this are adjusted one by one: their repeats cost less than the memo's pages.
constexpr std::size_t kMemoFrom = std::size_t{1} << 16;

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

ExactAdjustment::ExactAdjustment(const PackagerDescriptor& job) : job_(job) {}

ExactAdjustment::Memo::~Memo() {
  if (mapping_ != nullptr) {
    munmap(mapping_, size_);
  }
}

std::uint32_t* ExactAdjustment::Memo::Table() {
  if (!tried_) {
    tried_ = true;
    size_ = kColors * sizeof(std::uint32_t) + kHugePage;
    void* mapping =
        mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping != MAP_FAILED) {
      mapping_ = mapping;
      // On a huge page boundary, so that every part of the table can have one.
      const auto start = (reinterpret_cast<std::uintptr_t>(mapping) + kHugePage - 1) &
                         ~(std::uintptr_t{kHugePage} - 1);
      table_ = reinterpret_cast<std::uint32_t*>(start);
      madvise(table_, kColors * sizeof(std::uint32_t), MADV_HUGEPAGE);  // a hint; may be refused
    }
  }
  return table_;
}

void ExactAdjustment::Apply(std::uint8_t* pixels, std::size_t count, int channels,
                            const WorkOptions& options) {
  const std::size_t stride = static_cast<std::size_t>(channels);
  std::uint32_t* const memo = count >= kMemoFrom ? memo_.Table() : nullptr;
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
