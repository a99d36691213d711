// SPDX-License-Identifier: MIT
#include "support/test_images.h"

#include <png.h>
#include <stdlib.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace slidepack::testing {
namespace {

// libpng calls this for each piece of output; the I/O pointer is the vector that WritePng passed
// to png_set_write_fn, so appending in call order builds up the file.
void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// A real function rather than null, because libpng's default flush would treat the I/O pointer as
// a FILE*, and here it is a vector.
void FlushNothing(png_structp) {}

// Samples per pixel, not bytes. A palette pixel counts as one sample, its index; RGBA falls to the
// default.
int ChannelsOf(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}

// Packs one row of samples as the file holds them: big-endian 16-bit, or bits packed MSB first.
std::vector<std::uint8_t> PackRow(const PngSpec& spec, int y) {
  const int perRow = spec.width * ChannelsOf(spec.colorType);
  // samples is one flat array, so it must hold height * perRow values. The cast widens y before
  // the multiplication.
  const std::uint16_t* samples = spec.samples.data() + static_cast<std::size_t>(y) * perRow;
  std::vector<std::uint8_t> row;
  if (spec.bitDepth == 16) {
    for (int i = 0; i < perRow; ++i) {
      row.push_back(static_cast<std::uint8_t>(samples[i] >> 8));
      row.push_back(static_cast<std::uint8_t>(samples[i]));
    }
  } else if (spec.bitDepth == 8) {
    row.assign(samples, samples + perRow);
  } else {
    // Rounds up to whole bytes: ten 1-bit samples need (10 + 7) / 8 = 2. The zero fill lets the
    // loop OR samples in and leaves unused trailing bits clear.
    const int perByte = 8 / spec.bitDepth;
    row.assign(static_cast<std::size_t>((perRow + perByte - 1) / perByte), 0);
    for (int i = 0; i < perRow; ++i) {
      // At depth 2 the shifts run 6, 4, 2, 0, so samples 1, 2, 3, 0 become 0x6C. A sample must fit
      // in bitDepth bits, or it would spill into its left neighbour.
      const int shift = 8 - spec.bitDepth * (i % perByte + 1);
      row[static_cast<std::size_t>(i / perByte)] |= static_cast<std::uint8_t>(samples[i] << shift);
    }
  }
  return row;
}

}  // namespace

