// SPDX-License-Identifier: MIT
#include "png_reader.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "tools/images/exif_orientation.h"
#include "tools/images/image_file.h"

#if SLIDEPACK_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace slidepack::tooling {
namespace {

// Deflate codes a run of 258 bytes in two bits at best: no PNG's pixel data is smaller than
// 1/1032 of what it unpacks to.
constexpr std::uint64_t kLargestDeflateRatio = 1032;
// Ancillary chunks (a colour profile, text) get no more memory than this.
constexpr png_alloc_size_t kLargestChunk = 16u << 20;

// Everything the libpng callbacks reach. libpng reports errors by longjmp, so the function that
// calls setjmp keeps only plain locals; the vectors live here, owned by the caller's frame.
struct PngSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset = 0;
  char message[200] = "";
  std::vector<png_bytep> rows;
  bool outOfMemory = false;  // an allocation of libpng's (or its zlib's) failed
  char warning[200] = "";    // the first warning read past, and how many there were
  int warnings = 0;
  int toldRows = 0;  // the rows a listener was told of, when the pixel data is to be read again
};

// libpng's allocations, so that running out of memory is told apart from a broken file: libpng
// words it in several ways, and zlib's own failures come through it too.
png_voidp Allocate(png_structp png, png_alloc_size_t size) {
  void* memory = std::malloc(size);
  if (memory == nullptr) {
    static_cast<PngSource*>(png_get_mem_ptr(png))->outOfMemory = true;
  }
  return memory;
}

void Free(png_structp, png_voidp memory) {
  std::free(memory);
}

void OnError(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}

// libpng only warns when the image data's checksum (zlib's Adler-32) fails after the last row has
// come out: the pixels are then not the ones written (strips of the tool's own files swapped, say),
// which is an error, as a checksum failing amid the rows already is. Other warnings concern
// ancillary data (a colour profile, text, bytes after the image data): the file is read as other
// readers read it, and the first is told.
void OnWarning(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  if (std::strstr(message, "incorrect data check") != nullptr) {
    OnError(png, message);
  }
  if (source->warnings++ == 0) {
    std::snprintf(source->warning, sizeof source->warning, "%s", message);
  }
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

// The caller's idle threads (see PngThreads), each handed back once: by the decoder's own threads
// as they end, or all by the decoding thread where it runs none; at the latest when the decode
// returns.
class SpareThread {
 public:
  SpareThread(const std::function<void()>& returned, int count)
      : returned_(returned), left_(returned ? std::max(count, 0) : 0) {}
  SpareThread(const SpareThread&) = delete;
  SpareThread& operator=(const SpareThread&) = delete;
  ~SpareThread() { Return(); }
  int Held() const { return left_.load(std::memory_order_acquire); }
  // Every one still held.
  void Return() noexcept {
    while (ReturnOne()) {
    }
  }
  // One of them, when any is still held.
  bool ReturnOne() noexcept {
    int left = left_.load(std::memory_order_acquire);
    do {
      if (left == 0) {
        return false;
      }
    } while (!left_.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel));
    try {
      returned_();
    } catch (...) {
      // The caller's thread stays idle: its others share the work.
    }
    return true;
  }

 private:
  const std::function<void()>& returned_;
  std::atomic<int> left_;
};

// Grows a large buffer the decoder writes whole, its new pages backed by large ones where the
// system can (see AdviseLargePages).
template <class Bytes>
void ResizeOnLargePages(Bytes& bytes, std::size_t size) {
  bytes.reserve(size);
  if (size > bytes.size()) {
    AdviseLargePages(bytes.data() + bytes.size(), size - bytes.size());
  }
  bytes.resize(size);
}

std::string TooLarge(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) +
         " pixels, too large to hold in memory";
}

#if SLIDEPACK_HAVE_LIBDEFLATE
std::uint32_t BigEndian32At(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         at[3];
}

// A tEXt chunk libpng reads without a word: a keyword of 1 to 79 printable Latin-1 characters,
// no space at either end or two together, then a NUL.
bool PlainText(const std::uint8_t* data, std::size_t length) {
  const void* end = std::memchr(data, 0, std::min<std::size_t>(length, 80));
  if (end == nullptr) {
    return false;
  }
  const std::size_t keyword =
      static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data);
  if (keyword == 0 || data[0] == ' ' || data[keyword - 1] == ' ') {
    return false;
  }
  for (std::size_t i = 0; i < keyword; ++i) {
    const std::uint8_t c = data[i];
    if (c < 32 || (c > 126 && c < 161) || (c == ' ' && data[i + 1] == ' ')) {
      return false;
    }
  }
  return true;
}

