// SPDX-License-Identifier: MIT
#include "png_writer.h"

#include <png.h>

#include <string>

#include "tools/files/tool_error.h"

namespace slidepack::tooling {

std::vector<std::uint8_t> EncodePng(const RgbImage& image) {
  // libpng's simplified API: no setjmp in our code, and zlib's default compression.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  const png_int_32 stride = image.width * 3;
  png_alloc_size_t size = 0;
  // The first call measures, the second writes into a buffer of that size.
  if (png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), stride, nullptr) ==
      0) {
    const std::string reason = png.message;
    png_image_free(&png);
    throw RunError("cannot encode PNG: " + reason);
  }
  std::vector<std::uint8_t> bytes(size);
  if (png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), stride,
                                nullptr) == 0) {
    const std::string reason = png.message;
    png_image_free(&png);
    throw RunError("cannot encode PNG: " + reason);
  }
  bytes.resize(size);
  return bytes;
}

std::vector<std::uint8_t> EncodePng(const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // A photograph's noise barely compresses: at the default effort a 24-megapixel picture takes
  // a quarter of a minute to write; libpng's fast setting takes a few seconds for a little more.
  constexpr std::size_t kLargePicture = std::size_t{1} << 20;
  if (image.PixelCount() >= kLargePicture) {
    png.flags |= PNG_IMAGE_FLAG_FAST;
  }
  const auto stride = static_cast<png_int_32>(image.width * image.channels);
  png_alloc_size_t size = 0;
  std::vector<std::uint8_t> bytes;
  // The first call measures, the second writes into a buffer of that size.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      bytes.resize(size);
    }
    if (png_image_write_to_memory(&png, pass == 0 ? nullptr : bytes.data(), &size, 0,
                                  image.pixels.data(), stride, nullptr) == 0) {
      const std::string reason = png.message;
      png_image_free(&png);
      throw RunError("cannot encode PNG: " + reason);
    }
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace slidepack::tooling
