// SPDX-License-Identifier: MIT
#include "jpeg_writer.h"

#include <cstdlib>
#include <exception>

#include "jpeg_errors.h"

namespace slidepack::tooling {
namespace {

// libjpeg's buffer (malloc'd by jpeg_mem_dest) and the row being converted; plain data, so that a
// longjmp out of libjpeg skips no destructor.
struct Destination {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  unsigned char* row = nullptr;
};

bool Encode(const Image& image, JpegErrors& errors, Destination& destination) {
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &destination.buffer, &destination.size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* source = image.Row(static_cast<int>(info.next_scanline));
    JSAMPROW row = const_cast<JSAMPROW>(source);
    if (image.channels == 4) {
      for (int x = 0; x < image.width; ++x) {
        destination.row[3 * x] = source[4 * x];
        destination.row[3 * x + 1] = source[4 * x + 1];
        destination.row[3 * x + 2] = source[4 * x + 2];
      }
      row = destination.row;
    }
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::string EncodeJpeg(const Image& image, std::vector<std::uint8_t>& out) {
  if (image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION) {
    return std::to_string(image.width) + " x " + std::to_string(image.height) +
           " pixels is larger than a JPEG can be (65500 x 65500); write a PNG instead";
  }
  JpegErrors errors{};
  Destination destination;
  if (image.channels == 4) {
    destination.row = static_cast<unsigned char*>(std::malloc(3 * std::size_t(image.width)));
    if (destination.row == nullptr) {
      return "not enough memory to write a JPEG";
    }
  }
  const bool encoded = Encode(image, errors, destination);
  std::string problem;
  if (encoded) {
    try {
      out.assign(destination.buffer, destination.buffer + destination.size);
    } catch (const std::exception&) {
      problem = "not enough memory to write a JPEG";
    }
  } else {
    problem = std::string("cannot write a JPEG: ") + errors.message;
  }
  std::free(destination.buffer);
  std::free(destination.row);
  return problem;
}

}  // namespace slidepack::tooling
