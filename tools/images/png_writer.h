// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/images/image.h"

namespace slidepack::tooling {

// An 8-bit RGB image, rows top to bottom.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 3

  RgbImage(int w, int h, std::uint8_t background)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 3, background) {}
  void Set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
};

// Encodes the image as a compressed PNG file's bytes (libpng). Throws ToolError when libpng fails.
std::vector<std::uint8_t> EncodePng(const RgbImage& image);

// Encodes an RGB or RGBA image (alpha kept) as a compressed PNG file's bytes. Throws ToolError
// when libpng fails.
std::vector<std::uint8_t> EncodePng(const Image& image);

}  // namespace slidepack::tooling
