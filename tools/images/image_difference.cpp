// SPDX-License-Identifier: MIT
#include "image_difference.h"

#include <cstdlib>

namespace slidepack::tooling {

// Compares two images channel by channel in one pass, collecting the sum, the maxima and the count
// of differing pixels together. The loops run over the size of a, so b must have the same width
// and height. Channel counts may differ: each image advances by its own, and alpha is ignored.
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
        // Strictly greater, so the position stays at the first pixel, in reading order, that
        // reaches the maximum.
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
  // Averaged over channels, not pixels: two pixels with a single channel off by 6 give 6 / (3 * 2)
  // = 1.0.
  difference.mean = difference.pixels == 0 ? 0.0
                                           : static_cast<double>(total) /
                                                 (3.0 * static_cast<double>(difference.pixels));
  return difference;
}

}  // namespace slidepack::tooling