// Undoes a row's filter pixel by pixel, predict(left, up, upLeft) giving each byte's prediction:
// the rows are one long chain of dependencies, so the pixel to the left stays in registers (one
// variable a byte, which a compiler keeps there where it would spill an array), and a pixel's
// bytes are all read before any is written (out may lie just before in, see UnfilterRow).
template <std::size_t C, class Predict>
void UnfilterPixels(const std::uint8_t* in, const std::uint8_t* above, std::size_t rowBytes,
                    std::uint8_t* out, Predict predict) {
  static_assert(C == 3 || C == 4);
  unsigned left0 = 0, left1 = 0, left2 = 0, left3 = 0;
  for (std::size_t at = 0; at < rowBytes; at += C) {
    const unsigned byte0 = in[at], byte1 = in[at + 1], byte2 = in[at + 2];
    const unsigned byte3 = C == 4 ? in[at + 3] : 0;
    const bool first = at == 0;
    left0 = (byte0 + predict(left0, above[at], first ? 0u : above[at - C])) & 0xFF;
    left1 = (byte1 + predict(left1, above[at + 1], first ? 0u : above[at + 1 - C])) & 0xFF;
    left2 = (byte2 + predict(left2, above[at + 2], first ? 0u : above[at + 2 - C])) & 0xFF;
    out[at] = static_cast<std::uint8_t>(left0);
    out[at + 1] = static_cast<std::uint8_t>(left1);
    out[at + 2] = static_cast<std::uint8_t>(left2);
    if constexpr (C == 4) {
      left3 = (byte3 + predict(left3, above[at + 3], first ? 0u : above[at + 3 - C])) & 0xFF;
      out[at + 3] = static_cast<std::uint8_t>(left3);
    }
  }
}

// Undoes the filter of one row: its filtered bytes `in`, the unfiltered row above (zeros for the
// first row), written to `out`, which may lie before `in` in the same memory (the rows are
// unfiltered in place, each filtered row a byte longer than a row of pixels). C: bytes a pixel.
template <std::size_t C>
void UnfilterRow(std::uint8_t filter, const std::uint8_t* in, const std::uint8_t* above,
                 std::size_t rowBytes, std::uint8_t* out) {
  switch (filter) {
    case 0:
      std::memmove(out, in, rowBytes);
      break;
    case 1:
      UnfilterPixels<C>(in, above, rowBytes, out,
                        [](unsigned left, unsigned, unsigned) { return left; });
      break;
    case 2:
      for (std::size_t i = 0; i < rowBytes; ++i) {
        out[i] = static_cast<std::uint8_t>(in[i] + above[i]);
      }
      break;
    case 3:
      UnfilterPixels<C>(in, above, rowBytes, out,
                        [](unsigned left, unsigned up, unsigned) { return (left + up) >> 1; });
      break;
    default:  // 4, Paeth: checked before
      // On a photograph the choice goes either way at random: made without branches.
      UnfilterPixels<C>(in, above, rowBytes, out, [](unsigned left, unsigned up, unsigned upLeft) {
        const int a = static_cast<int>(left);
        const int b = static_cast<int>(up);
        const int c = static_cast<int>(upLeft);
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        const unsigned nearerOfUpAndUpLeft = pb <= pc ? up : upLeft;
        return pa <= pb && pa <= pc ? left : nearerOfUpAndUpLeft;
      });
      break;
  }
}

// The pixel data of a file whose every chunk from the first IDAT on is sound, and as libpng reads
// without a word: one run of IDAT chunks, plain tEXt, IEND, nothing after. Empty for any other.
struct PixelData {
  const std::uint8_t* stream = nullptr;  // the zlib stream, in the file or in `joined`
  std::size_t size = 0;
  PixelBytes joined;  // the IDAT chunks' data one after another, when several
};

bool FindPixelData(const std::uint8_t* data, std::size_t size, PixelData& pixelData) {
  std::vector<std::pair<std::size_t, std::size_t>> idats;
  std::size_t packed = 0;
  int texts = 0;
  for (std::size_t at = 8;;) {
    if (size - at < 12) {
      return false;
    }
    const std::size_t length = BigEndian32At(data + at);
    if (length > size - at - 12) {
      return false;
    }
    const std::uint8_t* type = data + at + 4;
    const std::uint8_t* content = type + 4;
    const bool idat = std::memcmp(type, "IDAT", 4) == 0;
    if ((idat || !idats.empty()) &&
        libdeflate_crc32(0, type, length + 4) != BigEndian32At(content + length)) {
      return false;
    }
    if (idat) {
      if (!idats.empty() && idats.back().first + idats.back().second + 12 != at + 8) {
        return false;  // IDAT chunks apart
      }
      idats.emplace_back(at + 8, length);
      packed += length;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      if (length != 0 || at + 12 != size) {
        return false;
      }
      break;
    } else if (!idats.empty() && (std::memcmp(type, "tEXt", 4) != 0 ||
                                  !PlainText(content, length) || ++texts > 100)) {
      return false;
    }
    at += 12 + length;
  }
  if (idats.empty()) {
    return false;
  }
  pixelData.size = packed;
  pixelData.stream = data + idats.front().first;
  if (idats.size() > 1) {
    ResizeOnLargePages(pixelData.joined, packed);
    std::size_t to = 0;
    for (const auto& [from, length] : idats) {
      std::memcpy(pixelData.joined.data() + to, data + from, length);
      to += length;
    }
    pixelData.stream = pixelData.joined.data();
  }
  return true;
}

