// SPDX-License-Identifier: MIT
#include "image_layout.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace slidepack::tooling {
namespace {

// Each level goes into red, green and blue alike, so the divider and the background are neutral
// greys.
constexpr std::uint8_t kDividerLevel = 230;
constexpr std::uint8_t kBackgroundLevel = 48;

// The heading over the whole width, then the divider and the dark room around the pictures.
void PaintBackground(Image& both, const std::vector<std::uint8_t>& heading, int headingRows,
                     int dividerAt) {
  const std::size_t stride = static_cast<std::size_t>(both.channels);
  const std::size_t width = static_cast<std::size_t>(both.width);
  for (int y = 0; y < both.height; ++y) {
    std::uint8_t* p = both.Row(y);
    for (int x = 0; x < both.width; ++x, p += stride) {
      // With a left picture 100 wide, dividerAt is 100 and the line covers columns 100 to 103.
      const bool divider = x >= dividerAt && x < dividerAt + kSideBySideDivider;
      // The heading has 3 bytes a pixel even when the output has 4, hence its own index: at width
      // 200, pixel (2, 1) starts at byte (200 + 2) * 3 = 606.
      for (std::size_t c = 0; c < 3; ++c) {
        p[c] =
            y < headingRows
                ? heading[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3 +
                          c]
            : divider ? kDividerLevel
                      : kBackgroundLevel;
      }
      if (stride == 4) {
        p[3] = 255;
      }
    }
  }
}

// Copies part with its top left corner at (x0, y0), without clipping: the caller must have made
// both large enough.
void Place(Image& both, const Image& part, int x0, int y0) {
  const std::size_t stride = static_cast<std::size_t>(both.channels);
  for (int y = 0; y < part.height; ++y) {
    const std::uint8_t* from = part.Row(y);
    std::uint8_t* to = both.Row(y0 + y) + static_cast<std::size_t>(x0) * stride;
    for (int x = 0; x < part.width; ++x, from += part.channels, to += stride) {
      std::copy(from, from + 3, to);
      if (stride == 4) {
        // A 3-channel part has no fourth byte to read, so its pixels become opaque.
        to[3] = part.channels == 4 ? from[3] : 255;
      }
    }
  }
}

}  // namespace

Image SideBySide(const std::vector<std::uint8_t>& heading, int headingRows, const Image& left,
                 const Image& right) {
  Image both;
  if (!AllocateImage(both, SideBySideWidth(left, right),
                     headingRows + std::max(left.height, right.height),
                     std::max(left.channels, right.channels))) {
    throw std::bad_alloc();
  }
  // This writes every pixel, so it must come before the pictures, which overwrite only their own
  // rectangles.
  PaintBackground(both, heading, headingRows, left.width);
  Place(both, left, 0, headingRows);
  Place(both, right, left.width + kSideBySideDivider, headingRows);
  return both;
}

}  // namespace slidepack::tooling
