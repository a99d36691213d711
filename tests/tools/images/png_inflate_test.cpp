// SPDX-License-Identifier: MIT
// 8-bit RGB and RGBA PNGs whose pixel data is inflated and unfiltered by the tool, whole or row by
// row beside a whole inflate on another thread: the pixels are libpng's for every filter, size
// and chunk layout, rows handed on are never read again, and data libpng refuses is refused with
// libpng's words.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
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

// A listener that works on rows as soon as it is told of them, as the preview's threads do: it
// inverts them where they lie, so that a row the decoder reads again after telling of it (as the
// row above the next) spoils the rows below. It checks that rows are told in order, once.
class InvertingListener final : public RowListener {
 public:
  void RowsDecoded(Image& image, int rows) noexcept override {
    if (rows < done_ || rows > image.height) {
      inOrder_ = false;
      return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * image.channels;
    for (int y = done_; y < rows; ++y) {
      std::uint8_t* row = image.Row(y);
      std::transform(row, row + rowBytes, row, [](std::uint8_t v) { return v ^ 0xFF; });
    }
    done_ = rows;
    ++calls_;
  }
  void DecodingFailed() noexcept override { failed_ = true; }

  int done_ = 0;
  int calls_ = 0;
  bool inOrder_ = true;
  bool failed_ = false;
};

std::vector<std::uint8_t> Inverted(std::vector<std::uint8_t> pixels) {
  for (std::uint8_t& v : pixels) {
    v ^= 0xFF;
  }
  return pixels;
}

ReadOptions WithThreads(int threads) {
  ReadOptions options;
  options.threads = threads;
  return options;
}

// Large enough for the decoder to inflate on a thread of its own beside the listener's.
constexpr int kWide = 660;
constexpr int kTall = 400;

TEST(PngInflate, RowsHandedOnAsTheyComeAreLibpngsOnAnyThreadCount) {
  const struct {
    int channels, filters;
    std::size_t chunk;
  } kCases[] = {
      {3, PNG_ALL_FILTERS, 8192},   {4, PNG_ALL_FILTERS, 1 << 20}, {3, PNG_FILTER_AVG, 8192},
      {4, PNG_FILTER_PAETH, 65536}, {3, PNG_FILTER_UP, 8192},      {4, PNG_FILTER_SUB, 8192},
  };
  for (const auto& c : kCases) {
    const Image photo = testing::SyntheticPhoto(kWide, kTall, 11, c.channels);
    const std::vector<std::uint8_t> file = Write(photo, c.filters, c.chunk, true);
    const std::vector<std::uint8_t> expected = Inverted(LibpngPixels(file, c.channels));
    for (const int threads : {1, 4, 8}) {
      InvertingListener listener;
      std::vector<std::string> warnings;
      const Image read = DecodeImage(file, "p.png", WithThreads(threads), &warnings, &listener);
      EXPECT_EQ(std::vector<std::uint8_t>(read.pixels.begin(), read.pixels.end()), expected)
          << c.channels << " channels, filters " << c.filters << ", " << threads << " threads";
      EXPECT_TRUE(listener.inOrder_);
      EXPECT_EQ(listener.done_, kTall);
      EXPECT_GT(listener.calls_, 2);  // in pieces, not all at the end
      EXPECT_FALSE(listener.failed_);
      EXPECT_TRUE(warnings.empty());
    }
  }
}

// What a decode says of a file, and what its listener saw.
struct Verdict {
  std::string refusal;  // empty when read
  std::vector<std::uint8_t> pixels;
  std::vector<std::string> warnings;
  bool failed = false;
};

Verdict Judge(const std::vector<std::uint8_t>& file, int threads) {
  Verdict verdict;
  InvertingListener listener;
  try {
    const Image read =
        DecodeImage(file, "p.png", WithThreads(threads), &verdict.warnings, &listener);
    verdict.pixels.assign(read.pixels.begin(), read.pixels.end());
  } catch (const ToolError& error) {
    verdict.refusal = error.what();
  }
  verdict.failed = listener.failed_;
  return verdict;
}

// Broken pixel data found after rows have been handed on: the same refusal, or the same rows and
// warning, as when one thread reads the file (where nothing is handed on before the stream is
// checked), and a listener told of the failure before the picture goes.
TEST(PngInflate, BrokenDataFoundLateIsJudgedAsOnOneThread) {
  const Image photo = testing::SyntheticPhoto(kWide, kTall, 12);
  const std::vector<std::uint8_t> file = Write(photo, PNG_ALL_FILTERS, 8192, false);
  const std::size_t rowBytes = kWide * 3 + 1;
  const std::vector<std::uint8_t> raw = Inflated(file, rowBytes * kTall);
  const std::vector<std::uint8_t> good = WithRaw(file, raw);

  std::vector<std::uint8_t> badFilter = raw;
  badFilter[rowBytes * (kTall - 3)] = 5;
  std::vector<std::uint8_t> rowShort = raw;
  rowShort.resize(rowBytes * (kTall - 1));
  std::vector<std::uint8_t> extra = raw;
  extra.resize(rowBytes * (kTall + 1), 0);
  // The stream cut off near its end, and its checksum spoilt: each IDAT's CRC made good again.
  const auto respliced = [&good](std::size_t cut, bool spoilChecksum) {
    std::vector<std::uint8_t> out(good.begin(), good.begin() + 33);
    const std::size_t length = std::size_t{good[33]} << 24 | std::size_t{good[34]} << 16 |
                               std::size_t{good[35]} << 8 | good[36];
    std::vector<std::uint8_t> stream(good.begin() + 41,
                                     good.begin() + 41 + static_cast<std::ptrdiff_t>(length));
    stream.resize(stream.size() - cut);
    if (spoilChecksum) {
      stream.back() ^= 1;
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<std::uint8_t>(stream.size() >> shift));
    }
    const std::size_t start = out.size();
    out.insert(out.end(), {'I', 'D', 'A', 'T'});
    out.insert(out.end(), stream.begin(), stream.end());
    const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    out.insert(out.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    return out;
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> file;
    bool read;
  } kCases[] = {
      {"good", good, true},
      {"a filter byte past the five near the end", WithRaw(file, badFilter), false},
      {"a row short", WithRaw(file, rowShort), false},
      {"a row too many", WithRaw(file, extra), true},
      {"truncated stream", respliced(200, false), false},
      {"truncated checksum", respliced(2, false), false},
      {"bad checksum", respliced(0, true), false},
  };
  for (const auto& c : kCases) {
    const Verdict one = Judge(c.file, 1);
    const Verdict many = Judge(c.file, 8);
    EXPECT_EQ(one.refusal.empty(), c.read) << c.what << ": " << one.refusal;
    EXPECT_EQ(many.refusal, one.refusal) << c.what;
    EXPECT_EQ(many.pixels, one.pixels) << c.what;
    EXPECT_EQ(many.warnings, one.warnings) << c.what;
    EXPECT_EQ(many.failed, !c.read) << c.what;
    if (c.read) {
      EXPECT_EQ(many.pixels,
                Inverted(std::vector<std::uint8_t>(photo.pixels.begin(), photo.pixels.end())))
          << c.what;
    }
  }
}

}  // namespace
}  // namespace slidepack::tooling
