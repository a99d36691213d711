// SPDX-License-Identifier: MIT
#include "png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <exception>
#include <vector>

namespace slidepack::tooling {
namespace {

// Everything the libpng callbacks reach. libpng reports errors by longjmp, so the function that
// calls setjmp keeps only plain locals; the vectors live here, owned by the caller's frame.
struct PngSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset = 0;
  char message[200] = "";
  std::vector<png_bytep> rows;
};

void OnError(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {
  // Warnings are about ancillary data (a colour profile, text); the pixels are still good.
}

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->size - source->offset) {
    png_error(png, "the file ends early (truncated)");
  }
  std::memcpy(out, source->data + source->offset, length);
  source->offset += length;
}

bool AllocateRows(PngSource& source, Image& image) noexcept {
  try {
    source.rows.resize(static_cast<std::size_t>(image.height));
  } catch (const std::exception&) {
    return false;
  }
  for (int y = 0; y < image.height; ++y) {
    source.rows[static_cast<std::size_t>(y)] = image.Row(y);
  }
  return true;
}

// Returns 0 on success, 1 on a libpng error (message set), 2 when the image cannot be held.
int Decode(PngSource& source, Image& image, std::string& sizeProblem, RowListener* listener) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnError, OnWarning);
  if (png == nullptr) {
    std::snprintf(source.message, sizeof source.message, "libpng could not start");
    return 1;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(source.message, sizeof source.message, "libpng could not start");
    return 1;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 1;
  }
  png_set_read_fn(png, &source, ReadFromMemory);
  // The size check below is ours and says how large; libpng's own cap (a million) would only say
  // that a limit was passed.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  sizeProblem = CheckImageFitsInMemory(width, height);
  if (!sizeProblem.empty()) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 2;
  }

  const png_byte colorType = png_get_color_type(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
  }
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (transparency) {
    png_set_tRNS_to_alpha(png);
  }
  png_set_scale_16(png);  // rounds 16 to 8 bits, rather than dropping the low byte
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  const int channels = png_get_channels(png, info);
  if ((channels != 3 && channels != 4) || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::snprintf(source.message, sizeof source.message, "unexpected PNG layout");
    return 1;
  }
  if (!AllocateImage(image, static_cast<int>(width), static_cast<int>(height), channels) ||
      !AllocateRows(source, image)) {
    png_destroy_read_struct(&png, &info, nullptr);
    sizeProblem = std::to_string(width) + " x " + std::to_string(height) +
                  " pixels, too large to hold in memory";
    return 2;
  }
  if (listener != nullptr) {
    listener->RowsDecoded(image, 0);
  }
  if (listener == nullptr || passes > 1) {
    png_read_image(png, source.rows.data());
  } else {
    // Every few rows: each call costs a lock and a wake-up on the listener's side.
    constexpr int kRowsAtOnce = 16;
    for (int y = 0; y < image.height; y += kRowsAtOnce) {
      const int rows = image.height - y < kRowsAtOnce ? image.height - y : kRowsAtOnce;
      png_read_rows(png, source.rows.data() + y, nullptr, static_cast<png_uint_32>(rows));
      listener->RowsDecoded(image, y + rows);
    }
  }
  png_read_end(png, nullptr);
  if (listener != nullptr && passes > 1) {
    listener->RowsDecoded(image, image.height);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return 0;
}

}  // namespace

bool LooksLikePng(const std::uint8_t* data, std::size_t size) {
  return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

std::string DecodePng(const std::uint8_t* data, std::size_t size, Image& image,
                      RowListener* listener) {
  // The header comes first in every PNG: an image too large to hold is turned down on what it
  // claims, before libpng reads on to the pixels (which a hostile file may not even have).
  if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    const auto bigEndian = [data](std::size_t at) {
      return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
             std::uint32_t{data[at + 2]} << 8 | data[at + 3];
    };
    const std::string sizeProblem = CheckImageFitsInMemory(bigEndian(16), bigEndian(20));
    if (!sizeProblem.empty()) {
      image = Image{};
      return sizeProblem;
    }
  }
  PngSource source{data, size, 0, "", {}};
  std::string sizeProblem;
  const int result = Decode(source, image, sizeProblem, listener);
  if (result == 0) {
    return {};
  }
  if (listener != nullptr) {
    listener->DecodingFailed();
  }
  image = Image{};
  if (result == 2) {
    return sizeProblem;
  }
  return std::string("not a readable PNG: ") + source.message;
}

}  // namespace slidepack::tooling