// Unfilters row y of the image from its filtered bytes (filter byte first), the row above read
// from the image (or zeros). False for a filter byte past the five.
bool UnfilterImageRow(const std::uint8_t* filtered, const std::uint8_t* zeros, Image& image,
                      std::size_t y) {
  if (filtered[0] > 4) {
    return false;
  }
  const std::size_t rowBytes =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
  std::uint8_t* row = image.pixels.data() + y * rowBytes;
  const std::uint8_t* above = y == 0 ? zeros : row - rowBytes;
  if (image.channels == 3) {
    UnfilterRow<3>(filtered[0], filtered + 1, above, rowBytes, row);
  } else {
    UnfilterRow<4>(filtered[0], filtered + 1, above, rowBytes, row);
  }
  return true;
}

// The pixel data of an 8-bit RGB or RGBA PNG that libpng has read the header of, with no
// transformation asked, inflated whole by libdeflate (faster than zlib) into the image's own
// memory and unfiltered there in place, the rows told to the listener as they are done. Only a
// stream that inflates to exactly the rows and passes its checksum, and whose filter bytes are
// all known: anything else returns false before the image or the listener is touched, and
// libpng reads on and judges the file.
bool InflateWhole(const PixelData& pixelData, Image& image, RowListener* listener) noexcept {
  const std::size_t height = static_cast<std::size_t>(image.height);
  const std::size_t rowBytes =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
  std::vector<std::uint8_t> zeros;  // the row above the first
  try {
    zeros.assign(rowBytes, 0);
    // The filtered rows go where the pixels will be, each a byte longer: room for them all,
    // which the inflater fills only as far as the data goes.
    const std::size_t filteredBytes = (rowBytes + 1) * height;
    ResizeOnLargePages(image.pixels, filteredBytes);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (inflater == nullptr) {
      image.pixels = {};
      return false;
    }
    std::size_t in = 0;
    std::size_t out = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        inflater, pixelData.stream, pixelData.size, image.pixels.data(), filteredBytes, &in, &out);
    libdeflate_free_decompressor(inflater);
    bool good = result == LIBDEFLATE_SUCCESS && in == pixelData.size && out == filteredBytes;
    for (std::size_t y = 0; good && y < height; ++y) {
      good = image.pixels[y * (rowBytes + 1)] <= 4;
    }
    if (!good) {
      image.pixels = {};
      return false;
    }
  } catch (const std::exception&) {
    image.pixels = {};
    return false;
  }
  if (listener != nullptr) {
    listener->RowsDecoded(image, 0);
  }
  for (std::size_t y = 0; y < height; ++y) {
    // In place: row y's filtered bytes lie after its pixels, and before the next row's.
    UnfilterImageRow(image.pixels.data() + y * (rowBytes + 1), zeros.data(), image, y);
    // Rows above the one just done are no longer read: every few, tell the listener.
    if (listener != nullptr && y % 16 == 0 && y > 0) {
      listener->RowsDecoded(image, static_cast<int>(y));
    }
  }
  image.pixels.resize(rowBytes * height);  // smaller: stays where it is
  if (listener != nullptr) {
    listener->RowsDecoded(image, image.height);
  }
  return true;
}

// Inflates the next filtered row (bytes long) from the zlib stream, giving it more input as it
// needs. False when the stream ends or breaks first.
bool InflateRow(z_stream& z, const std::uint8_t*& nextInput, std::size_t& inputLeft,
                std::uint8_t* out, std::size_t bytes) {
  z.next_out = out;
  z.avail_out = static_cast<uInt>(bytes);
  while (z.avail_out > 0) {
    if (z.avail_in == 0) {
      if (inputLeft == 0) {
        return false;
      }
      const std::size_t part = std::min<std::size_t>(inputLeft, 1u << 30);
      z.next_in = const_cast<std::uint8_t*>(nextInput);
      z.avail_in = static_cast<uInt>(part);
      nextInput += part;
      inputLeft -= part;
    }
    const int status = inflate(&z, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      return z.avail_out == 0;
    }
    if (status != Z_OK) {
      return false;
    }
  }
  return true;
}

enum class Overlap {
  kDone,
  kDeclined,   // nothing told, the image as it was: another way may read the pixels
  kAbandoned,  // the listener has rows: the file is to be read again whole
};

// The whole inflate of the two overlapped readers, on its own thread: whether libdeflate took the
// stream exactly (every byte read, every filtered row filled). hooks (tests) may hold it.
bool InflateWholeAlongside(libdeflate_decompressor* inflater, const PixelData& pixelData,
                           PixelBytes& whole, PngOverlapHooks* hooks) noexcept {
  if (hooks != nullptr) {
    hooks->WholeInflateStarts();
  }
  std::size_t in = 0;
  std::size_t out = 0;
  const libdeflate_result result = libdeflate_zlib_decompress_ex(
      inflater, pixelData.stream, pixelData.size, whole.data(), whole.size(), &in, &out);
  return result == LIBDEFLATE_SUCCESS && in == pixelData.size && out == whole.size();
}

