// SPDX-License-Identifier: MIT
#include "jpeg_reader.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "jpeg_errors.h"
// The message codes, after jpeglib.h.
// clang-format off
#include <jerror.h>
// clang-format on
#include "tools/images/exif_orientation.h"

namespace slidepack::tooling {
namespace {

// libjpeg's error manager first, so that the manager it is given leads back here, and what the
// decoder warned about but read past.
struct JpegReadErrors {
  JpegErrors errors;
  char warning[JMSG_LENGTH_MAX];
  int warnings;
};

// The orientation in the first EXIF block among the saved markers: 1 (as stored) when none.
int SavedExifOrientation(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
        std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
      return ExifOrientation(marker->data, marker->data_length, false);
    }
  }
  return 1;
}

// Warnings about data that is missing or does not decode: libjpeg would fill the picture with
// grey and carry on, so these stop the read. Every other warning (stray bytes between segments,
// an unknown JFIF version, a bad colour profile) leaves the pixels as other readers show them.
bool LosesPixels(int code) {
  switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
      return true;
    default:
      return false;
  }
}

void OnMessage(j_common_ptr info, int level) {
  if (level >= 0) {  // trace messages
    return;
  }
  if (LosesPixels(info->err->msg_code)) {
    OnJpegError(info);
  }
  auto* read = reinterpret_cast<JpegReadErrors*>(info->err);
  if (read->warnings++ == 0) {
    (*info->err->format_message)(info, read->warning);
  }
}

// A Huffman-coded JPEG spends at least one bit on every 8 x 8 block of its full-resolution
// component (its DC difference); a claimed size that needs more than the file has is no image.
// Arithmetic coding has no such floor.
std::string CheckClaim(const jpeg_decompress_struct& info, std::size_t size,
                       std::uint64_t largestPixels) {
  const std::uint64_t width = info.image_width;
  const std::uint64_t height = info.image_height;
  const std::string claim = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width * height > largestPixels) {
    return claim + ", more than the " + std::to_string(largestPixels) +
           " allowed (--max-pixels raises the limit)";
  }
  const std::uint64_t blocks = ((width + 7) / 8) * ((height + 7) / 8);
  if (!info.arith_code && std::uint64_t{size} * 8 < blocks) {
    return claim + " in " + std::to_string(size) +
           " bytes: too few for that many pixels (not a real image)";
  }
  return CheckImageFitsInMemory(width, height);
}

std::size_t BigEndian16(const std::uint8_t* p) {
  return std::size_t{p[0]} << 8 | p[1];
}

// A JPEG of several scans (progressive, or one component a scan) is decoded into a buffer of every
// coefficient of the picture, which its first scan already fills whole: the file is walked first,
// so that one whose scans stop before its end-of-image marker, or whose DC scan holds fewer bits
// than its blocks (Huffman coding spends at least one on each), is refused before that memory is
// taken. Returns why not, or null.
const char* CheckScans(const std::uint8_t* data, std::size_t size,
                       const jpeg_decompress_struct& info) {
  const char* const kEndsEarly = "the file ends before its last scan (truncated)";
  std::size_t at = 2;  // past SOI
  for (;;) {
    // Stray bytes before a marker are read past, as libjpeg reads past them (with a warning).
    const void* found = at < size ? std::memchr(data + at, 0xFF, size - at) : nullptr;
    if (found == nullptr) {
      return kEndsEarly;
    }
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
    while (at + 1 < size && data[at + 1] == 0xFF) {
      ++at;  // fill bytes
    }
    if (at + 1 >= size) {
      return kEndsEarly;
    }
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xD9) {
      return nullptr;
    }
    if (marker == 0x01 || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;  // no segment follows
      continue;
    }
    if (at + 4 > size) {
      return kEndsEarly;
    }
    const std::size_t length = BigEndian16(data + at + 2);
    if (length < 2 || at + 2 + length > size) {
      return kEndsEarly;
    }
    at += 2 + length;
    if (marker != 0xDA) {
      continue;
    }
    // A scan: its header, then entropy-coded data up to the next marker that is no restart.
    const std::uint8_t* header = data + at - length + 2;
    const std::size_t count = header[0];
    if (length != 6 + 2 * count) {
      return nullptr;  // libjpeg says what is wrong
    }
    std::uint64_t blocks = 0;
    for (std::size_t i = 0; i < count; ++i) {
      for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        if (component.component_id == header[1 + 2 * i]) {
          blocks += std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
        }
      }
    }
    const bool firstDc = header[1 + 2 * count] == 0 && (header[3 + 2 * count] >> 4) == 0;
    const std::size_t start = at;
    for (;;) {
      found = at < size ? std::memchr(data + at, 0xFF, size - at) : nullptr;
      if (found == nullptr) {
        return kEndsEarly;
      }
      at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
      if (at + 1 >= size) {
        return kEndsEarly;
      }
      const std::uint8_t next = data[at + 1];
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        at += 2;
      } else if (next == 0xFF) {
        ++at;
      } else {
        break;
      }
    }
    if (firstDc && !info.arith_code && std::uint64_t{at - start} * 8 < blocks) {
      return "a scan with fewer bits than its 8 x 8 blocks (truncated, or not a real image)";
    }
  }
}

