// SPDX-License-Identifier: MIT
#include "exact_adjustment.h"

#include <sys/mman.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include "color/color_adjuster.h"
#include "sliders/slider_lut.h"

namespace slidepack::tooling {
namespace {

// Runs pixels through one ColorAdjuster per worker, with a colour table mapped on first need and
// shared between workers. Apply gives ForEachBlock a maker that calls MakeWorker, which loads the
// job's sliders into a new adjuster; Worker::Adjust then hands its pixels to MemoWorker. Workers
// hold a plain pointer into the mapping, so the ExactAdjustment must outlive them.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Fewer pixels than this are adjusted without the memo: their repeats cost less than its pages.
constexpr std::size_t kMemoFrom = std::size_t{1} << 16;
// The one setting an adjustment's table ever holds.
constexpr std::uint32_t kStamp = MemoStamp(1);

}  // namespace

// Defined here because the header only declares ColorAdjuster, and delete needs the complete type.
void ExactAdjustment::Worker::DeleteAdjuster::operator()(ColorAdjuster* adjuster) const {
  delete adjuster;
}

ExactAdjustment::ExactAdjustment(const PackagerDescriptor& job) : job_(job) {}

ExactAdjustment::Memo::~Memo() {
  if (mapping_ != nullptr) {
    // Unmaps the address mmap returned, not table_, which may lie further in.
    munmap(mapping_, size_);
  }
}

std::uint32_t* ExactAdjustment::Memo::Table() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!tried_) {
    // Set before the attempt, so a failed mapping is not tried again and later calls return null.
    tried_ = true;
    // One huge page more than the table's 64 MiB, since rounding the start up skips at most 2 MiB
    // less one byte.
    size_ = kMemoColors * sizeof(std::uint32_t) + kHugePage;
    void* mapping =
        mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping != MAP_FAILED) {
      mapping_ = mapping;
      // On a huge page boundary, so that every part of the table can have one.
      const auto start = (reinterpret_cast<std::uintptr_t>(mapping) + kHugePage - 1) &
                         ~(std::uintptr_t{kHugePage} - 1);
      table_ = reinterpret_cast<std::uint32_t*>(start);
      madvise(table_, kMemoColors * sizeof(std::uint32_t),
              MADV_HUGEPAGE);  // a hint; may be refused
    }
  }
  return table_;
}

ExactAdjustment::Worker::Worker(std::unique_ptr<ColorAdjuster, DeleteAdjuster> adjuster,
                                std::uint32_t* memo)
    : adjuster_(std::move(adjuster)), memo_(memo), memoWorker_(std::make_unique<MemoWorker>()) {}

ExactAdjustment::Worker ExactAdjustment::MakeWorker(std::size_t pixels) {
  std::unique_ptr<ColorAdjuster, Worker::DeleteAdjuster> adjuster(
      MakeColorAdjuster(job_.rangeMode));
  if (!adjuster) {
    throw std::bad_alloc();
  }
  LoadSliders(*adjuster, job_);
  // pixels counts the whole work, not one block: 65535 pixels go without the table, 65536 get it.
  return Worker(std::move(adjuster), pixels >= kMemoFrom ? memo_.Table() : nullptr);
}

void ExactAdjustment::Worker::Adjust(std::uint8_t* pixels, std::size_t count, int channels) {
  memoWorker_->Adjust(*adjuster_, memo_, kStamp, pixels, pixels, count,
                      static_cast<std::size_t>(channels));
}

void ExactAdjustment::Apply(std::uint8_t* pixels, std::size_t count, int channels,
                            const WorkOptions& options) {
  ForEachBlock(count, options, [&] {
    // The inner lambda owns its worker, and is mutable because Adjust is not const.
    return
        [worker = MakeWorker(count), pixels, channels](std::size_t begin, std::size_t end) mutable {
          worker.Adjust(pixels + begin * static_cast<std::size_t>(channels), end - begin, channels);
        };
  });
}

}  // namespace slidepack::tooling