// Inflating a stream whole is faster than in pieces, but nothing can be done with the rows until
// it ends. So libdeflate inflates the whole stream on a thread of its own, while this one inflates
// it row by row with zlib, unfilters each row and hands it on; once libdeflate is done, the rest
// of the rows are unfiltered from its output, and it alone judges the stream (exact length,
// checksum). The rows zlib gave are the same bytes: both read the same stream, and a stream
// libdeflate refuses abandons the attempt. told: the rows the listener was last told of.
// The whole inflate runs on the caller's spare thread, returned as it ends; hooks (tests) may
// hold either side.
Overlap InflateAlongside(const PixelData& pixelData, Image& image, RowListener& listener, int& told,
                         SpareThread& spare, PngOverlapHooks* hooks) noexcept {
  const std::size_t height = static_cast<std::size_t>(image.height);
  const std::size_t rowBytes =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
  const std::size_t filteredRow = rowBytes + 1;
  if (filteredRow > (std::size_t{1} << 30)) {
    return Overlap::kDeclined;
  }
  PixelBytes whole;
  std::vector<std::uint8_t> zeros;
  std::vector<std::uint8_t> row;
  try {
    ResizeOnLargePages(whole, filteredRow * height);
    zeros.assign(rowBytes, 0);
    row.resize(filteredRow);
    ResizeOnLargePages(image.pixels, rowBytes * height);
  } catch (const std::exception&) {
    image.pixels = {};
    return Overlap::kDeclined;
  }
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  z_stream z{};
  // zlib reads the deflate data alone, past the stream's two-byte header, without a checksum of
  // its own: libdeflate checks header and checksum.
  if (pixelData.size < 2 || inflater == nullptr || inflateInit2(&z, -15) != Z_OK) {
    libdeflate_free_decompressor(inflater);
    image.pixels = {};
    return Overlap::kDeclined;
  }
  enum : int { kInflating, kInflated, kRefused };
  std::atomic<int> wholeState{kInflating};
  std::thread helper;
  try {
    helper = std::thread([&pixelData, &whole, inflater, &wholeState, &spare, hooks] {
      const bool exact = InflateWholeAlongside(inflater, pixelData, whole, hooks);
      wholeState.store(exact ? kInflated : kRefused, std::memory_order_release);
      if (hooks != nullptr) {
        hooks->WholeInflateEnded();
      }
      spare.ReturnOne();
    });
  } catch (const std::exception&) {
    inflateEnd(&z);
    libdeflate_free_decompressor(inflater);
    image.pixels = {};
    return Overlap::kDeclined;
  }
  listener.RowsDecoded(image, 0);
  told = 0;
  const std::uint8_t* nextInput = pixelData.stream + 2;
  std::size_t inputLeft = pixelData.size - 2;
  bool zlibGood = true;
  bool good = true;
  for (std::size_t y = 0; good && y < height; ++y) {
    const std::uint8_t* filtered = whole.data() + y * filteredRow;
    const bool zlibMayGoOn = hooks == nullptr || hooks->BeforeRow(static_cast<int>(y));
    const int state = wholeState.load(std::memory_order_acquire);
    if (state == kRefused) {
      good = false;  // read again whole: no use going on
      break;
    }
    if (state != kInflated) {
      zlibGood =
          zlibGood && zlibMayGoOn && InflateRow(z, nextInput, inputLeft, row.data(), filteredRow);
      if (zlibGood) {
        filtered = row.data();
      } else {
        // zlib gives up where libdeflate may not: libdeflate's word is the one that counts.
        helper.join();
        good = wholeState.load(std::memory_order_acquire) == kInflated;
      }
    }
    good = good && UnfilterImageRow(filtered, zeros.data(), image, y);
    // Rows above the one just done are no longer read: every few, tell the listener.
    if (good && y % 16 == 0 && y > 0) {
      told = static_cast<int>(y);
      listener.RowsDecoded(image, told);
    }
  }
  inflateEnd(&z);
  if (helper.joinable()) {
    helper.join();
  }
  libdeflate_free_decompressor(inflater);
  if (!good || wholeState.load(std::memory_order_acquire) != kInflated) {
    return Overlap::kAbandoned;
  }
  told = image.height;
  listener.RowsDecoded(image, told);
  return Overlap::kDone;
}

// Rows are told to the listener this many at a time (after the first).
constexpr std::size_t kTellEvery = PngOverlapHooks::kRowsAtOnce;

// What the three threads of InflatePiped share. The row inflater and the unfilterer hand rows
// over through a ring of kRowsAhead filtered rows: inflated counts the rows put in it, taken the
// rows the unfilterer is done with, so the inflater writes a slot only once its row is taken.
struct PipedRows {
  static constexpr std::size_t kRing = PngOverlapHooks::kRowsAhead;
  enum : int { kInflating, kInflated, kRefused };
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t inflated = 0;
  std::size_t taken = 0;
  bool rowsFailed = false;  // the row inflater gave up
  bool stop = false;        // the unfilterer needs no more rows from it
  // Each side sleeps only when it must, and is woken only then: the unfilterer, faster than the
  // inflater, waits for a batch of rows (a wake-up a row cost the inflater a sixth of its time).
  std::size_t wanted = 0;  // the rows the waiting unfilterer waits for; 0 while it is not waiting
  bool inflaterWaits = false;
  std::atomic<int> wholeState{kInflating};
};

