// SPDX-License-Identifier: MIT
#include "png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "tools/files/tool_error.h"
#include "tools/images/image.h"
#include "tools/images/png_strips.h"

namespace slidepack::tooling {

namespace {

// A photograph's rows, filtered, are mostly small noise with few repeats for zlib's matches to
// find: runs alone (Z_RLE) and Huffman codes do better on them than zlib's fast level, at half the
// time. On a 24-megapixel test photograph filtered by the row above: level 1 with runs 39.0 MB in
// 0.65 s on one core, level 1 as it stands 44.8 MB in 1.3 s, level 6 43.5 MB in 3.3 s.
constexpr int kStripLevel = 1;

enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// One row, filter byte first. above is the unfiltered row above, or null for none.
void FilterRow(Filter filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
               std::size_t pixelBytes, std::uint8_t* out) {
  out[0] = filter;
  ++out;
  switch (filter) {
    case kNone:
      std::memcpy(out, row, bytes);
      break;
    case kSub:
      for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - (i >= pixelBytes ? row[i - pixelBytes] : 0));
      }
      break;
    case kUp:
      for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
      }
      break;
    case kAverage:
      for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned left = i >= pixelBytes ? row[i - pixelBytes] : 0;
        out[i] = static_cast<std::uint8_t>(row[i] - ((left + above[i]) >> 1));
      }
      break;
    case kPaeth:
      for (std::size_t i = 0; i < bytes; ++i) {
        const int a = i >= pixelBytes ? row[i - pixelBytes] : 0;
        const int b = above[i];
        const int c = i >= pixelBytes ? above[i - pixelBytes] : 0;
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        out[i] = static_cast<std::uint8_t>(row[i] - predicted);
      }
      break;
  }
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

constexpr std::size_t kLargestChunk = std::size_t{1} << 30;

// Appends a chunk, or several of the same type when the data is larger than a chunk is best made.
void PutChunks(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
               std::size_t size) {
  std::size_t done = 0;
  do {
    const std::size_t part = std::min(size - done, kLargestChunk);
    PutBigEndian(out, static_cast<std::uint32_t>(part));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data + done, data + done + part);
    PutBigEndian(out, static_cast<std::uint32_t>(
                          crc32_z(0, out.data() + typeAt, static_cast<z_size_t>(part + 4))));
    done += part;
  } while (done < size);
}

class PngStrips final : public StripEncoder {
 public:
  PngStrips(int width, int height, int channels)
      : StripEncoder(width, height, channels, RowsFor(width, channels)),
        compressed_(static_cast<std::size_t>(Strips())),
        checksums_(static_cast<std::size_t>(Strips())) {}

