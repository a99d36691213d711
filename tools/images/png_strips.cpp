// SPDX-License-Identifier: MIT
#include "png_strips.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace slidepack::tooling {
namespace {

// Takes apart a PNG whose image data was deflated in separate strips, so that the strips can be
// decoded independently. PlanPngStrips walks the chunks once and fills the plan, turning down any
// layout it does not recognise. DecodePngStrip then needs that plan and the same file bytes; it
// writes only through its arguments, so calls for different strips share nothing they modify.
// CombinedChecksum joins the Adler-32 values those calls return, and comparing the result with
// plan.checksum is left to the caller.
std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The stored CRC follows the data and covers type and data, not the length field. The caller must
// have checked that length + 8 bytes are readable from typeAt.
bool CrcMatches(const std::uint8_t* typeAt, std::size_t length) {
  return crc32_z(0, typeAt, static_cast<z_size_t>(length + 4)) == BigEndian32(typeAt + 4 + length);
}

bool Is(const std::uint8_t* type, const char* name) {
  return std::memcmp(type, name, 4) == 0;
}

std::size_t RowBytes(const PngStripPlan& plan) {
  return static_cast<std::size_t>(plan.width) * static_cast<std::size_t>(plan.channels);
}

// The last strip takes what is left: 100 rows in strips of 48 give 48, 48 and 4.
int RowsOf(const PngStripPlan& plan, int strip) {
  return std::min(plan.rowsPerStrip, plan.height - strip * plan.rowsPerStrip);
}

// Undoes a row's filter; above is the unfiltered row above (null for the strip's first row,
// which is filtered by its left neighbour alone, or not at all).
bool Unfilter(std::uint8_t filter, const std::uint8_t* in, const std::uint8_t* above,
              std::size_t bytes, std::size_t pixel, std::uint8_t* out) {
  // Filters 2 to 4 read the row above, which a strip's first row does not have.
  if (above == nullptr && filter > 1) {
    return false;
  }
  switch (filter) {
    case 0:
      std::memcpy(out, in, bytes);
      return true;
    case 1:
      for (std::size_t i = 0; i < bytes; ++i) {
        // The left neighbour comes from out, already restored, and sums wrap modulo 256: 250 + 10
        // gives 4.
        out[i] = static_cast<std::uint8_t>(in[i] + (i >= pixel ? out[i - pixel] : 0));
      }
      return true;
    case 2:
      for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>(in[i] + above[i]);
      }
      return true;
    case 3:
      for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned left = i >= pixel ? out[i - pixel] : 0;
        out[i] = static_cast<std::uint8_t>(in[i] + ((left + above[i]) >> 1));
      }
      return true;
    case 4:
      for (std::size_t i = 0; i < bytes; ++i) {
        const int a = i >= pixel ? out[i - pixel] : 0;
        const int b = above[i];
        const int c = i >= pixel ? above[i - pixel] : 0;
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        // Ties go to a, then b, then c, in the same order as the encoder, or the bytes would
        // differ. With a = 10, b = 20, c = 12 the distances are 8, 2 and 6, so b is added.
        out[i] = static_cast<std::uint8_t>(in[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
      }
      return true;
    default:
      return false;
  }
}

// The chunk types the planner knows.
constexpr char kHeader[] = "IHDR";
constexpr char kPixelData[] = "IDAT";
constexpr char kEnd[] = "IEND";
// Chunks that say nothing of the pixels (colour space, density, text, time): passed over.
constexpr const char* kHarmless[] = {"sRGB", "pHYs", "tEXt", "tIME"};

bool Harmless(const std::uint8_t* type) {
  return std::any_of(std::begin(kHarmless), std::end(kHarmless),
                     [type](const char* name) { return Is(type, name); });
}

// An IHDR of 8-bit RGB or RGBA, deflate, the one filter method, not interlaced, into the plan.
bool ReadHeader(const std::uint8_t* content, std::size_t length, PngStripPlan& plan) {
  constexpr std::uint8_t kDepth = 8;
  constexpr std::uint8_t kRgb = 2;
  constexpr std::uint8_t kRgba = 6;
  if (length != 13 || content[8] != kDepth || (content[9] != kRgb && content[9] != kRgba) ||
      content[10] != 0 || content[11] != 0 || content[12] != 0) {
    return false;
  }
  const std::uint32_t width = BigEndian32(content);
  const std::uint32_t height = BigEndian32(content + 4);
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
    return false;
  }
  plan.width = static_cast<int>(width);
  plan.height = static_cast<int>(height);
  plan.channels = content[9] == kRgba ? 4 : 3;
  return true;
}