// The row-by-row inflate of InflateAlongside on a thread of its own: it only inflates, into the
// ring, while the decoding thread unfilters and hands rows on, and libdeflate inflates whole on a
// third. It stops once libdeflate is done, or when the unfilterer wants no more.
void InflateRows(const PixelData& pixelData, std::size_t filteredRow, std::size_t height,
                 std::uint8_t* ring, PipedRows& piped, PngOverlapHooks* hooks) noexcept {
  z_stream z{};
  bool good = inflateInit2(&z, -15) == Z_OK;
  if (!good) {
    const std::lock_guard<std::mutex> lock(piped.mutex);
    piped.rowsFailed = true;  // libdeflate's rows only
    piped.changed.notify_all();
  }
  const std::uint8_t* nextInput = pixelData.stream + 2;
  std::size_t inputLeft = pixelData.size - 2;
  for (std::size_t y = 0; good && y < height; ++y) {
    {
      std::unique_lock<std::mutex> lock(piped.mutex);
      piped.inflaterWaits = true;
      piped.changed.wait(lock, [&] {
        return piped.stop ||
               piped.wholeState.load(std::memory_order_acquire) != PipedRows::kInflating ||
               y - piped.taken < PipedRows::kRing;
      });
      piped.inflaterWaits = false;
      if (piped.stop || piped.wholeState.load(std::memory_order_acquire) != PipedRows::kInflating) {
        break;
      }
    }
    good = InflateRow(z, nextInput, inputLeft, ring + y % PipedRows::kRing * filteredRow,
                      filteredRow) &&
           (hooks == nullptr || hooks->RowInflated(static_cast<int>(y)));
    const std::lock_guard<std::mutex> lock(piped.mutex);
    if (good) {
      piped.inflated = y + 1;
    } else {
      piped.rowsFailed = true;
    }
    if (piped.wanted != 0 && (!good || piped.inflated >= piped.wanted)) {
      piped.changed.notify_all();
    }
  }
  inflateEnd(&z);
}

