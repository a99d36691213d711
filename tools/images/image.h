// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace slidepack::tooling {

// An allocator that leaves new elements uninitialised: a decoder writes every byte of a picture,
// and clearing it first would fault in all its pages on one thread before the work begins.
template <class T>
struct UninitializedAllocator {
  using value_type = T;
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const UninitializedAllocator<U>&) const noexcept {
    return true;
  }
};

// Pixel bytes: resize leaves the new ones as they are, for the decoder to write.
using PixelBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// An 8-bit image as the tools work on it: RGB, or RGBA when the source had alpha (or
// transparency), rows top to bottom with no padding.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 3;  // 3 (RGB) or 4 (RGBA)
  PixelBytes pixels;

  std::size_t PixelCount() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }
  std::uint8_t* Row(int y) {
    return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) *
                               static_cast<std::size_t>(channels);
  }
  const std::uint8_t* Row(int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) *
                               static_cast<std::size_t>(channels);
  }
};

// Told how far a decoder has got, so that the rows already decoded can be worked on while later
// ones are still being read. Called on the decoding thread; must not throw.
class RowListener {
 public:
  // The image is allocated (rows 0: its size and channels are known), or its first `rows` rows
  // are decoded: the decoder no longer reads or writes them, and the listener may change them.
  virtual void RowsDecoded(Image& image, int rows) noexcept = 0;
  // Decoding failed and the image is about to be emptied: returns once nothing else reads or
  // writes its pixels.
  virtual void DecodingFailed() noexcept = 0;

 protected:
  ~RowListener() = default;
};

// The memory a preview of a width x height image holds at once: the photograph, its result, and
// a side-by-side picture of both, at four bytes a pixel. Empty when that fits in this machine's
// memory, else a sentence saying how large the image is and how much it would need.
std::string CheckImageFitsInMemory(std::uint64_t width, std::uint64_t height);

// What a decoder found besides the pixels.
struct DecodeNotes {
  int orientation = 1;  // the EXIF Orientation tag, 1..8 (1: as stored, also when absent)
  std::string warning;  // the decoder's first warning about data it read past, with a count of more
};

// The image turned as EXIF orientation 1..8 says it is to be shown: 2 mirrored left to right,
// 3 turned half round, 4 mirrored top to bottom, 5 mirrored along the main diagonal (transposed),
// 6 turned a quarter clockwise, 7 mirrored along the other diagonal, 8 turned a quarter
// anticlockwise. 1 and any other value leave it as it is. Returns false when the memory for the
// turned copy cannot be had.
bool ApplyOrientation(Image& image, int orientation) noexcept;

// Asks for the whole 2 MiB pages inside a buffer not yet written, where the system has them: a
// 24-megapixel picture is 17,000 small pages, each a fault when first written and a page to free
// at the end, against 35 large ones. A hint only; AllocateImage and ReserveWhole give it.
void AdviseLargePages(void* data, std::size_t size) noexcept;

// Allocates the pixels of a width x height image of the given channels, not cleared: the caller
// writes every byte, and the pages are first touched by the threads that write them. Returns
// false, leaving the image empty, when the memory cannot be had.
bool AllocateImage(Image& image, int width, int height, int channels) noexcept;

// For a decoder whose width, height and channels are set: makes room for row y, growing the
// buffer as rows arrive (at most the whole image), so that a file whose data stops early has not
// cost the memory of its claimed size. False when the memory cannot be had.
bool RoomForRow(Image& image, int y) noexcept;
// Reserves the whole image without touching its pages, so that RoomForRow never moves the rows
// already decoded, which other threads may then be working on. False when it cannot be had.
bool ReserveWhole(Image& image) noexcept;

// "12.3 GiB", "512 MiB", "900 KiB": sizes as a person reads them.
std::string HumanBytes(double bytes);

}  // namespace slidepack::tooling
