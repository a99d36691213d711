// SPDX-License-Identifier: MIT
#include "image_difference.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace slidepack::tooling {

ImageDifference CompareImages(const Image& a, const Image& b) {
  ImageDifference difference;
  std::uint64_t total = 0;
  const std::size_t strideA = static_cast<std::size_t>(a.channels);
  const std::size_t strideB = static_cast<std::size_t>(b.channels);
  for (int y = 0; y < a.height; ++y) {
    const std::uint8_t* p = a.Row(y);
    const std::uint8_t* q = b.Row(y);
    for (int x = 0; x < a.width; ++x, p += strideA, q += strideB) {
      bool differs = false;
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(p[c] - q[c]);
        total += static_cast<std::uint64_t>(d);
        differs = differs || d != 0;
        if (d > difference.largestOf[static_cast<std::size_t>(c)]) {
          difference.largestOf[static_cast<std::size_t>(c)] = d;
        }
        if (d > difference.largest) {
          difference.largest = d;
          difference.largestX = x;
          difference.largestY = y;
        }
      }
      difference.differingPixels += differs ? 1 : 0;
    }
  }
  difference.pixels = a.PixelCount();
  difference.mean = difference.pixels == 0 ? 0.0
                                           : static_cast<double>(total) /
                                                 (3.0 * static_cast<double>(difference.pixels));
  return difference;
}

Image SideBySide(const Image& left, const Image& right) {
  Image both;
  const int channels = left.channels > right.channels ? left.channels : right.channels;
  const int height = left.height > right.height ? left.height : right.height;
  if (!AllocateImage(both, left.width + right.width, height, channels)) {
    throw std::bad_alloc();
  }
  const auto place = [&](const Image& part, int x0) {
    for (int y = 0; y < part.height; ++y) {
      const std::uint8_t* from = part.Row(y);
      std::uint8_t* to = both.Row(y) + static_cast<std::size_t>(x0) * channels;
      for (int x = 0; x < part.width; ++x, from += part.channels, to += channels) {
        std::memcpy(to, from, 3);
        if (channels == 4) {
          to[3] = part.channels == 4 ? from[3] : 255;
        }
      }
    }
  };
  place(left, 0);
  place(right, left.width);
  return both;
}

}  // namespace slidepack::tooling