// The strip chunk's rows a strip, into the plan.
bool ReadStripChunk(const std::uint8_t* content, std::size_t length, PngStripPlan& plan) {
  if (length != 4) {
    return false;
  }
  const std::uint32_t rows = BigEndian32(content);
  if (rows == 0 || rows > static_cast<std::uint32_t>(plan.height)) {
    return false;
  }
  plan.rowsPerStrip = static_cast<int>(rows);
  return true;
}

// A zlib header of deflate with a window of at most 32 KiB, no preset dictionary, and good
// check bits.
bool PlainZlibHeader(const std::uint8_t* header) {
  constexpr unsigned kDeflate = 8;
  constexpr unsigned kLargestWindow = 7;  // 2^(7 + 8) bytes
  constexpr unsigned kPresetDictionary = 0x20;
  return (header[0] & 0x0F) == kDeflate && (header[0] >> 4) <= kLargestWindow &&
         (header[1] & kPresetDictionary) == 0 && (header[0] * 256u + header[1]) % 31 == 0;
}

// Where the file's chunks are: its IDAT chunks' type offsets and lengths, after a header and a
// strip chunk read into the plan.
struct ChunkScan {
  std::vector<std::size_t> idatAt;
  std::vector<std::size_t> idatLength;
};

// Walks the chunks up to IEND: false at the first that does not fit the tool's strips.
bool ScanChunks(const std::uint8_t* data, std::size_t size, PngStripPlan& plan, ChunkScan& scan) {
  bool header = false;
  for (std::size_t at = 8;;) {
    if (size - at < 12) {
      return false;
    }
    const std::size_t length = BigEndian32(data + at);
    if (length > size - at - 12) {
      return false;
    }
    const std::uint8_t* type = data + at + 4;
    const std::uint8_t* content = type + 4;
    if (Is(type, kPixelData)) {
      // The image data in one run of IDAT chunks, as a PNG decoder insists; their CRCs are
      // checked strip by strip, on the threads that decode them.
      if (!header || plan.rowsPerStrip == 0 ||
          (!scan.idatAt.empty() && scan.idatAt.back() + scan.idatLength.back() + 8 != at)) {
        return false;
      }
      scan.idatAt.push_back(at + 4);
      scan.idatLength.push_back(length);
    } else if (!CrcMatches(type, length)) {
      return false;
    } else if (Is(type, kHeader)) {
      if (header || !ReadHeader(content, length, plan)) {
        return false;
      }
      header = true;
    } else if (Is(type, kPngStripChunk)) {
      if (!header || !scan.idatAt.empty() || !ReadStripChunk(content, length, plan)) {
        return false;
      }
    } else if (Is(type, kEnd)) {
      return true;
    } else if (!Harmless(type)) {
      return false;  // anything that might bear on the pixels is the whole decoder's to judge
    }
    at += 12 + length;
  }
}

}  // namespace

bool PlanPngStrips(const std::uint8_t* data, std::size_t size, PngStripPlan& plan) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  plan = PngStripPlan{};
  ChunkScan scan;
  if (data == nullptr || size < 8 || std::memcmp(data, kSignature, 8) != 0 ||
      !ScanChunks(data, size, plan, scan) || plan.rowsPerStrip == 0) {
    return false;
  }
  const std::size_t strips =
      (static_cast<std::size_t>(plan.height) + plan.rowsPerStrip - 1) / plan.rowsPerStrip;
  // One chunk a strip, and the Adler-32 in a chunk of its own.
  std::vector<std::size_t>& idatAt = scan.idatAt;
  std::vector<std::size_t>& idatLength = scan.idatLength;
  if (strips < 2 || idatAt.size() != strips + 1 || idatLength.back() != 4 ||
      !CrcMatches(data + idatAt.back(), 4)) {
    return false;
  }
  if (idatLength.front() < 2 || !PlainZlibHeader(data + idatAt.front() + 4)) {
    return false;
  }
  plan.checksum = BigEndian32(data + idatAt.back() + 4);
  idatAt.pop_back();
  idatLength.pop_back();
  plan.chunkAt = std::move(idatAt);
  plan.chunkLength = std::move(idatLength);
  return true;
}

