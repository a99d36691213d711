// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/images/image.h"
#include "tools/images/strip_encoder.h"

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

// Encodes an RGB or RGBA image (alpha kept) as a compressed PNG file's bytes: a large one as
// MakePngStripEncoder does, on this thread. Throws ToolError when the encoder fails.
std::vector<std::uint8_t> EncodePng(const Image& image);

// A large picture's PNG in strips of about a megabyte: each strip filtered and deflated on its
// own (its first row by the left neighbour alone, the others by the row above) and ended with a
// flush to a byte boundary, so that the strips join into one zlib stream, one IDAT after another.
// A photograph's noise leaves little for zlib's matches to find, so the strips are coded as runs
// and Huffman codes alone.
std::unique_ptr<StripEncoder> MakePngStripEncoder(int width, int height, int channels);

}  // namespace slidepack::tooling
