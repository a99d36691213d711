// SPDX-License-Identifier: MIT
#include "image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <utility>

namespace slidepack::tooling {

// Manages the pixel memory of images and turns them to the orientation they are shown in.
// AllocateImage sizes a buffer in one step, while RoomForRow extends it row by row, within the
// capacity ReserveWhole set aside if that was called first. Both whole-image paths pass their
// buffer to AdviseLargePages before any pixel is written. Failed allocations come back as false,
// not as exceptions.
void AdviseLargePages(void* data, std::size_t size) noexcept {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // The start is rounded up and the end down, so the advice never reaches memory outside the
  // buffer. A buffer from 3 MiB to 9 MiB gives 4 MiB to 8 MiB; one that holds no whole large page
  // gives end <= first and no call.
  const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t end = (begin + size) & ~(kLargePage - 1);
#ifdef MADV_HUGEPAGE
  if (data != nullptr && end > first) {
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // may be refused
  }
#else
  (void)first;
  (void)end;
#endif
}

std::string HumanBytes(double bytes) {
  static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  int unit = 0;
  // Stopping at 6 keeps unit inside kUnits, so larger sizes stay in EiB. 1536 becomes "1.5 KiB".
  while (bytes >= 1024.0 && unit < 6) {
    bytes /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
  return text;
}

std::string CheckImageFitsInMemory(std::uint64_t width, std::uint64_t height) {
  // In double: a header may claim 2^31 x 2^31 pixels, and the product must not wrap.
  const double needed = static_cast<double>(width) * static_cast<double>(height) * 4.0 * 4.0;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  // 0 stands for an unknown memory size; then only the address space limits the image.
  const double memory =
      pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize) : 0.0;
  const double addressable = static_cast<double>(SIZE_MAX) / 2.0;
  if (needed <= addressable && (memory == 0.0 || needed <= memory)) {
    return {};
  }
  return std::to_string(width) + " x " + std::to_string(height) +
         " pixels, too large to hold in memory (a preview needs " + HumanBytes(needed) +
         "; this machine has " + HumanBytes(memory) + ")";
}

// The dimensions are set only once the pixels exist, so a failure leaves a 0 x 0 image and not a
// size without its bytes.
bool AllocateImage(Image& image, int width, int height, int channels) noexcept {
  try {
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                        static_cast<std::size_t>(channels));
    AdviseLargePages(image.pixels.data(), image.pixels.size());
  } catch (const std::exception&) {  // bad_alloc, or length_error past max_size
    image.pixels = {};
    image.width = image.height = 0;
    return false;
  }
  image.width = width;
  image.height = height;
  image.channels = channels;
  return true;
}

// Fills a second buffer in its own row order, fetching each pixel from where it is stored. Both
// copies exist until the move at the end, and a failed allocation leaves the image untouched.
bool ApplyOrientation(Image& image, int orientation) noexcept {
  if (orientation < 2 || orientation > 8) {
    return true;
  }
  // From 5 on, rows become columns, so the result is h wide and w high.
  const bool swaps = orientation >= 5;
  const int w = image.width, h = image.height;
  Image turned;
  if (!AllocateImage(turned, swaps ? h : w, swaps ? w : h, image.channels)) {
    return false;
  }
  const std::size_t channels = static_cast<std::size_t>(image.channels);
  for (int y = 0; y < turned.height; ++y) {
    std::uint8_t* to = turned.Row(y);
    for (int x = 0; x < turned.width; ++x, to += channels) {
      // The stored pixel (column, row) that lands on (x, y).
      int column = x, row = y;
      // For a 3 x 2 image and orientation 6, (0, 0) takes column 0 of row 1 and (1, 0) takes
      // column 0 of row 0: the stored top left corner ends at the top right.
      switch (orientation) {
        case 2:
          column = w - 1 - x;
          break;
        case 3:
          column = w - 1 - x;
          row = h - 1 - y;
          break;
        case 4:
          row = h - 1 - y;
          break;
        case 5:
          column = y;
          row = x;
          break;
        case 6:
          column = y;
          row = h - 1 - x;
          break;
        case 7:
          column = w - 1 - y;
          row = h - 1 - x;
          break;
        case 8:
          column = w - 1 - y;
          row = x;
          break;
        default:
          break;
      }
      const std::uint8_t* from = image.Row(row) + static_cast<std::size_t>(column) * channels;
      for (std::size_t c = 0; c < channels; ++c) {
        to[c] = from[c];
      }
    }
  }
  image = std::move(turned);
  return true;
}

// Leaves the buffer ending exactly after row y, so rows must be asked for in ascending order; a
// smaller y would cut off later ones. Growth may move the buffer, which makes earlier Row pointers
// invalid.
bool RoomForRow(Image& image, int y) noexcept {
  const std::size_t stride =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
  const std::size_t total = stride * static_cast<std::size_t>(image.height);
  const std::size_t needed = stride * (static_cast<std::size_t>(y) + 1);
  try {
    if (needed > image.pixels.capacity()) {
      // Doubling keeps the copying low, and total caps it. With 300-byte rows the capacity goes
      // 300, 600, 1200.
      image.pixels.reserve(std::min(total, std::max(needed, 2 * image.pixels.capacity())));
    }
    image.pixels.resize(needed);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool ReserveWhole(Image& image) noexcept {
  try {
    image.pixels.reserve(static_cast<std::size_t>(image.width) *
                         static_cast<std::size_t>(image.height) *
                         static_cast<std::size_t>(image.channels));
    // Takes the capacity because reserve does not change the size, which may still be 0 here.
    AdviseLargePages(image.pixels.data(), image.pixels.capacity());
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace slidepack::tooling
