// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "slidepack/slidepack.h"
#include "tools/images/image.h"
#include "tools/preview/color_memo.h"
#include "tools/preview/parallel_blocks.h"

namespace slidepack {
class ColorAdjuster;
}

namespace slidepack::tooling {

// The job's sliders applied to images exactly as the slider packet's nodes are made: each colour
// through the module's own adjuster, the one the fill would make for the job's rangeMode, loaded
// as the fill loads it. Each worker thread has its own adjuster; all share a table of the 2^24
// colours, filled as colours are met, so a colour is adjusted once however often it occurs.
class ExactAdjustment {
 public:
  explicit ExactAdjustment(const PackagerDescriptor& job);

  // One thread's share of the work: its own adjuster and its way through the memo, which it
  // shares with every other worker of this adjustment.
  class Worker {
   public:
    // Adjusts count RGB(A) pixels in place, channels apart (3 or 4; a fourth channel is left as
    // it is).
    void Adjust(std::uint8_t* pixels, std::size_t count, int channels);

    struct DeleteAdjuster {
      void operator()(ColorAdjuster* adjuster) const;
    };

   private:
    friend class ExactAdjustment;
    Worker(std::unique_ptr<ColorAdjuster, DeleteAdjuster> adjuster, std::uint32_t* memo);

    std::unique_ptr<ColorAdjuster, DeleteAdjuster> adjuster_;
    std::uint32_t* memo_;  // null: every colour is adjusted where it is met
    std::unique_ptr<MemoWorker> memoWorker_;
  };

  // A worker for a thread. pixels: how many pixels the work covers in all, which decides whether
  // the memo is worth its pages. Throws std::bad_alloc.
  Worker MakeWorker(std::size_t pixels);

  // Adjusts count RGB(A) pixels in place, channels apart (3 or 4; a fourth channel is left as it
  // is), on all cores.
  void Apply(std::uint8_t* pixels, std::size_t count, int channels, const WorkOptions& options);
  void Apply(Image& image, const WorkOptions& options) {
    Apply(image.pixels.data(), image.PixelCount(), image.channels, options);
  }

 private:
  // The memo's table (see MemoWorker), one setting's: made on the first large image, zero pages
  // from the system, in huge pages where the kernel gives them (the lookups roam all over
  // 64 MiB), costing memory only where colours land. Stays null when the memory cannot be had;
  // then every pixel is adjusted on its own.
  class Memo {
   public:
    Memo() = default;
    Memo(const Memo&) = delete;
    Memo& operator=(const Memo&) = delete;
    ~Memo();
    std::uint32_t* Table();  // null when it cannot be had; safe to call from many threads

   private:
    std::mutex mutex_;
    void* mapping_ = nullptr;
    std::size_t size_ = 0;
    std::uint32_t* table_ = nullptr;
    bool tried_ = false;
  };
  PackagerDescriptor job_;
  Memo memo_;
};

}  // namespace slidepack::tooling