// InflateAlongside with its row-by-row inflate on a second spare thread (see InflateRows): the
// same rows, verdicts and hand-over to libdeflate's output, the unfiltering off the inflater's
// thread.
Overlap InflatePiped(const PixelData& pixelData, Image& image, RowListener& listener, int& told,
                     SpareThread& spare, PngOverlapHooks* hooks) noexcept {
  const std::size_t height = static_cast<std::size_t>(image.height);
  const std::size_t rowBytes =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
  const std::size_t filteredRow = rowBytes + 1;
  if (filteredRow > (std::size_t{1} << 30) || pixelData.size < 2) {
    return Overlap::kDeclined;
  }
  PixelBytes whole;
  std::vector<std::uint8_t> zeros;
  std::vector<std::uint8_t> ring;
  try {
    ResizeOnLargePages(whole, filteredRow * height);
    zeros.assign(rowBytes, 0);
    ring.resize(filteredRow * PipedRows::kRing);
    ResizeOnLargePages(image.pixels, rowBytes * height);
  } catch (const std::exception&) {
    image.pixels = {};
    return Overlap::kDeclined;
  }
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (inflater == nullptr) {
    image.pixels = {};
    return Overlap::kDeclined;
  }
  PipedRows piped;
  std::thread wholeThread;
  std::thread rowThread;
  try {
    wholeThread = std::thread([&pixelData, &whole, inflater, &piped, &spare, hooks] {
      const bool exact = InflateWholeAlongside(inflater, pixelData, whole, hooks);
      {
        const std::lock_guard<std::mutex> lock(piped.mutex);
        piped.wholeState.store(exact ? PipedRows::kInflated : PipedRows::kRefused,
                               std::memory_order_release);
        piped.changed.notify_all();
      }
      if (hooks != nullptr) {
        hooks->WholeInflateEnded();
      }
      spare.ReturnOne();
    });
    rowThread = std::thread([&pixelData, filteredRow, height, &ring, &piped, &spare, hooks] {
      InflateRows(pixelData, filteredRow, height, ring.data(), piped, hooks);
      spare.ReturnOne();
    });
  } catch (const std::exception&) {
    if (wholeThread.joinable()) {
      wholeThread.join();
    }
    libdeflate_free_decompressor(inflater);
    image.pixels = {};
    return Overlap::kDeclined;
  }
  listener.RowsDecoded(image, 0);
  told = 0;
  bool fromRing = true;
  bool good = true;
  for (std::size_t y = 0; good && y < height; ++y) {
    const bool rowsMayGoOn = hooks == nullptr || hooks->BeforeRow(static_cast<int>(y));
    const std::uint8_t* filtered = whole.data() + y * filteredRow;
    bool taking = false;
    {
      std::unique_lock<std::mutex> lock(piped.mutex);
      piped.taken = y;  // the row above is unfiltered: its slot is free
      fromRing = fromRing && rowsMayGoOn;
      piped.stop = !fromRing;
      if (piped.inflaterWaits || piped.stop) {
        piped.changed.notify_all();
      }
      // Rows come no sooner for waking at each: wait for the next few the listener is told of.
      constexpr std::size_t kAtOnce = PngOverlapHooks::kRowsAtOnce;
      const auto inflating = [&piped] {
        return piped.wholeState.load(std::memory_order_acquire) == PipedRows::kInflating;
      };
      if (fromRing && piped.inflated <= y && !piped.rowsFailed && inflating()) {
        piped.wanted = std::min((y / kAtOnce + 1) * kAtOnce, height);
        piped.changed.wait(lock, [&] {
          return piped.inflated >= piped.wanted || piped.rowsFailed || !inflating();
        });
        piped.wanted = 0;
      }
      const int state = piped.wholeState.load(std::memory_order_acquire);
      if (state == PipedRows::kRefused) {
        good = false;  // read again whole: no use going on
        break;
      }
      if (state == PipedRows::kInflating) {
        // The ring's row, else (the row inflater gave up where libdeflate may not) libdeflate's
        // word, the one that counts.
        taking = fromRing && piped.inflated > y;
        if (!taking) {
          fromRing = false;
          piped.stop = true;
          piped.changed.notify_all();
          piped.changed.wait(lock, [&] {
            return piped.wholeState.load(std::memory_order_acquire) != PipedRows::kInflating;
          });
          good = piped.wholeState.load(std::memory_order_acquire) == PipedRows::kInflated;
        }
      }
    }
    if (taking) {
      filtered = ring.data() + y % PipedRows::kRing * filteredRow;
    }
    good = good && UnfilterImageRow(filtered, zeros.data(), image, y);
    if (good && y % kTellEvery == 0 && y > 0) {
      told = static_cast<int>(y);
      listener.RowsDecoded(image, told);
    }
  }
  {
    const std::lock_guard<std::mutex> lock(piped.mutex);
    piped.stop = true;
    piped.changed.notify_all();
  }
  rowThread.join();
  wholeThread.join();
  libdeflate_free_decompressor(inflater);
  if (!good || piped.wholeState.load(std::memory_order_acquire) != PipedRows::kInflated) {
    return Overlap::kAbandoned;
  }
  told = image.height;
  listener.RowsDecoded(image, told);
  return Overlap::kDone;
}
#endif

// How Decode ended.
enum class Outcome {
  kDecoded,
  kBroken,        // libpng's error (message set)
  kTooLarge,      // the image cannot be held (sizeProblem set)
  kReadAgain,     // the overlapped inflate gave up with rows told: decode the file again whole
  kLeftToLibpng,  // (ReadPlainPixels) the pixel data is not one it takes
};

// libpng's read and info structs, destroyed with the frame that holds them.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// What the header says, once libpng's transformations to 8-bit RGB(A) are asked for.
struct Layout {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int channels = 0;
  bool plain = false;  // 8-bit RGB or RGBA needing no transformation: the rows as they stand
  bool interlaced = false;
};

