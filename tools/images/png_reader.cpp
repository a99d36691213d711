// SPDX-License-Identifier: MIT
#include "png_reader.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "tools/images/exif_orientation.h"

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

// The pixel data of an 8-bit RGB or RGBA PNG that libpng has read the header of, with no
// transformation asked, inflated by libdeflate (faster than zlib) and unfiltered here, the rows
// told to the listener as they are done. Only a file whose every chunk from the first IDAT on is
// sound, and as libpng reads without a word (one run of IDAT chunks, plain tEXt, IEND, nothing
// after), whose stream inflates to exactly the rows and passes its checksum, and whose filter
// bytes are all known: anything else returns false before the image or the listener is touched,
// and libpng reads on and judges the file.
bool InflateWhole(const std::uint8_t* data, std::size_t size, Image& image, int channels,
                  RowListener* listener) noexcept {
  const std::size_t width = image.width > 0 ? static_cast<std::size_t>(image.width) : 0;
  const std::size_t height = image.height > 0 ? static_cast<std::size_t>(image.height) : 0;
  const std::size_t rowBytes = width * static_cast<std::size_t>(channels);
  std::vector<std::pair<std::size_t, std::size_t>> idats;
  std::size_t packed = 0;
  bool ended = false;
  int texts = 0;
  std::vector<std::uint8_t> zeros;  // the row above the first
  try {
    for (std::size_t at = 8; !ended;) {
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
      if (idat || !idats.empty()) {
        if (libdeflate_crc32(0, type, length + 4) != BigEndian32At(content + length)) {
          return false;
        }
      }
      if (idat) {
        if (!idats.empty() && idats.back().first + idats.back().second + 12 != at + 8) {
          return false;  // IDAT chunks apart
        }
        idats.emplace_back(at + 8, length);
        packed += length;
      } else if (std::memcmp(type, "IEND", 4) == 0) {
        ended = length == 0 && at + 12 == size;
        if (!ended) {
          return false;
        }
      } else if (!idats.empty() && (std::memcmp(type, "tEXt", 4) != 0 ||
                                    !PlainText(content, length) || ++texts > 100)) {
        return false;
      }
      at += 12 + length;
    }
    if (idats.empty() || rowBytes == 0 || height == 0) {
      return false;
    }
    zeros.assign(rowBytes, 0);
    std::vector<std::uint8_t> joined;
    const std::uint8_t* stream = data + idats.front().first;
    if (idats.size() > 1) {
      joined.resize(packed);
      std::size_t to = 0;
      for (const auto& [from, length] : idats) {
        std::memcpy(joined.data() + to, data + from, length);
        to += length;
      }
      stream = joined.data();
    }
    // The filtered rows go where the pixels will be, each a byte longer: room for them all,
    // which the inflater fills only as far as the data goes.
    const std::size_t filteredBytes = (rowBytes + 1) * height;
    image.pixels.resize(filteredBytes);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (inflater == nullptr) {
      image.pixels = {};
      return false;
    }
    std::size_t in = 0;
    std::size_t out = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        inflater, stream, packed, image.pixels.data(), filteredBytes, &in, &out);
    libdeflate_free_decompressor(inflater);
    bool good = result == LIBDEFLATE_SUCCESS && in == packed && out == filteredBytes;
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
  std::uint8_t* pixels = image.pixels.data();
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* in = pixels + y * (rowBytes + 1);
    std::uint8_t* row = pixels + y * rowBytes;
    const std::uint8_t* above = y == 0 ? zeros.data() : row - rowBytes;
    if (channels == 3) {
      UnfilterRow<3>(in[0], in + 1, above, rowBytes, row);
    } else {
      UnfilterRow<4>(in[0], in + 1, above, rowBytes, row);
    }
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
#endif

// Returns 0 on success, 1 on a libpng error (message set), 2 when the image cannot be held.
int Decode(PngSource& source, Image& image, std::uint64_t largestPixels, DecodeNotes& notes,
           std::string& sizeProblem, RowListener* listener) {
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &source, OnError, OnWarning,
                                             &source, Allocate, Free);
  if (png == nullptr) {
    source.outOfMemory = true;  // libpng fails to start only for want of memory
    return 1;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    source.outOfMemory = true;
    return 1;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 1;
  }
  png_set_read_fn(png, &source, ReadFromMemory);
  // The pixel cap was checked on the header already, with a message that says how large; these
  // are libpng's own guards, on each side and on every ancillary chunk.
  const auto side =
      static_cast<png_uint_32>(std::min<std::uint64_t>(largestPixels, PNG_UINT_31_MAX));
  png_set_user_limits(png, side, side);
  png_set_chunk_malloc_max(png, kLargestChunk);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  sizeProblem = CheckImageFitsInMemory(width, height);
  if (!sizeProblem.empty()) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 2;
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
  // No transformation: the rows are the unfiltered bytes as they stand.
  [[maybe_unused]] const bool plain =
      (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_RGB_ALPHA) && !transparency &&
      png_get_bit_depth(png, info) == 8;
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (interlaced) {
    png_set_interlace_handling(png);
  }
  png_read_update_info(png, info);

  const int channels = png_get_channels(png, info);
  if ((channels != 3 && channels != 4) || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::snprintf(source.message, sizeof source.message, "unexpected PNG layout");
    return 1;
  }
  if (interlaced) {
    // Every pass fills rows all over the image: it is needed whole from the start, and a
    // listener hears of it only at the end.
    if (!AllocateImage(image, static_cast<int>(width), static_cast<int>(height), channels) ||
        !AllocateRows(source, image)) {
      png_destroy_read_struct(&png, &info, nullptr);
      sizeProblem = TooLarge(width, height);
      return 2;
    }
    if (listener != nullptr) {
      listener->RowsDecoded(image, 0);
    }
    png_read_image(png, source.rows.data());
  } else {
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.channels = channels;
#if SLIDEPACK_HAVE_LIBDEFLATE
    if (plain && InflateWhole(source.data, source.size, image, channels, listener)) {
      png_destroy_read_struct(&png, &info, nullptr);
      return 0;
    }
#endif
    if (listener != nullptr && !ReserveWhole(image)) {
      png_destroy_read_struct(&png, &info, nullptr);
      sizeProblem = TooLarge(width, height);
      return 2;
    }
    if (listener != nullptr) {
      listener->RowsDecoded(image, 0);
    }
    for (int y = 0; y < image.height; ++y) {
      if (!RoomForRow(image, y)) {
        png_destroy_read_struct(&png, &info, nullptr);
        sizeProblem = TooLarge(width, height);
        return 2;
      }
      png_read_row(png, image.Row(y), nullptr);
      // Every few rows: each call costs a lock and a wake-up on the listener's side.
      if (listener != nullptr && ((y + 1) % 16 == 0 || y + 1 == image.height)) {
        listener->RowsDecoded(image, y + 1);
      }
    }
  }
  png_read_end(png, nullptr);
  if (listener != nullptr && interlaced) {
    listener->RowsDecoded(image, image.height);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return 0;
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

}  // namespace

bool LooksLikePng(const std::uint8_t* data, std::size_t size) {
  return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

std::string DecodePng(const std::uint8_t* data, std::size_t size, Image& image,
                      std::uint64_t largestPixels, DecodeNotes& notes, RowListener* listener) {
  const std::string claimProblem = CheckClaim(data, size, largestPixels);
  if (!claimProblem.empty()) {
    image = Image{};
    return claimProblem;
  }
  PngSource source{data, size, 0, "", {}, false, "", 0};
  std::string sizeProblem;
  const int result = Decode(source, image, largestPixels, notes, sizeProblem, listener);
  if (result == 0) {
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
  if (result == 1 && source.outOfMemory) {
    throw std::bad_alloc();  // no fault of the file's
  }
  if (result == 2) {
    return sizeProblem;
  }
  return std::string("not a readable PNG: ") + source.message;
}

}  // namespace slidepack::tooling