// On false, rows may already be partly written and checksum set, so neither may be used.
bool DecodePngStrip(const PngStripPlan& plan, const std::uint8_t* data, int strip,
                    std::uint8_t* rows, std::size_t stride, std::uint32_t& checksum) {
  const std::size_t s = static_cast<std::size_t>(strip);
  const std::size_t length = plan.chunkLength[s];
  if (!CrcMatches(data + plan.chunkAt[s], length)) {
    return false;
  }
  const std::size_t skip = strip == 0 ? 2 : 0;  // the zlib header
  const std::size_t bytes = RowBytes(plan);
  const int count = RowsOf(plan, strip);
  std::vector<std::uint8_t> filtered((bytes + 1) * static_cast<std::size_t>(count) + 1);
  z_stream z{};
  // Raw deflate with an empty window: a match reaching back into the previous strip is an error
  // here.
  if (inflateInit2(&z, -15) != Z_OK) {
    return false;
  }
  z.next_in = const_cast<std::uint8_t*>(data + plan.chunkAt[s] + 4 + skip);
  const bool last = strip + 1 == static_cast<int>(plan.chunkAt.size());
  std::size_t inputLeft = length - skip;
  std::size_t outputLeft = filtered.size();  // one byte more than the strip holds: none may come
  z.next_out = filtered.data();
  int status = Z_OK;
  // Block by block, so that the strip is seen to end just after a block that is not the last
  // (the next strip's data then starts a block of its own), or with the stream's last.
  while (status == Z_OK) {
    const std::size_t in = std::min<std::size_t>(inputLeft, 1u << 30);
    const std::size_t out = std::min<std::size_t>(outputLeft, 1u << 30);
    z.avail_in = static_cast<uInt>(in);
    z.avail_out = static_cast<uInt>(out);
    status = inflate(&z, Z_BLOCK);
    inputLeft -= in - z.avail_in;
    outputLeft -= out - z.avail_out;
    // Leaves status at Z_OK, which the check below expects; another call without input would turn
    // it into Z_BUF_ERROR.
    if (status == Z_OK && inputLeft == 0 && !last) {
      break;
    }
    if (status == Z_BUF_ERROR || (status == Z_OK && in == 0 && out == 0)) {
      break;
    }
  }
  // Waiting for a block header, with no bit of this strip's last byte left over, and not in the
  // stream's last block.
  const bool atBlockEnd = (z.data_type & 128) != 0 && (z.data_type & (64 | 63)) == 0;
  inflateEnd(&z);
  // Exactly the spare byte must remain: two rows of 4 RGB pixels unpack to 26 bytes in a buffer of
  // 27.
  const bool complete = outputLeft == 1 && inputLeft == 0 &&
                        (last ? status == Z_STREAM_END : status == Z_OK && atBlockEnd);
  if (!complete) {
    return false;
  }
  filtered.pop_back();
  checksum = static_cast<std::uint32_t>(adler32_z(1, filtered.data(), filtered.size()));
  const std::size_t pixel = static_cast<std::size_t>(plan.channels);
  for (int y = 0; y < count; ++y) {
    const std::uint8_t* in = filtered.data() + static_cast<std::size_t>(y) * (bytes + 1);
    std::uint8_t* out = rows + static_cast<std::size_t>(y) * stride;
    // Rows go top down because each needs the restored one above. The null for the first keeps
    // this from reading another strip's rows, which may not be decoded yet.
    if (!Unfilter(in[0], in + 1, y == 0 ? nullptr : out - stride, bytes, pixel, out)) {
      return false;
    }
  }
  return true;
}

std::uint32_t CombinedChecksum(const PngStripPlan& plan, const std::vector<std::uint32_t>& parts) {
  // 1 is the Adler-32 of no data. Joining also needs each strip's unpacked length, filter bytes
  // included.
  uLong checksum = 1;
  for (std::size_t s = 0; s < parts.size(); ++s) {
    const std::size_t raw =
        static_cast<std::size_t>(RowsOf(plan, static_cast<int>(s))) * (RowBytes(plan) + 1);
    checksum = adler32_combine(checksum, parts[s], static_cast<z_off_t>(raw));
  }
  return static_cast<std::uint32_t>(checksum);
}

}  // namespace slidepack::tooling