  void EncodeStrip(int strip, const std::uint8_t* rows, std::size_t stride) override {
    const std::size_t bytes =
        static_cast<std::size_t>(width_) * static_cast<std::size_t>(channels_);
    const std::size_t pixelBytes = static_cast<std::size_t>(channels_);
    const int count = RowsOf(strip);
    PixelBytes filtered((bytes + 1) * static_cast<std::size_t>(count));  // every byte written
    for (int y = 0; y < count; ++y) {
      const std::uint8_t* row = rows + static_cast<std::size_t>(y) * stride;
      FilterRow(y == 0 ? kStripFirst : kStripRest, row, y == 0 ? nullptr : row - stride, bytes,
                pixelBytes, filtered.data() + static_cast<std::size_t>(y) * (bytes + 1));
    }
    checksums_[static_cast<std::size_t>(strip)] = adler32_z(1, filtered.data(), filtered.size());

    z_stream z{};
    if (const int started = deflateInit2(&z, kStripLevel, Z_DEFLATED, -15, 8, Z_RLE);
        started != Z_OK) {
      if (started == Z_MEM_ERROR) {
        throw std::bad_alloc();
      }
      throw RunError("cannot encode PNG: zlib could not start");
    }
    const bool last = strip == Strips() - 1;
    // The deflate data goes after room for its chunk's length and type, so that the strip
    // becomes its IDAT chunk where it lies (see TakeStrip).
    std::vector<std::uint8_t> out;
    try {
      out.resize(kChunkHead + deflateBound(&z, static_cast<uLong>(filtered.size())) + 16);
    } catch (...) {
      deflateEnd(&z);
      throw;
    }
    std::size_t used = kChunkHead;
    if (strip == 0) {
      // The zlib header: deflate with a 32 KiB window, the level's class, and check bits that
      // make the two bytes a multiple of 31.
      const unsigned levelClass = kStripLevel < 2    ? 0
                                  : kStripLevel < 6  ? 1
                                  : kStripLevel == 6 ? 2
                                                     : 3;
      const unsigned flags = levelClass << 6;
      out[used] = 0x78;
      out[used + 1] = static_cast<std::uint8_t>(flags + (31 - (0x7800u + flags) % 31) % 31);
      used += 2;
    }
    std::size_t fed = 0;
    int status = Z_OK;
    do {
      // zlib counts in 32 bits: feed a strip larger than that in parts.
      const std::size_t part = std::min<std::size_t>(filtered.size() - fed, 1u << 30);
      z.next_in = filtered.data() + fed;
      z.avail_in = static_cast<uInt>(part);
      fed += part;
      const int flush = fed < filtered.size() ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
      do {
        if (out.size() - used < 64) {
          out.resize(out.size() * 2);
        }
        z.next_out = out.data() + used;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, 1u << 30));
        const uInt room = z.avail_out;
        status = deflate(&z, flush);
        used += room - z.avail_out;
      } while (status == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    } while (fed < filtered.size() && status == Z_OK);
    deflateEnd(&z);
    if (status != (last ? Z_STREAM_END : Z_OK)) {
      throw RunError("cannot encode PNG: zlib failed");
    }
    out.resize(used);
    compressed_[static_cast<std::size_t>(strip)] = std::move(out);
  }

  std::vector<std::uint8_t> Opening() override {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> file(kSignature, kSignature + 8);
    std::vector<std::uint8_t> header;
    PutBigEndian(header, static_cast<std::uint32_t>(width_));
    PutBigEndian(header, static_cast<std::uint32_t>(height_));
    header.insert(header.end(), {8, static_cast<std::uint8_t>(channels_ == 4 ? 6 : 2), 0, 0, 0});
    PutChunks(file, "IHDR", header.data(), header.size());
    const std::uint8_t intent = 0;  // sRGB, perceptual: what libpng writes for an 8-bit image
    PutChunks(file, "sRGB", &intent, 1);
    // How the strips lie, for a reader that decodes them on many threads: one IDAT a strip,
    // which a strip's deflate data always fits unless a row alone is near a gigabyte.
    if (OneChunkAStrip()) {
      std::vector<std::uint8_t> rows;
      PutBigEndian(rows, static_cast<std::uint32_t>(rowsPerStrip_));
      PutChunks(file, kPngStripChunk, rows.data(), rows.size());
    }
    return file;
  }

  std::vector<std::uint8_t> TakeStrip(int strip) override {
    std::vector<std::uint8_t>& compressed = compressed_[static_cast<std::size_t>(strip)];
    const std::size_t size = compressed.size() - kChunkHead;
    if (OneChunkAStrip() && size > kLargestChunk) {
      throw RunError("cannot encode PNG: a strip does not fit one chunk");
    }
    if (size > kLargestChunk) {
      std::vector<std::uint8_t> chunks;
      chunks.reserve(size + 12 * (size / kLargestChunk + 1));
      PutChunks(chunks, "IDAT", compressed.data() + kChunkHead, size);
      compressed = {};
      return chunks;
    }
    // One chunk, made where the data lies: its length and type in the room left before it, its
    // CRC after.
    std::vector<std::uint8_t> chunk = std::move(compressed);
    compressed = {};
    static constexpr std::uint8_t kType[4] = {'I', 'D', 'A', 'T'};
    for (int i = 0; i < 4; ++i) {
      chunk[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
      chunk[static_cast<std::size_t>(4 + i)] = kType[i];
    }
    PutBigEndian(chunk, static_cast<std::uint32_t>(
                            crc32_z(0, chunk.data() + 4, static_cast<z_size_t>(size + 4))));
    return chunk;
  }

  std::vector<std::uint8_t> Closing() override {
    uLong checksum = 1;
    for (std::size_t s = 0; s < checksums_.size(); ++s) {
      const std::size_t raw = static_cast<std::size_t>(RowsOf(static_cast<int>(s))) *
                              (static_cast<std::size_t>(width_) * channels_ + 1);
      checksum = adler32_combine(checksum, checksums_[s], static_cast<z_off_t>(raw));
    }
    std::vector<std::uint8_t> file;
    std::vector<std::uint8_t> trailer;
    PutBigEndian(trailer, static_cast<std::uint32_t>(checksum));
    PutChunks(file, "IDAT", trailer.data(), trailer.size());
    PutChunks(file, "IEND", nullptr, 0);
    return file;
  }

 private:
  static constexpr std::size_t kChunkHead = 8;  // a chunk's length and type
  static constexpr Filter kStripFirst = kSub;
  static constexpr Filter kStripRest = kUp;

  // About a megabyte of pixels a strip: enough for zlib to find what there is, small enough to
  // spread over many threads.
  static int RowsFor(int width, int channels) {
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    const std::size_t rows = (std::size_t{1} << 20) / (bytes + 1);
    return static_cast<int>(std::clamp<std::size_t>(rows, 1, 4096));
  }

  bool OneChunkAStrip() const {
    const std::size_t raw = static_cast<std::size_t>(rowsPerStrip_) *
                            (static_cast<std::size_t>(width_) * channels_ + 1);
    return raw < kLargestChunk / 2;  // deflate never grows data by half
  }

  std::vector<std::vector<std::uint8_t>> compressed_;
  std::vector<uLong> checksums_;
};

