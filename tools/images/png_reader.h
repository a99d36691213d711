// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/images/image.h"

namespace slidepack::tooling {

// True when the bytes start with the PNG signature.
bool LooksLikePng(const std::uint8_t* data, std::size_t size);

// For tests: the overlapped inflate (see PngThreads) held at points a test chooses, so that each
// order of its two inflaters is reached on purpose rather than by the timing of the day.
class PngOverlapHooks {
 public:
  virtual ~PngOverlapHooks() = default;
  // On the whole inflate's own thread, before it starts and once its verdict is out.
  virtual void WholeInflateStarts() noexcept {}
  virtual void WholeInflateEnded() noexcept {}
  // On the decoding thread before row y is inflated or taken from the whole inflate's output:
  // false makes the row-by-row inflate give up there, as on data it refuses.
  virtual bool BeforeRow(int) noexcept { return true; }
  // With two spare threads the row-by-row inflate runs on one of them, at most kRowsAhead rows
  // ahead of the decoding thread, which unfilters and, when it has caught up, waits for rows up
  // to the next multiple of kRowsAtOnce: on that thread, after row y is inflated and before it is
  // handed over. False makes it give up there, as on data it refuses.
  static constexpr int kRowsAhead = 32;
  static constexpr int kRowsAtOnce = 16;
  virtual bool RowInflated(int) noexcept { return true; }
};

// The threads a decode may use. threads: the caller's for this picture, the listener's among
// them. A caller that keeps `spares` of them idle for the decoder gives spareReturned: a large
// 8-bit RGB(A) file's pixel data is then inflated whole on one thread of the decoder's own, beside
// the row-by-row inflate (on a second one of its own, with two spares, this one unfiltering), so
// that the listener has rows sooner; spareReturned is called once for each spare, on whichever
// thread, as soon as the decoder runs that thread no more (at once when it takes none), and the
// caller may then set an idle thread to work.
struct PngThreads {
  int threads = 1;
  std::function<void()> spareReturned = nullptr;
  PngOverlapHooks* hooks = nullptr;
  int spares = 1;
};

// Decodes a whole PNG file held in memory through libpng: any bit depth, grey, palette, RGB, with
// or without alpha. 16-bit samples are scaled to 8 bits; grey becomes RGB; alpha and tRNS
// transparency become a fourth channel. An image of more than largestPixels pixels, or one whose
// pixel data is too small for the size it claims, is refused on its header, before anything is
// decoded; rows take memory as they arrive. notes gets the orientation of an eXIf chunk before
// the pixels. Returns an empty string on success, else why not (a truncated or corrupt file, an
// image too large to hold or out of proportion to its file). A listener is told of rows as they
// are decoded (of an interlaced image, all at the end). Throws std::bad_alloc when memory runs
// out.
std::string DecodePng(const std::uint8_t* data, std::size_t size, Image& image,
                      std::uint64_t largestPixels, DecodeNotes& notes,
                      RowListener* listener = nullptr, const PngThreads& threads = {});

}  // namespace slidepack::tooling