// Reads the chunks up to the pixel data, notes an eXIf chunk's orientation, and asks libpng for
// 8-bit RGB or RGBA rows. Under the caller's setjmp.
Outcome ReadHeader(png_structp png, png_infop info, std::uint64_t largestPixels, DecodeNotes& notes,
                   std::string& sizeProblem, Layout& layout) {
  // The pixel cap was checked on the header already, with a message that says how large; these
  // are libpng's own guards, on each side and on every ancillary chunk.
  const auto side =
      static_cast<png_uint_32>(std::min<std::uint64_t>(largestPixels, PNG_UINT_31_MAX));
  png_set_user_limits(png, side, side);
  png_set_chunk_malloc_max(png, kLargestChunk);
  png_read_info(png, info);

  layout.width = png_get_image_width(png, info);
  layout.height = png_get_image_height(png, info);
  sizeProblem = CheckImageFitsInMemory(layout.width, layout.height);
  if (!sizeProblem.empty()) {
    return Outcome::kTooLarge;
  }
  // EXIF before the pixels, where browsers look for it.
  png_bytep exif = nullptr;
  png_uint_32 exifSize = 0;
  if (png_get_eXIf_1(png, info, &exifSize, &exif) != 0 && exif != nullptr) {
    notes.orientation = ExifOrientation(exif, exifSize, true);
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
  layout.plain = (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA) &&
                 !transparency && png_get_bit_depth(png, info) == 8;
  layout.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (layout.interlaced) {
    png_set_interlace_handling(png);
  }
  png_read_update_info(png, info);
  layout.channels = png_get_channels(png, info);
  return Outcome::kDecoded;
}

// An interlaced image: every pass fills rows all over it, so it is needed whole from the start,
// and a listener hears of it only at the end. Under the caller's setjmp.
Outcome ReadInterlaced(png_structp png, PngSource& source, const Layout& layout, Image& image,
                       std::string& sizeProblem, RowListener* listener) {
  if (!AllocateImage(image, static_cast<int>(layout.width), static_cast<int>(layout.height),
                     layout.channels) ||
      !AllocateRows(source, image)) {
    sizeProblem = TooLarge(layout.width, layout.height);
    return Outcome::kTooLarge;
  }
  if (listener != nullptr) {
    listener->RowsDecoded(image, 0);
  }
  png_read_image(png, source.rows.data());
  return Outcome::kDecoded;
}

// The rows one by one through libpng, memory taken as they come. Under the caller's setjmp.
Outcome ReadRows(png_structp png, const Layout& layout, Image& image, std::string& sizeProblem,
                 RowListener* listener) {
  if (listener != nullptr && !ReserveWhole(image)) {
    sizeProblem = TooLarge(layout.width, layout.height);
    return Outcome::kTooLarge;
  }
  if (listener != nullptr) {
    listener->RowsDecoded(image, 0);
  }
  for (int y = 0; y < image.height; ++y) {
    if (!RoomForRow(image, y)) {
      sizeProblem = TooLarge(layout.width, layout.height);
      return Outcome::kTooLarge;
    }
    png_read_row(png, image.Row(y), nullptr);
    // Every few rows: each call costs a lock and a wake-up on the listener's side.
    if (listener != nullptr && ((y + 1) % 16 == 0 || y + 1 == image.height)) {
      listener->RowsDecoded(image, y + 1);
    }
  }
  return Outcome::kDecoded;
}

#if SLIDEPACK_HAVE_LIBDEFLATE
// The pixel data of a plain file read past libpng: on several threads alongside the listener's
// when there are threads to spare, else whole. kDeclined leaves the file to libpng.
Outcome ReadPlainPixels(PngSource& source, Image& image, RowListener* listener,
                        const PngThreads& threads, SpareThread& spare) {
  // Below this, a thread costs more than the overlap gains.
  constexpr std::size_t kOverlapLeastPixels = std::size_t{1} << 18;
  PixelData pixelData;
  try {
    if (!FindPixelData(source.data, source.size, pixelData)) {
      spare.Return();
      return Outcome::kLeftToLibpng;
    }
  } catch (const std::exception&) {
    spare.Return();
    return Outcome::kLeftToLibpng;
  }
  if (listener != nullptr && threads.threads >= 4 && spare.Held() &&
      image.PixelCount() >= kOverlapLeastPixels) {
    const Overlap overlap =
        spare.Held() >= 2
            ? InflatePiped(pixelData, image, *listener, source.toldRows, spare, threads.hooks)
            : InflateAlongside(pixelData, image, *listener, source.toldRows, spare, threads.hooks);
    switch (overlap) {
      case Overlap::kDone:
        return Outcome::kDecoded;
      case Overlap::kAbandoned:
        return Outcome::kReadAgain;
      case Overlap::kDeclined:
        break;
    }
  }
  spare.Return();
  return InflateWhole(pixelData, image, listener) ? Outcome::kDecoded : Outcome::kLeftToLibpng;
}
#endif

// Decodes the file: the header through libpng, then the pixel data through libdeflate where it
// can take it, else libpng's rows.
Outcome Decode(PngSource& source, Image& image, std::uint64_t largestPixels, DecodeNotes& notes,
               std::string& sizeProblem, RowListener* listener, const PngThreads& threads,
               SpareThread& spare) {
  PngReader reader;
  reader.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &source, OnError, OnWarning, &source,
                                        Allocate, Free);
  if (reader.png != nullptr) {
    reader.info = png_create_info_struct(reader.png);
  }
  if (reader.info == nullptr) {
    source.outOfMemory = true;  // libpng fails to start only for want of memory
    return Outcome::kBroken;
  }
  png_structp png = reader.png;
  if (setjmp(png_jmpbuf(png))) {
    return Outcome::kBroken;
  }
  png_set_read_fn(png, &source, ReadFromMemory);
  Layout layout;
  if (ReadHeader(png, reader.info, largestPixels, notes, sizeProblem, layout) !=
      Outcome::kDecoded) {
    return Outcome::kTooLarge;
  }
  if ((layout.channels != 3 && layout.channels != 4) || png_get_bit_depth(png, reader.info) != 8) {
    std::snprintf(source.message, sizeof source.message, "unexpected PNG layout");
    return Outcome::kBroken;
  }
  Outcome outcome = Outcome::kDecoded;
  if (layout.interlaced) {
    spare.Return();
    outcome = ReadInterlaced(png, source, layout, image, sizeProblem, listener);
  } else {
    image.width = static_cast<int>(layout.width);
    image.height = static_cast<int>(layout.height);
    image.channels = layout.channels;
#if SLIDEPACK_HAVE_LIBDEFLATE
    if (layout.plain) {
      const Outcome plain = ReadPlainPixels(source, image, listener, threads, spare);
      if (plain != Outcome::kLeftToLibpng) {
        return plain;  // libpng reads no further
      }
    }
#else
    (void)threads;
#endif
    spare.Return();
    outcome = ReadRows(png, layout, image, sizeProblem, listener);
  }
  if (outcome != Outcome::kDecoded) {
    return outcome;
  }
  png_read_end(png, nullptr);
  if (listener != nullptr && layout.interlaced) {
    listener->RowsDecoded(image, image.height);
  }
  return Outcome::kDecoded;
}