// libpng's simplified API takes no allocator of ours: running out of memory shows in its message
// alone ("Out of memory", "insufficient memory"), and is no fault of the picture.
[[noreturn]] void ThrowPngImageError(png_image& png) {
  png_image_free(&png);
  const std::string_view message(png.message);
  const std::string_view memory = "memory";
  if (std::search(message.begin(), message.end(), memory.begin(), memory.end(),
                  [](char a, char b) { return (a | 0x20) == b; }) != message.end()) {
    throw std::bad_alloc();
  }
  throw RunError("cannot encode PNG: " + std::string(message));
}

}  // namespace

std::unique_ptr<StripEncoder> MakePngStripEncoder(int width, int height, int channels) {
  return std::make_unique<PngStrips>(width, height, channels);
}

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
    ThrowPngImageError(png);
  }
  std::vector<std::uint8_t> bytes(size);
  if (png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), stride,
                                nullptr) == 0) {
    ThrowPngImageError(png);
  }
  bytes.resize(size);
  return bytes;
}

std::vector<std::uint8_t> EncodePng(const Image& image) {
  // A photograph's noise barely compresses: at libpng's default effort a 24-megapixel picture
  // takes a quarter of a minute to write.
  constexpr std::size_t kLargePicture = std::size_t{1} << 20;
  if (image.PixelCount() >= kLargePicture) {
    const std::unique_ptr<StripEncoder> strips =
        MakePngStripEncoder(image.width, image.height, image.channels);
    const std::size_t stride =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
    for (int s = 0; s < strips->Strips(); ++s) {
      strips->EncodeStrip(s, image.Row(strips->FirstRow(s)), stride);
    }
    return strips->Finish();
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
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
      ThrowPngImageError(png);
    }
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace slidepack::tooling