// Returns 0 on success, 1 on a libjpeg error (message set), 2 when the image cannot be held.
int Decode(const std::uint8_t* data, std::size_t size, Image& image, JpegReadErrors& read,
           std::uint64_t largestPixels, DecodeNotes& notes, std::string& sizeProblem,
           RowListener* listener) {
  JpegErrors& errors = read.errors;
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
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);  // EXIF
  jpeg_read_header(&info, TRUE);
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    std::snprintf(errors.message, sizeof errors.message,
                  "a CMYK JPEG; the sliders apply to RGB and grey images");
    jpeg_destroy_decompress(&info);
    return 1;
  }
  sizeProblem = CheckClaim(info, size, largestPixels);
  if (!sizeProblem.empty()) {
    jpeg_destroy_decompress(&info);
    return 2;
  }
  if (jpeg_has_multiple_scans(&info)) {
    if (const char* scans = CheckScans(data, size, info); scans != nullptr) {
      std::snprintf(errors.message, sizeof errors.message, "%s", scans);
      jpeg_destroy_decompress(&info);
      return 1;
    }
  }
  notes.orientation = SavedExifOrientation(info);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  image.width = static_cast<int>(info.output_width);
  image.height = static_cast<int>(info.output_height);
  image.channels = 3;
  if (listener != nullptr && !ReserveWhole(image)) {
    sizeProblem = std::to_string(info.output_width) + " x " + std::to_string(info.output_height) +
                  " pixels, too large to hold in memory";
    jpeg_destroy_decompress(&info);
    return 2;
  }
  if (listener != nullptr) {
    listener->RowsDecoded(image, 0);
  }
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    if (!RoomForRow(image, y)) {
      sizeProblem = std::to_string(info.output_width) + " x " + std::to_string(info.output_height) +
                    " pixels, too large to hold in memory";
      jpeg_destroy_decompress(&info);
      return 2;
    }
    JSAMPROW row = image.Row(y);
    jpeg_read_scanlines(&info, &row, 1);
    // Every few rows: each call costs a lock and a wake-up on the listener's side.
    if (listener != nullptr &&
        (info.output_scanline % 16 == 0 || info.output_scanline == info.output_height)) {
      listener->RowsDecoded(image, static_cast<int>(info.output_scanline));
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (read.warnings > 0) {
    notes.warning = read.warning;
    if (read.warnings > 1) {
      notes.warning += " (and " + std::to_string(read.warnings - 1) + " more warnings)";
    }
  }
  return 0;
}

// A decoder for the bands: any message above a trace stops it (see DecodeJpegBand).
void OnBandMessage(j_common_ptr info, int level) {
  if (level < 0) {
    OnJpegError(info);
  }
}

void StartBandDecoder(jpeg_decompress_struct& info, JpegErrors& errors, const std::uint8_t* data,
                      std::size_t size) {
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  errors.manager.emit_message = OnBandMessage;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
}

// A band's stream: the entry's prefix, then the file from where the entry says on, then (should
// the decoder want more) an end-of-image marker with the warning libjpeg gives at a file's end.
struct SplicedSource {
  jpeg_source_mgr manager;
  const std::uint8_t* rest;
  std::size_t restSize;
  bool onRest;
};

void StartSpliced(j_decompress_ptr) {}
void EndSpliced(j_decompress_ptr) {}

boolean FillSpliced(j_decompress_ptr info) {
  auto* source = reinterpret_cast<SplicedSource*>(info->src);
  if (!source->onRest && source->restSize > 0) {
    source->onRest = true;
    source->manager.next_input_byte = source->rest;
    source->manager.bytes_in_buffer = source->restSize;
    return TRUE;
  }
  static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
  WARNMS(info, JWRN_JPEG_EOF);
  source->manager.next_input_byte = kEnd;
  source->manager.bytes_in_buffer = 2;
  return TRUE;
}

