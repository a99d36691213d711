// SPDX-License-Identifier: MIT
#include "image.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

namespace slidepack::tooling {

std::string HumanBytes(double bytes) {
  static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  int unit = 0;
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

bool AllocateImage(Image& image, int width, int height, int channels) noexcept {
  try {
    image.pixels.assign(
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels, 0);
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

}  // namespace slidepack::tooling