std::uint32_t BigEndian32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         at[3];
}

// The header's claim against the cap and against the file: turned down on what it claims,
// before libpng reads on to the pixels (which a hostile file may not even have).
std::string CheckClaim(const std::uint8_t* data, std::size_t size, std::uint64_t largestPixels) {
  if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) {
    return {};  // libpng says what is wrong
  }
  const std::uint64_t width = BigEndian32(data + 16);
  const std::uint64_t height = BigEndian32(data + 20);
  const std::string claim = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width * height > largestPixels) {
    return claim + ", more than the " + std::to_string(largestPixels) +
           " allowed (--max-pixels raises the limit)";
  }
  static constexpr int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};  // per colour type
  const unsigned depth = data[24];
  const unsigned colorType = data[25];
  if (colorType > 6 || kSamples[colorType] == 0) {
    return CheckImageFitsInMemory(width, height);
  }
  const std::uint64_t rowBytes =
      (width * depth * static_cast<unsigned>(kSamples[colorType]) + 7) / 8;
  const std::uint64_t unpacked = (rowBytes + 1) * height;  // each row starts with its filter byte
  std::uint64_t packed = 0;
  for (std::size_t at = 8; at + 12 <= size;) {
    const std::uint64_t length = BigEndian32(data + at);
    if (std::memcmp(data + at + 4, "IDAT", 4) == 0) {
      packed += length;
    }
    at += static_cast<std::size_t>(std::min<std::uint64_t>(length + 12, size));
  }
  if (packed * kLargestDeflateRatio + 64 < unpacked) {
    return claim + " in " + std::to_string(size) + " bytes: its " + std::to_string(packed) +
           " bytes of pixel data cannot hold that many (not a real image)";
  }
  return CheckImageFitsInMemory(width, height);
}

// The rows the listener has not been told of, from the file read again whole without it: its
// rows are the same bytes as those told, and its word on the file is the one that counts.
std::string ReadAgain(const std::uint8_t* data, std::size_t size, Image& image,
                      std::uint64_t largestPixels, DecodeNotes& notes, RowListener& listener,
                      int told) {
  Image whole;
  DecodeNotes wholeNotes;
  std::string problem;
  try {
    problem = DecodePng(data, size, whole, largestPixels, wholeNotes);
  } catch (...) {
    listener.DecodingFailed();
    image = Image{};
    throw;
  }
  if (problem.empty() && (whole.width != image.width || whole.height != image.height ||
                          whole.channels != image.channels)) {
    problem = "not a readable PNG: unexpected PNG layout";
  }
  if (!problem.empty()) {
    listener.DecodingFailed();
    image = Image{};
    return problem;
  }
  const std::size_t rowBytes =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
  std::memcpy(image.Row(told), whole.Row(told),
              rowBytes * static_cast<std::size_t>(image.height - told));
  notes = wholeNotes;
  listener.RowsDecoded(image, image.height);
  return {};
}

}  // namespace

bool LooksLikePng(const std::uint8_t* data, std::size_t size) {
  return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

std::string DecodePng(const std::uint8_t* data, std::size_t size, Image& image,
                      std::uint64_t largestPixels, DecodeNotes& notes, RowListener* listener,
                      const PngThreads& threads) {
  SpareThread spare(threads.spareReturned, threads.spares);
  const std::string claimProblem = CheckClaim(data, size, largestPixels);
  if (!claimProblem.empty()) {
    image = Image{};
    return claimProblem;
  }
  PngSource source{data, size, 0, "", {}, false, "", 0, 0};
  std::string sizeProblem;
  const Outcome outcome =
      Decode(source, image, largestPixels, notes, sizeProblem, listener, threads, spare);
  if (outcome == Outcome::kReadAgain) {
    return ReadAgain(data, size, image, largestPixels, notes, *listener, source.toldRows);
  }
  if (outcome == Outcome::kDecoded) {
    if (source.warnings > 0) {
      notes.warning = source.warning;
      if (source.warnings > 1) {
        notes.warning += " (and " + std::to_string(source.warnings - 1) + " more warnings)";
      }
    }
    return {};
  }
  if (listener != nullptr) {
    listener->DecodingFailed();
  }
  image = Image{};
  if (outcome == Outcome::kBroken && source.outOfMemory) {
    throw std::bad_alloc();  // no fault of the file's
  }
  if (outcome == Outcome::kTooLarge) {
    return sizeProblem;
  }
  return std::string("not a readable PNG: ") + source.message;
}

}  // namespace slidepack::tooling
