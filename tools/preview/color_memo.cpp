// SPDX-License-Identifier: MIT
#include "color_memo.h"

#include <algorithm>

#include "color/color_adjuster.h"

namespace slidepack::tooling {
namespace {

constexpr std::uint32_t kStampBits = 0xFF000000u;
// How far ahead of the pixel being looked up its table entry is fetched into the cache.
constexpr std::size_t kPrefetchAhead = 32;

std::uint32_t Key(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

// Every thread reads and writes the table at once: whole 32-bit words, relaxed, since a word is
// either unknown or a colour's one right answer, whichever thread wrote it.
std::uint32_t LoadEntry(const std::uint32_t* entry) {
  return __atomic_load_n(entry, __ATOMIC_RELAXED);
}
void StoreEntry(std::uint32_t* entry, std::uint32_t value) {
  __atomic_store_n(entry, value, __ATOMIC_RELAXED);
}

void CopyFourthBytes(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    to[4 * i + 3] = from[4 * i + 3];
  }
}

}  // namespace

std::size_t MemoWorker::Adjust(ColorAdjuster& adjuster, std::uint32_t* table, std::uint32_t stamp,
                               const std::uint8_t* from, std::uint8_t* to, std::size_t count,
                               std::size_t stride) {
  if (stride == 4 && from != to) {
    CopyFourthBytes(from, to, count);
  }
  std::size_t computed = 0;
  for (std::size_t done = 0; done < count; done += kBlock) {
    computed += AdjustBlock(adjuster, table, stamp, from + done * stride, to + done * stride,
                            std::min(kBlock, count - done), stride);
  }
  return computed;
}

// The index among the block's fresh colours of the colour at pixel, taken anew (fresh grows)
// when the block has not met it yet. Probes on from a taken slot: the block holds at most half
// as many colours as there are slots.
std::size_t MemoWorker::FreshIndex(std::uint32_t key, const std::uint8_t* pixel,
                                   std::size_t& fresh) {
  for (std::size_t slot = (key * 2654435761u) >> 21 & (kSeenSlots - 1);;
       slot = (slot + 1) & (kSeenSlots - 1)) {
    const std::uint32_t entry = seen_[slot];
    if (entry == 0) {
      const std::size_t index = fresh++;
      seen_[slot] = static_cast<std::uint32_t>(index + 1);
      freshKeys_[index] = key;
      fresh_[3 * index] = pixel[0];
      fresh_[3 * index + 1] = pixel[1];
      fresh_[3 * index + 2] = pixel[2];
      return index;
    }
    if (freshKeys_[entry - 1] == key) {
      return entry - 1;
    }
  }
}

// A block in three steps: pixels whose colour the table knows are written at once, the others
// noted with their colour, each new colour once; the new colours go through the adjuster
// together; then they are stored and written to their pixels.
std::size_t MemoWorker::AdjustBlock(ColorAdjuster& adjuster, std::uint32_t* table,
                                    std::uint32_t stamp, const std::uint8_t* from, std::uint8_t* to,
                                    std::size_t count, std::size_t stride) {
  std::size_t fresh = 0;
  std::size_t waiting = 0;
  seen_.fill(0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* s = from + i * stride;
    const std::uint32_t key = Key(s);
    if (table != nullptr) {
      if (i + kPrefetchAhead < count) {
        __builtin_prefetch(table + Key(s + kPrefetchAhead * stride));
      }
      const std::uint32_t known = LoadEntry(table + key);
      if ((known & kStampBits) == stamp) {
        std::uint8_t* p = to + i * stride;
        p[0] = static_cast<std::uint8_t>(known >> 16);
        p[1] = static_cast<std::uint8_t>(known >> 8);
        p[2] = static_cast<std::uint8_t>(known);
        continue;
      }
    }
    waiting_[waiting++] = static_cast<std::uint32_t>(i << 16 | FreshIndex(key, s, fresh));
  }

  // The one place colours go through the adjuster: the block's new colours, each once, packed RGB,
  // in one call of the batch path, which keeps several colours in flight.
  adjuster.AdjustPixels(fresh_.data(), fresh);

  if (table != nullptr) {
    for (std::size_t c = 0; c < fresh; ++c) {
      StoreEntry(table + freshKeys_[c], stamp | static_cast<std::uint32_t>(fresh_[3 * c]) << 16 |
                                            static_cast<std::uint32_t>(fresh_[3 * c + 1]) << 8 |
                                            fresh_[3 * c + 2]);
    }
  }
  for (std::size_t w = 0; w < waiting; ++w) {
    std::uint8_t* p = to + (waiting_[w] >> 16) * stride;
    const std::uint8_t* colour = fresh_.data() + 3 * (waiting_[w] & 0xFFFF);
    p[0] = colour[0];
    p[1] = colour[1];
    p[2] = colour[2];
  }
  return fresh;
}

}  // namespace slidepack::tooling
