// SPDX-License-Identifier: MIT
// 8-bit RGB and RGBA PNGs whose pixel data is inflated and unfiltered by the tool, whole or row by
// row beside a whole inflate on another thread: the pixels are libpng's for every filter, size
// and chunk layout, rows handed on are never read again, and data libpng refuses is refused with
// libpng's words.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "support/test_images.h"
#include "tools/files/tool_error.h"
#include "tools/images/image_file.h"
#include "tools/images/png_reader.h"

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
std::vector<std::uint8_t> Write(const Image& photo, int filters, std::size_t chunk, bool textAfter,
                                bool interlaced = false) {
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
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, filters);
  png_set_compression_buffer_size(png, chunk);
  png_write_info(png, info);
  const int passes = interlaced ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < photo.height; ++y) {
      png_write_row(png, photo.Row(y));
    }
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

// As the preview calls the decoder: one of the threads kept idle for it, two from six threads.
ReadOptions WithThreads(int threads) {
  ReadOptions options;
  options.threads = threads;
  options.spareReturned = [] {};
  options.spares = threads >= 6 ? 2 : 1;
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

// The file's one IDAT stream cut off near its end (cut bytes), and its checksum spoilt when asked:
// the chunk's CRC made good again, so that only the stream is at fault.
std::vector<std::uint8_t> Respliced(const std::vector<std::uint8_t>& good, std::size_t cut,
                                    bool spoilChecksum) {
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
  const auto respliced = [&good](std::size_t cut, bool spoilChecksum) {
    return Respliced(good, cut, spoilChecksum);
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

// Holds the overlapped read's two inflaters in one order. The whole inflate starts once the
// decoding thread has reached row wholeAfterRow (-1: at once); the decoding thread waits at row
// waitAtRow until the whole inflate has ended (-1: never); the row-by-row inflate gives up at row
// zlibGivesUpAt (-1: never). Where the row-by-row inflate has a thread of its own: the whole
// inflate also waits for it to have inflated row wholeAfterInflated_; it holds row holdAt_ until
// the decoding thread has reached it and then, when holdToEnd_, until the whole inflate has ended
// and the decoding thread reached the last row; it gives up at row inflaterGivesUpAt_, once the
// decoding thread has reached it. Waits end after a few seconds, so a wrong order fails, not
// hangs; the rows it inflates ahead of the decoding thread are noted.
class Order final : public PngOverlapHooks {
 public:
  Order(int wholeAfterRow, int waitAtRow, int zlibGivesUpAt)
      : wholeAfterRow_(wholeAfterRow), waitAtRow_(waitAtRow), zlibGivesUpAt_(zlibGivesUpAt) {}

  void WholeInflateStarts() noexcept override {
    std::unique_lock<std::mutex> lock(mutex_);
    started_ = true;
    inTime_ = changed_.wait_for(lock, std::chrono::seconds(5), [this] {
      return reached_ >= wholeAfterRow_ && inflated_ >= wholeAfterInflated_;
    }) && inTime_;
  }
  bool RowInflated(int y) noexcept override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Ahead of the row the decoding thread is at, row 0 before it starts.
    mostAhead_ = std::max(mostAhead_, y - std::max(reached_, 0));
    if (y == holdAt_ || y == inflaterGivesUpAt_) {
      inTime_ = changed_.wait_for(lock, std::chrono::seconds(5), [this, y] {
        return reached_ >= y && (!holdToEnd_ || (ended_ && reached_ == kTall - 1));
      }) && inTime_;
    }
    inflated_ = y;
    changed_.notify_all();
    return y != inflaterGivesUpAt_;
  }
  void WholeInflateEnded() noexcept override {
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    reachedAtEnd_ = reached_;
    changed_.notify_all();
  }
  bool BeforeRow(int y) noexcept override {
    std::unique_lock<std::mutex> lock(mutex_);
    reached_ = y;
    changed_.notify_all();
    if (y == waitAtRow_) {
      inTime_ =
          changed_.wait_for(lock, std::chrono::seconds(5), [this] { return ended_; }) && inTime_;
    }
    return y != zlibGivesUpAt_;
  }
  // The spare thread's return, as the caller sees it: once, and only after the inflate ended.
  void SpareReturned() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++returns_;
    returnsBeforeEnd_ += ended_ ? 0 : 1;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const int wholeAfterRow_, waitAtRow_, zlibGivesUpAt_;
  int reached_ = -1;
  int reachedAtEnd_ = -1;  // the row the decoding thread had reached when the whole inflate ended
  bool started_ = false;
  bool ended_ = false;
  bool inTime_ = true;
  int returns_ = 0;
  int returnsBeforeEnd_ = 0;
  int wholeAfterInflated_ = -1;
  int holdAt_ = -1;
  bool holdToEnd_ = false;
  int inflaterGivesUpAt_ = -1;
  int inflated_ = -1;
  int mostAhead_ = -1000000;  // the most rows the row inflater was ahead of the decoding thread
};

// A listener that also notes how many rows it had when told of the failure.
class WatchingListener final : public RowListener {
 public:
  void RowsDecoded(Image& image, int rows) noexcept override { inner_.RowsDecoded(image, rows); }
  void DecodingFailed() noexcept override {
    rowsAtFailure_ = inner_.done_;
    inner_.DecodingFailed();
  }
  InvertingListener inner_;
  int rowsAtFailure_ = -1;
};

struct Ordered {
  std::string problem;
  std::vector<std::uint8_t> pixels;
  std::string warning;
  WatchingListener listener;
};

void DecodeInOrder(const std::vector<std::uint8_t>& file, Order& order, Ordered& out, int spares) {
  Image image;
  DecodeNotes notes;
  PngThreads threads;
  threads.threads = 8;
  threads.spares = spares;
  threads.spareReturned = [&order] { order.SpareReturned(); };
  threads.hooks = &order;
  out.problem = DecodePng(file.data(), file.size(), image, kDefaultLargestPixels, notes,
                          &out.listener, threads);
  out.pixels.assign(image.pixels.begin(), image.pixels.end());
  out.warning = notes.warning;
}

// Each order of the two inflaters, forced: the row-by-row inflate ahead to the last row, the whole
// inflate done before the first, the hand-over halfway, the row-by-row inflate giving up while the
// whole one takes the stream, and the whole inflate refusing the stream after rows went on; the
// row-by-row inflate on the decoding thread (one spare) and on its own (two). The pixels, refusal
// and warning are those of one thread; each of the caller's spare threads comes back once, the
// whole inflate's after it has ended.
TEST(PngInflate, EachOrderOfTheTwoInflatersGivesOneThreadsVerdict) {
  const Image photo = testing::SyntheticPhoto(kWide, kTall, 13);
  const std::vector<std::uint8_t> good = Write(photo, PNG_ALL_FILTERS, 1 << 20, false);
  const std::size_t rowBytes = kWide * 3 + 1;
  std::vector<std::uint8_t> raw = Inflated(good, rowBytes * kTall);
  raw.resize(rowBytes * (kTall + 1), 0);
  const std::vector<std::uint8_t> rowTooMany = WithRaw(good, raw);
  const std::vector<std::uint8_t> badChecksum = Respliced(good, 0, true);
  const struct {
    const char* what;
    const std::vector<std::uint8_t>& file;
    int wholeAfterRow, waitAtRow, zlibGivesUpAt;
    bool rowsFirst;  // rows handed on before the whole inflate's verdict
  } kCases[] = {
      {"row by row ahead", good, kTall - 1, -1, -1, true},
      {"whole ahead", good, -1, 0, -1, false},
      {"handed over halfway", good, 100, 200, -1, true},
      {"row by row gives up", good, 150, -1, 150, true},
      {"checksum refused, row by row ahead", badChecksum, kTall - 1, -1, -1, true},
      {"checksum refused halfway", badChecksum, 100, 200, -1, true},
      {"checksum refused first", badChecksum, -1, 0, -1, false},
      {"a row too many, refused halfway", rowTooMany, 100, 200, -1, true},
  };
  for (const auto& c : kCases) {
    for (const int spares : {1, 2}) {
      const Verdict one = Judge(c.file, 1);
      Order order(c.wholeAfterRow, c.waitAtRow, c.zlibGivesUpAt);
      Ordered many;
      DecodeInOrder(c.file, order, many, spares);
      EXPECT_TRUE(order.inTime_) << c.what;
      EXPECT_TRUE(order.started_) << c.what;
      EXPECT_EQ(order.returns_, spares) << c.what;
      EXPECT_LE(order.returnsBeforeEnd_, spares - 1) << c.what;
      if (c.rowsFirst) {
        EXPECT_GE(order.reachedAtEnd_, c.wholeAfterRow) << c.what;
      } else {
        EXPECT_LE(order.reachedAtEnd_, 0) << c.what;  // waiting at the first row, if there
      }
      if (one.refusal.empty()) {
        EXPECT_EQ(many.problem, "") << c.what;
        EXPECT_EQ(many.pixels, one.pixels) << c.what;
        EXPECT_EQ(many.warning.empty()
                      ? std::vector<std::string>{}
                      : std::vector<std::string>{"p.png: " + many.warning +
                                                 "; read as other readers read it"},
                  one.warnings)
            << c.what;
        EXPECT_FALSE(many.listener.inner_.failed_) << c.what;
        EXPECT_TRUE(many.listener.inner_.inOrder_) << c.what;
      } else {
        EXPECT_EQ("p.png: " + many.problem, one.refusal) << c.what;
        EXPECT_TRUE(many.pixels.empty()) << c.what;
        EXPECT_TRUE(many.listener.inner_.failed_) << c.what;
        // Refused after rows went on, where the whole inflate was held back until then.
        EXPECT_EQ(many.listener.rowsAtFailure_ > 0, c.rowsFirst) << c.what;
      }
    }
  }
  EXPECT_EQ(Judge(good, 1).pixels,
            Inverted(std::vector<std::uint8_t>(photo.pixels.begin(), photo.pixels.end())));
}

// The row inflater on a thread of its own hands rows over to the decoding thread, which
// unfilters, through a few rows' room, each order forced: the room full with the inflater waiting
// as the whole inflate ends; the decoding thread waiting for a row as the whole inflate ends, the
// inflater held to the end; the inflater giving up while the decoding thread waits; and a good
// file and one whose checksum is refused. Pixels and refusal are one thread's; the inflater never
// gets further ahead than its room.
TEST(PngInflate, EachHandOverBetweenTheRowInflaterAndTheUnfiltererGivesOneThreadsVerdict) {
  const Image photo = testing::SyntheticPhoto(kWide, kTall, 16);
  const std::vector<std::uint8_t> good = Write(photo, PNG_ALL_FILTERS, 1 << 20, false);
  const std::vector<std::uint8_t> badChecksum = Respliced(good, 0, true);
  constexpr int kRoom = PngOverlapHooks::kRowsAhead;
  const struct {
    const char* what;
    int wholeAfterRow, waitAtRow, wholeAfterInflated, holdAt;
    bool holdToEnd;
    int givesUpAt;
  } kOrders[] = {
      {"room full as the whole inflate ends", 0, 0, kRoom - 1, -1, false, -1},
      {"room full halfway", 150, 150, 150 + kRoom - 2, -1, false, -1},
      // Held where the decoding thread waits for rows (see kRowsAtOnce).
      {"unfilterer waits as the whole inflate ends", 96, -1, -1, 96, true, -1},
      {"inflater gives up as the unfilterer waits", 112, -1, -1, -1, false, 112},
  };
  for (const auto* file : {&good, &badChecksum}) {
    const Verdict one = Judge(*file, 1);
    for (const auto& c : kOrders) {
      Order order(c.wholeAfterRow, c.waitAtRow, -1);
      order.wholeAfterInflated_ = c.wholeAfterInflated;
      order.holdAt_ = c.holdAt;
      // A refused file's rows end early: held to the whole inflate's end only.
      order.holdToEnd_ = c.holdToEnd && file == &good;
      order.inflaterGivesUpAt_ = c.givesUpAt;
      Ordered many;
      DecodeInOrder(*file, order, many, 2);
      const std::string what = std::string(c.what) + (file == &good ? "" : ", checksum refused");
      EXPECT_TRUE(order.inTime_) << what;
      EXPECT_EQ(order.returns_, 2) << what;
      EXPECT_LT(order.mostAhead_, kRoom) << what;
      if (one.refusal.empty()) {
        EXPECT_EQ(many.problem, "") << what;
        EXPECT_EQ(many.pixels, one.pixels) << what;
        EXPECT_TRUE(many.listener.inner_.inOrder_) << what;
      } else {
        EXPECT_EQ("p.png: " + many.problem, one.refusal) << what;
        EXPECT_TRUE(many.pixels.empty()) << what;
        EXPECT_TRUE(many.listener.inner_.failed_) << what;
      }
    }
  }
}

// --threads N means N at work: the decoder runs threads of its own only on those the caller keeps
// idle for it, and hands them back at once when it runs none (a small picture, JPEG, libpng's
// rows), before the first row, so the caller's threads are not idle for the whole decode.
TEST(PngInflate, TheDecodersOwnThreadIsOneOfTheCallers) {
  const Image photo = testing::SyntheticPhoto(kWide, kTall, 14);
  const std::vector<std::uint8_t> large = Write(photo, PNG_ALL_FILTERS, 8192, false);
  {
    Order order(-1, -1, -1);
    Image image;
    DecodeNotes notes;
    InvertingListener listener;
    PngThreads threads;
    threads.threads = 8;
    threads.hooks = &order;  // no spare thread given
    EXPECT_EQ(DecodePng(large.data(), large.size(), image, kDefaultLargestPixels, notes, &listener,
                        threads),
              "");
    EXPECT_FALSE(order.started_);
    EXPECT_EQ(listener.done_, kTall);
  }
  const Image small = testing::SyntheticPhoto(100, 80, 15);
  const struct {
    const char* what;
    std::vector<std::uint8_t> file;
  } kCases[] = {
      {"small PNG", Write(small, PNG_ALL_FILTERS, 8192, false)},
      {"PNG libpng reads", Write(photo, PNG_ALL_FILTERS, 8192, false, true)},
      {"JPEG", EncodeImage(photo, ImageFormat::kJpeg)},
  };
  for (const auto& c : kCases) {
    for (const int spares : {1, 2}) {
      class FirstRow final : public RowListener {
       public:
        void RowsDecoded(Image&, int) noexcept override {
          returnedBeforeFirstRow_ =
              returnedBeforeFirstRow_ || (calls_++ == 0 && returns_ == spares_);
        }
        void DecodingFailed() noexcept override {}
        explicit FirstRow(int spares) : spares_(spares) {}
        const int spares_;
        int returns_ = 0;
        int calls_ = 0;
        bool returnedBeforeFirstRow_ = false;
      } listener(spares);
      ReadOptions options;
      options.threads = 8;
      options.spareReturned = [&listener] { ++listener.returns_; };
      options.spares = spares;
      DecodeImage(c.file, "p", options, nullptr, &listener);
      EXPECT_EQ(listener.returns_, spares) << c.what;
      EXPECT_TRUE(listener.returnedBeforeFirstRow_) << c.what;
    }
  }
}

}  // namespace
}  // namespace slidepack::tooling
