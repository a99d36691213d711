// SPDX-License-Identifier: MIT
#include "jpeg_reader.h"

#include "jpeg_errors.h"

namespace slidepack::tooling {
namespace {

void OnMessage(j_common_ptr info, int level) {
  if (level < 0) {  // a warning: corrupt or missing data
    OnJpegError(info);
  }
}

// Returns 0 on success, 1 on a libjpeg error (message set), 2 when the image cannot be held.
int Decode(const std::uint8_t* data, std::size_t size, Image& image, JpegErrors& errors,
           std::string& sizeProblem, RowListener* listener) {
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  errors.manager.emit_message = OnMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return 1;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    std::snprintf(errors.message, sizeof errors.message,
                  "a CMYK JPEG; the sliders apply to RGB and grey images");
    jpeg_destroy_decompress(&info);
    return 1;
  }
  sizeProblem = CheckImageFitsInMemory(info.image_width, info.image_height);
  if (!sizeProblem.empty()) {
    jpeg_destroy_decompress(&info);
    return 2;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (!AllocateImage(image, static_cast<int>(info.output_width),
                     static_cast<int>(info.output_height), 3)) {
    sizeProblem = std::to_string(info.output_width) + " x " + std::to_string(info.output_height) +
                  " pixels, too large to hold in memory";
    jpeg_destroy_decompress(&info);
    return 2;
  }
  if (listener != nullptr) {
    listener->RowsDecoded(image, 0);
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.Row(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
    // Every few rows: each call costs a lock and a wake-up on the listener's side.
    if (listener != nullptr &&
        (info.output_scanline % 16 == 0 || info.output_scanline == info.output_height)) {
      listener->RowsDecoded(image, static_cast<int>(info.output_scanline));
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return 0;
}

}  // namespace

bool LooksLikeJpeg(const std::uint8_t* data, std::size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

std::string DecodeJpeg(const std::uint8_t* data, std::size_t size, Image& image,
                       RowListener* listener) {
  JpegErrors errors{};
  std::string sizeProblem;
  const int result = Decode(data, size, image, errors, sizeProblem, listener);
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
  return std::string("not a readable JPEG: ") + errors.message;
}

}  // namespace slidepack::tooling
