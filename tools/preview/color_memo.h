// SPDX-License-Identifier: MIT
// Every colour of a picture adjusted once, however often it occurs: a table of the 2^24 colours'
// answers that all threads adjusting with one setting share, filled as colours are met. Standard
// C++ only, as the browser playground compiles it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace slidepack {
class ColorAdjuster;
}

namespace slidepack::tooling {

// The table's size in entries. Entry r<<16 | g<<8 | b holds, in its top byte, the stamp of the
// setting that computed it, and the adjusted colour below; any other top byte (0 in a new table)
// means not known for this setting. Stamps are 1 to 255 in the top byte (MemoStamp), so that a
// table can serve settings one after another without being cleared.
inline constexpr std::size_t kMemoColors = std::size_t{1} << 24;
inline constexpr std::uint32_t MemoStamp(std::uint32_t generation) {
  return generation << 24;
}

// One thread's way through the memo: its room for a block's new colours. Makes no allocation;
// large (about 20 KiB), so made on the heap.
class MemoWorker {
 public:
  // Adjusts count pixels from `from` into `to` (the same pixels or others), stride bytes apart (3
  // or 4; a fourth byte is copied), with this thread's adjuster through the table (null: no
  // table; a colour met twice in a block is still adjusted once). Colours new to the table go
  // through the adjuster's batch path together, each once a block. Returns how many colours went
  // through the adjuster.
  std::size_t Adjust(ColorAdjuster& adjuster, std::uint32_t* table, std::uint32_t stamp,
                     const std::uint8_t* from, std::uint8_t* to, std::size_t count,
                     std::size_t stride);

  // Pixels looked up before their new colours go through the adjuster together.
  static constexpr std::size_t kBlock = 1024;

 private:
  std::size_t AdjustBlock(ColorAdjuster& adjuster, std::uint32_t* table, std::uint32_t stamp,
                          const std::uint8_t* from, std::uint8_t* to, std::size_t count,
                          std::size_t stride);
  std::size_t FreshIndex(std::uint32_t key, const std::uint8_t* pixel, std::size_t& fresh);

  static constexpr std::size_t kSeenSlots = 2 * kBlock;  // a power of two
  // A block's colours not yet known, each once, packed RGB, and where in the table they go.
  std::array<std::uint8_t, 3 * kBlock> fresh_;
  std::array<std::uint32_t, kBlock> freshKeys_;
  // The block's pixels waiting for a fresh colour: pixel index << 16 | fresh colour index.
  std::array<std::uint32_t, kBlock> waiting_;
  // The block's fresh colours by a hash of the colour (index plus one; 0: free), so that a repeat
  // is not adjusted twice.
  std::array<std::uint32_t, kSeenSlots> seen_;
};

}  // namespace slidepack::tooling
