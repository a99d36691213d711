// SPDX-License-Identifier: MIT
#include "exact_adjustment.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "color/color_adjuster.h"
#include "sliders/slider_lut.h"

namespace slidepack::tooling {
namespace {

constexpr std::size_t kColors = std::size_t{1} << 24;
constexpr std::uint32_t kComputed = std::uint32_t{1} << 24;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Fewer pixels than this are adjusted without the memo: their repeats cost less than its pages.
constexpr std::size_t kMemoFrom = std::size_t{1} << 16;
// Pixels looked up before their new colours go through the adjuster together.
constexpr std::size_t kBlock = 1024;
constexpr std::size_t kSeenSlots = 2048;  // a power of two, twice the block
// How far ahead of the pixel being looked up its memo entry is fetched into the cache.
constexpr std::size_t kPrefetchAhead = 32;

std::uint32_t Key(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

}  // namespace

void ExactAdjustment::Worker::DeleteAdjuster::operator()(ColorAdjuster* adjuster) const {
  delete adjuster;
}

ExactAdjustment::ExactAdjustment(const PackagerDescriptor& job) : job_(job) {}

ExactAdjustment::Memo::~Memo() {
  if (mapping_ != nullptr) {
    munmap(mapping_, size_);
  }
}

std::uint32_t* ExactAdjustment::Memo::Table() {
  std::lock_guard<std::mutex> lock(mutex_);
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

ExactAdjustment::Worker::Worker(std::unique_ptr<ColorAdjuster, DeleteAdjuster> adjuster,
                                std::uint32_t* memo)
    : adjuster_(std::move(adjuster)),
      memo_(memo),
      fresh_(3 * kBlock),
      freshKeys_(kBlock),
      waiting_(kBlock),
      seen_(kSeenSlots) {}

ExactAdjustment::Worker ExactAdjustment::MakeWorker(std::size_t pixels) {
  std::unique_ptr<ColorAdjuster, Worker::DeleteAdjuster> adjuster(
      MakeColorAdjuster(job_.rangeMode));
  if (!adjuster) {
    throw std::bad_alloc();
  }
  LoadSliders(*adjuster, job_);
  return Worker(std::move(adjuster), pixels >= kMemoFrom ? memo_.Table() : nullptr);
}

void ExactAdjustment::Worker::Adjust(std::uint8_t* pixels, std::size_t count, int channels) {
  const std::size_t stride = static_cast<std::size_t>(channels);
  for (std::size_t done = 0; done < count; done += kBlock) {
    AdjustBlock(pixels + done * stride, std::min(kBlock, count - done), stride);
  }
}

// A block in three steps: pixels whose colour the memo knows are written at once, the others
// noted with their colour, each new colour once; the new colours go through the adjuster
// together; then they are stored and written to their pixels.
void ExactAdjustment::Worker::AdjustBlock(std::uint8_t* pixels, std::size_t count,
                                          std::size_t stride) {
  std::size_t fresh = 0;
  std::size_t waiting = 0;
  std::fill(seen_.begin(), seen_.end(), 0);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* p = pixels + i * stride;
    const std::uint32_t key = Key(p);
    if (memo_ != nullptr) {
      if (i + kPrefetchAhead < count) {
        __builtin_prefetch(memo_ + Key(p + kPrefetchAhead * stride));
      }
      // Two threads may meet a new colour at once; both compute the same value, so either
      // store is right. Relaxed order suffices: an entry is read whole or seen as 0.
      const std::uint32_t known =
          std::atomic_ref<std::uint32_t>(memo_[key]).load(std::memory_order_relaxed);
      if (known != 0) {
        p[0] = static_cast<std::uint8_t>(known >> 16);
        p[1] = static_cast<std::uint8_t>(known >> 8);
        p[2] = static_cast<std::uint8_t>(known);
        continue;
      }
    }
    // seen_ holds a fresh colour's index plus one, at a hash of the colour; a colour whose slot
    // another has taken is adjusted twice, harmlessly.
    const std::size_t slot = (key * 2654435761u) >> 21 & (kSeenSlots - 1);
    const std::uint32_t entry = seen_[slot];
    std::size_t index = 0;
    if (entry != 0 && freshKeys_[entry - 1] == key) {
      index = entry - 1;
    } else {
      index = fresh++;
      seen_[slot] = static_cast<std::uint32_t>(index + 1);
      freshKeys_[index] = key;
      fresh_[3 * index] = p[0];
      fresh_[3 * index + 1] = p[1];
      fresh_[3 * index + 2] = p[2];
    }
    waiting_[waiting++] = static_cast<std::uint32_t>(i << 16 | index);
  }

  // The one place colours go through the adjuster: the block's new colours, each once, packed RGB,
  // in one call of the batch path, which keeps several colours in flight.
  adjuster_->AdjustPixels(fresh_.data(), fresh);

  if (memo_ != nullptr) {
    for (std::size_t c = 0; c < fresh; ++c) {
      const std::uint32_t known = kComputed | static_cast<std::uint32_t>(fresh_[3 * c]) << 16 |
                                  static_cast<std::uint32_t>(fresh_[3 * c + 1]) << 8 |
                                  fresh_[3 * c + 2];
      std::atomic_ref<std::uint32_t>(memo_[freshKeys_[c]]).store(known, std::memory_order_relaxed);
    }
  }
  for (std::size_t w = 0; w < waiting; ++w) {
    std::uint8_t* p = pixels + (waiting_[w] >> 16) * stride;
    const std::uint8_t* colour = fresh_.data() + 3 * (waiting_[w] & 0xFFFF);
    p[0] = colour[0];
    p[1] = colour[1];
    p[2] = colour[2];
  }
}

void ExactAdjustment::Apply(std::uint8_t* pixels, std::size_t count, int channels,
                            const WorkOptions& options) {
  ForEachBlock(count, options, [&] {
    return
        [worker = MakeWorker(count), pixels, channels](std::size_t begin, std::size_t end) mutable {
          worker.Adjust(pixels + begin * static_cast<std::size_t>(channels), end - begin, channels);
        };
  });
}

}  // namespace slidepack::tooling