// Packs every row first, because png_write_image takes pointers to the whole image at once. libpng
// errors come out as std::runtime_error.
std::vector<std::uint8_t> WritePng(const PngSpec& spec) {
  std::vector<std::uint8_t> out;
  std::vector<std::vector<std::uint8_t>> rows;
  for (int y = 0; y < spec.height; ++y) {
    rows.push_back(PackRow(spec, y));
  }
  // These point into the vectors in rows, so rows must stay unchanged until the image is written.
  std::vector<png_bytep> pointers;
  for (auto& row : rows) {
    pointers.push_back(row.data());
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler supplied, libpng's default one jumps back here on failure; the structs
  // are released before the throw.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng could not write the test PNG");
  }
  png_set_write_fn(png, &out, AppendToVector, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width),
               static_cast<png_uint_32>(spec.height), spec.bitDepth, spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // Takes whole triples only: 7 bytes give two entries and the last byte is dropped.
  for (std::size_t i = 0; i + 2 < spec.palette.size(); i += 3) {
    palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
  }
  if (!palette.empty()) {
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  }
  if (!spec.trns.empty()) {
    // tRNS has two forms: one alpha per palette entry, or for grey and RGB a single transparent
    // colour of big-endian 16-bit values, so bytes 1, 2 mean 258.
    if (spec.colorType == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
    } else {
      png_color_16 key{};
      key.gray = static_cast<png_uint_16>(spec.trns[0] << 8 | spec.trns[1]);
      if (spec.trns.size() >= 6) {
        key.red = static_cast<png_uint_16>(spec.trns[0] << 8 | spec.trns[1]);
        key.green = static_cast<png_uint_16>(spec.trns[2] << 8 | spec.trns[3]);
        key.blue = static_cast<png_uint_16>(spec.trns[4] << 8 | spec.trns[5]);
      }
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  // Writes the chunks that precede the pixels, so the palette and transparency must be set by now.
  png_write_info(png, info);
  if (spec.interlaced) {
    png_set_interlace_handling(png);
  }
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {

// manager must stay the first member: libjpeg hands back only a pointer to it, which JumpOut casts
// to the whole struct.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg's default error_exit ends the process, and a replacement must not return, so this jumps
// to the setjmp of the function that is encoding.
void JumpOut(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

}  // namespace

std::vector<std::uint8_t> WriteJpeg(int width, int height, int colorSpace,
                                    const std::vector<std::uint8_t>& samples) {
  jpeg_compress_struct info{};
  JpegFailure failure{};
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = JumpOut;
  // Null and 0 make jpeg_mem_dest allocate the buffer itself with malloc and grow it as needed,
  // which is why it is released with free.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    throw std::runtime_error("libjpeg could not write the test JPEG");
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.in_color_space = static_cast<J_COLOR_SPACE>(colorSpace);
  // The colour space and component count must be set before jpeg_set_defaults, which derives the
  // file's own colour space from in_color_space.
  info.input_components = colorSpace == JCS_GRAYSCALE ? 1 : colorSpace == JCS_CMYK ? 4 : 3;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  // Runs after jpeg_set_defaults, which would otherwise leave chroma at half resolution for YCbCr
  // output.
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * info.input_components;
  // jpeg_write_scanlines advances next_scanline, so it serves as the loop counter.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // buffer and size are final only after jpeg_finish_compress has flushed the output.
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

std::vector<std::uint8_t> WriteProgressiveJpeg(int width, int height) {
  jpeg_compress_struct info{};
  JpegFailure failure{};
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = JumpOut;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // One row, refilled for each scanline. Being built before setjmp, it is still alive after a jump
  // back and is destroyed by the throw.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    throw std::runtime_error("libjpeg could not write the test JPEG");
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.in_color_space = JCS_RGB;
  info.input_components = 3;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  // Builds the scan script from the components, so it follows jpeg_set_defaults and precedes
  // jpeg_start_compress.
  jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const unsigned y = info.next_scanline;
    for (int x = 0; x < width; ++x) {
      const auto ux = static_cast<unsigned>(x);
      row[3 * ux] = static_cast<std::uint8_t>(ux * 255 / static_cast<unsigned>(width));
      row[3 * ux + 1] = static_cast<std::uint8_t>(y * 255 / static_cast<unsigned>(height));
      // Blue stays within 96..159: at x = 3, y = 5, (86 ^ 15) & 63 is 25, giving 121.
      row[3 * ux + 2] = static_cast<std::uint8_t>(96 + (((ux * 7 + y * 13) ^ (ux * y)) & 63));
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

tooling::Image SyntheticPhoto(int width, int height, std::uint32_t seed, int channels) {
  tooling::Image image;
  tooling::AllocateImage(image, width, height, channels);
  // Unsigned arithmetic wraps by definition, so a seed gives the same noise sequence everywhere;
  // seed 0 starts at state 1.
  std::uint32_t state = seed * 2654435761u + 1;
  const auto noise = [&state] {
    state = state * 1664525u + 1013904223u;
    // Uses the top three bits, since the low bits of such a generator repeat with short periods.
    return static_cast<int>(state >> 29) - 4;  // -4..3
  };
  const auto clamp = [](double v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
  };
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = image.Row(y);
    for (int x = 0; x < width; ++x, p += channels) {
      const double u = static_cast<double>(x) / width;
      const double v = static_cast<double>(y) / height;
      // Sky-like blue above, warm ground below, a skin-toned disc and a saturated red one.
      double r = 90 + 120 * v + 30 * std::sin(6 * u);
      double g = 130 + 40 * std::cos(5 * v + 2 * u);
      double b = 220 - 170 * v;
      // Distance is in fractions of width and height, so the disc becomes an ellipse unless the
      // image is square. Shade falls from 1 at the centre to about 0.73 at the rim.
      const double skin = std::hypot(u - 0.35, v - 0.45);
      if (skin < 0.18) {
        const double shade = 1.0 - skin * 1.5;
        r = 225 * shade, g = 170 * shade, b = 140 * shade;
      }
      if (std::hypot(u - 0.75, v - 0.6) < 0.12) {
        r = 230, g = 20 + 60 * u, b = 30;
      }
      p[0] = clamp(r + noise());
      p[1] = clamp(g + noise());
      p[2] = clamp(b + noise());
      if (channels == 4) {
        // Alpha rises from 0 at the left to 255 at the right: width 5 gives 0, 63, 127, 191, 255.
        // A width of 1 divides by 1 instead of 0.
        p[3] = static_cast<std::uint8_t>((x * 255) / (width > 1 ? width - 1 : 1));
      }
    }
  }
  return image;
}

std::vector<std::uint8_t> PngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  // Marks where the chunk type begins, because a PNG chunk's CRC covers type and data but not the
  // length before them.
  const std::size_t type = bytes.size();
  for (char c : {'I', 'H', 'D', 'R'}) {
    bytes.push_back(static_cast<std::uint8_t>(c));
  }
  // Big-endian, as PNG requires: 258 becomes 0, 0, 1, 2.
  for (std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  bytes.insert(bytes.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, bytes.data() + type, static_cast<unsigned>(bytes.size() - type)));
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<std::uint8_t>(crc >> shift));
  }
  return bytes;
}

// Stream-buffer iterators keep whitespace bytes. A file that cannot be opened yields an empty
// vector, just like an empty file.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "slidepack-test-XXXXXX").string();
  // mkdtemp replaces the trailing X's in place, so pattern holds the real name only after the
  // call.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory");
  }
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  // The error_code overload reports a failed removal here instead of throwing from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace slidepack::testing
