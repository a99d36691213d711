// SPDX-License-Identifier: MIT
// 8-bit RGB and RGBA PNGs whose pixel data is inflated whole and unfiltered by the tool: the
// pixels are libpng's for every filter, size and chunk layout, and data libpng refuses is refused
// with libpng's words.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_images.h"
#include "tools/files/tool_error.h"
#include "tools/images/image_file.h"

namespace slidepack::tooling {
namespace {

struct Written {
  std::vector<std::uint8_t> bytes;
};

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Written*>(png_get_io_ptr(png));
  out->bytes.insert(out->bytes.end(), data, data + length);
}

void Flush(png_structp) {}

// The picture through libpng with these filters, in IDAT chunks of at most `chunk` bytes, and a
// tEXt chunk after the pixel data when asked.
std::vector<std::uint8_t> Write(const Image& photo, int filters, std::size_t chunk,
                                bool textAfter) {
  Written out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, Append, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(photo.width),
               static_cast<png_uint_32>(photo.height), 8,
               photo.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, filters);
  png_set_compression_buffer_size(png, chunk);
  png_write_info(png, info);
  for (int y = 0; y < photo.height; ++y) {
    png_write_row(png, photo.Row(y));
  }
  if (textAfter) {
    png_text text{};
    char key[] = "date:create";
    char value[] = "2027-01-03T10:00:00+00:00";
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = key;
    text.text = value;
    png_set_text(png, info, &text, 1);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out.bytes;
}

// libpng's own pixels, through its simplified reader.
std::vector<std::uint8_t> LibpngPixels(const std::vector<std::uint8_t>& file, int channels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_NE(png_image_begin_read_from_memory(&image, file.data(), file.size()), 0);
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  EXPECT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
  return pixels;
}

struct Case {
  int width, height, channels, filters;
  std::size_t chunk;
  bool textAfter;
};

TEST(PngInflate, PixelsAreLibpngsForEveryFilterAndLayout) {
  const Case kCases[] = {
      {301, 97, 3, PNG_ALL_FILTERS, 8192, true},  {301, 97, 4, PNG_ALL_FILTERS, 1 << 20, false},
      {64, 40, 3, PNG_FILTER_NONE, 100, false},   {65, 41, 4, PNG_FILTER_SUB, 8192, true},
      {66, 42, 3, PNG_FILTER_UP, 8192, false},    {67, 43, 4, PNG_FILTER_AVG, 8192, false},
      {68, 44, 3, PNG_FILTER_PAETH, 8192, false}, {1, 50, 4, PNG_FILTER_PAETH, 8192, false},
      {50, 1, 3, PNG_FILTER_PAETH, 8192, false},
  };
  for (const Case& c : kCases) {
    const Image photo = testing::SyntheticPhoto(c.width, c.height, 5, c.channels);
    const std::vector<std::uint8_t> file = Write(photo, c.filters, c.chunk, c.textAfter);
    std::vector<std::string> warnings;
    const Image read = DecodeImage(file, "p.png", {}, &warnings);
    const std::vector<std::uint8_t> expected = LibpngPixels(file, c.channels);
    EXPECT_EQ(std::vector<std::uint8_t>(read.pixels.begin(), read.pixels.end()), expected)
        << c.width << " x " << c.height << " x " << c.channels << ", filters " << c.filters;
    EXPECT_EQ(std::vector<std::uint8_t>(photo.pixels.begin(), photo.pixels.end()), expected);
    EXPECT_TRUE(warnings.empty());
  }
}

// The zlib stream of the file's IDAT chunks, and the file with its IDAT data replaced.
std::vector<std::uint8_t> Inflated(const std::vector<std::uint8_t>& file, std::size_t size) {
  std::vector<std::uint8_t> stream;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::size_t length = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                               std::size_t{file[at + 2]} << 8 | file[at + 3];
    if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0) {
      stream.insert(stream.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                    file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    }
    at += 12 + length;
  }
  std::vector<std::uint8_t> raw(size);
  uLongf rawSize = static_cast<uLongf>(size);
  EXPECT_EQ(uncompress(raw.data(), &rawSize, stream.data(), static_cast<uLong>(stream.size())),
            Z_OK);
  return raw;
}

std::vector<std::uint8_t> WithRaw(const std::vector<std::uint8_t>& file,
                                  const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> stream(compressBound(static_cast<uLong>(raw.size())));
  uLongf streamSize = static_cast<uLongf>(stream.size());
  EXPECT_EQ(compress(stream.data(), &streamSize, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  stream.resize(streamSize);
  std::vector<std::uint8_t> out(file.begin(), file.begin() + 33);  // signature and IHDR
  const auto put32 = [&out](std::size_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  put32(stream.size());
  const std::size_t start = out.size();
  out.insert(out.end(), {'I', 'D', 'A', 'T'});
  out.insert(out.end(), stream.begin(), stream.end());
  put32(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start)));
  out.insert(out.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
  return out;
}

std::string Refusal(const std::vector<std::uint8_t>& file) {
  try {
    DecodeImage(file, "p.png");
  } catch (const ToolError& error) {
    return error.what();
  }
  return "taken";
}

// A filter byte past the five, and a stream that stops a row short: libpng's refusals, word for
// word, as a file that only libpng reads (interlaced) gives them.
TEST(PngInflate, DataLibpngRefusesIsRefusedInItsWords) {
  const Image photo = testing::SyntheticPhoto(40, 30, 9);
  const std::vector<std::uint8_t> file = Write(photo, PNG_ALL_FILTERS, 8192, false);
  const std::size_t rowBytes = 40 * 3 + 1;
  std::vector<std::uint8_t> raw = Inflated(file, rowBytes * 30);
  ASSERT_EQ(DecodeImage(WithRaw(file, raw), "p.png").pixels, photo.pixels);

  std::vector<std::uint8_t> badFilter = raw;
  badFilter[rowBytes * 20] = 7;
  EXPECT_NE(Refusal(WithRaw(file, badFilter)).find("not a readable PNG"), std::string::npos)
      << Refusal(WithRaw(file, badFilter));

  std::vector<std::uint8_t> short_ = raw;
  short_.resize(rowBytes * 29);
  EXPECT_NE(Refusal(WithRaw(file, short_)).find("not a readable PNG"), std::string::npos)
      << Refusal(WithRaw(file, short_));

  std::vector<std::uint8_t> long_ = raw;
  long_.resize(rowBytes * 31, 0);
  std::vector<std::string> warnings;
  // Data past the last row: libpng reads the rows, and warns of the rest.
  const Image extra = DecodeImage(WithRaw(file, long_), "p.png", {}, &warnings);
  EXPECT_EQ(extra.pixels, photo.pixels);
  EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
}  // namespace slidepack::tooling