void SkipSpliced(j_decompress_ptr info, long count) {
  if (count <= 0) {
    return;
  }
  while (static_cast<std::size_t>(count) > info->src->bytes_in_buffer) {
    count -= static_cast<long>(info->src->bytes_in_buffer);
    (*info->src->fill_input_buffer)(info);
  }
  info->src->next_input_byte += count;
  info->src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void UseSplicedSource(jpeg_decompress_struct& info, SplicedSource& source,
                      const JpegBandEntry& entry, const std::uint8_t* data, std::size_t size) {
  source.manager.init_source = StartSpliced;
  source.manager.fill_input_buffer = FillSpliced;
  source.manager.skip_input_data = SkipSpliced;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = EndSpliced;
  source.manager.next_input_byte = entry.prefix.data();
  source.manager.bytes_in_buffer = entry.prefix.size();
  source.rest = data + std::min(entry.restAt, size);
  source.restSize = size - std::min(entry.restAt, size);
  source.onRest = false;
  info.src = &source.manager;
}

}  // namespace

bool PlanJpegBands(const std::uint8_t* data, std::size_t size, std::uint64_t largestPixels,
                   JpegBandPlan& plan) noexcept {
  if (!LooksLikeJpeg(data, size)) {
    return false;
  }
  JpegErrors errors;
  jpeg_decompress_struct info{};
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  StartBandDecoder(info, errors, data, size);
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);  // EXIF
  jpeg_read_header(&info, TRUE);
  const bool fits = (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB ||
                     info.jpeg_color_space == JCS_GRAYSCALE) &&
                    !info.arith_code && !jpeg_has_multiple_scans(&info) && !info.progressive_mode;
  bool claimOk = false;
  try {
    claimOk = fits && CheckClaim(info, size, largestPixels).empty();
  } catch (const std::exception&) {
  }
  if (!claimOk) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  plan.orientation = SavedExifOrientation(info);
  info.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&info);
  plan.width = static_cast<int>(info.output_width);
  plan.height = static_cast<int>(info.output_height);
  plan.rowsPerBandStep = info.max_v_samp_factor * DCTSIZE;
  jpeg_destroy_decompress(&info);
  return plan.width > 0 && plan.height > 0;
}

bool DecodeJpegBand(const std::uint8_t* data, std::size_t size, int first, int count,
                    std::uint8_t* out, std::size_t stride, RowListener* listener, Image* image,
                    const JpegBandEntry* entry) noexcept {
  JpegErrors errors;
  jpeg_decompress_struct info{};
  SplicedSource spliced{};
  // The rows the stream has before the band's: the lead-in and those from the entry on.
  const int skip = entry != nullptr ? entry->leadRows + first - entry->row : first;
  if (entry != nullptr && first - entry->row < entry->leadRows) {
    return false;
  }
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  StartBandDecoder(info, errors, data, size);
  if (entry != nullptr) {
    UseSplicedSource(info, spliced, *entry, data, size);
  }
  jpeg_read_header(&info, TRUE);
  if (jpeg_has_multiple_scans(&info)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const int height = static_cast<int>(info.output_height);
  if (first < 0 || count < 1 || skip + count > height ||
      (skip > 0 && jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(skip)) !=
                       static_cast<JDIMENSION>(skip))) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  for (int y = 0; y < count;) {
    JSAMPROW row = out + static_cast<std::size_t>(y) * stride;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) {
      jpeg_destroy_decompress(&info);
      return false;
    }
    ++y;
    if (listener != nullptr && image != nullptr && (y % 16 == 0 || y == count)) {
      listener->RowsDecoded(*image, y);
    }
  }
  if (skip + count == height) {
    jpeg_finish_decompress(&info);  // on to the end-of-image marker, as DecodeJpeg reads
  }
  jpeg_destroy_decompress(&info);
  return true;
}

bool LooksLikeJpeg(const std::uint8_t* data, std::size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

std::string DecodeJpeg(const std::uint8_t* data, std::size_t size, Image& image,
                       std::uint64_t largestPixels, DecodeNotes& notes, RowListener* listener) {
  JpegReadErrors read{};
  std::string sizeProblem;
  const int result = Decode(data, size, image, read, largestPixels, notes, sizeProblem, listener);
  if (result == 0) {
    return {};
  }
  if (listener != nullptr) {
    listener->DecodingFailed();
  }
  image = Image{};
  if (result == 1 && read.errors.manager.msg_code == JERR_OUT_OF_MEMORY) {
    throw std::bad_alloc();  // no fault of the file's
  }
  if (result == 2) {
    return sizeProblem;
  }
  return std::string("not a readable JPEG: ") + read.errors.message;
}

}  // namespace slidepack::tooling
