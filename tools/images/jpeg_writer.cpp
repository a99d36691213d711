// SPDX-License-Identifier: MIT
#include "jpeg_writer.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "jpeg_errors.h"
// The message codes, after jpeglib.h.
// clang-format off
#include <jerror.h>
// clang-format on
#include "tools/files/tool_error.h"

namespace slidepack::tooling {
namespace {

// The encoded bytes in a buffer this code owns and always knows: libjpeg's own memory
// destination reports a grown buffer only when it finishes, so after an error the pointer it gave
// may be one it has freed. Plain data, so that a longjmp out of libjpeg skips no destructor.
struct Destination {
  jpeg_destination_mgr manager;  // first: libjpeg's pointer to it leads back here
  unsigned char* buffer = nullptr;
  std::size_t capacity = 0;
  std::size_t size = 0;          // once finished
  unsigned char* row = nullptr;  // the row being converted from RGBA
};

constexpr std::size_t kFirstBuffer = std::size_t{1} << 16;

Destination& DestinationOf(j_compress_ptr info) {
  return *reinterpret_cast<Destination*>(info->dest);
}

void StartDestination(j_compress_ptr info) {
  Destination& destination = DestinationOf(info);
  if (destination.buffer == nullptr) {  // else a buffer of an earlier strip, given to it
    destination.buffer = static_cast<unsigned char*>(std::malloc(kFirstBuffer));
    if (destination.buffer == nullptr) {
      ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    }
    destination.capacity = kFirstBuffer;
  }
  destination.manager.next_output_byte = destination.buffer;
  destination.manager.free_in_buffer = destination.capacity;
}

boolean GrowDestination(j_compress_ptr info) {
  Destination& destination = DestinationOf(info);
  // On failure realloc keeps the old buffer, which destination still holds and frees.
  auto* grown =
      static_cast<unsigned char*>(std::realloc(destination.buffer, 2 * destination.capacity));
  if (grown == nullptr) {
    ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
  }
  destination.buffer = grown;
  destination.manager.next_output_byte = grown + destination.capacity;
  destination.manager.free_in_buffer = destination.capacity;
  destination.capacity *= 2;
  return TRUE;
}

void FinishDestination(j_compress_ptr info) {
  Destination& destination = DestinationOf(info);
  destination.size = destination.capacity - destination.manager.free_in_buffer;
}

// Rows of pixels to encode as one JPEG of their own.
struct Rows {
  const std::uint8_t* first;
  std::size_t stride;
  int width;
  int height;
  int channels;
};

// Every row of MCUs (8 rows at 4:4:4) is its own restart interval: the entropy coder starts afresh
// there, so that a strip of such rows can be encoded apart from the rest and joined to it.
bool Encode(const Rows& rows, JpegErrors& errors, Destination& destination) {
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  destination.manager.init_destination = StartDestination;
  destination.manager.empty_output_buffer = GrowDestination;
  destination.manager.term_destination = FinishDestination;
  info.dest = &destination.manager;
  info.image_width = static_cast<JDIMENSION>(rows.width);
  info.image_height = static_cast<JDIMENSION>(rows.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  info.restart_in_rows = 1;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* source = rows.first + info.next_scanline * rows.stride;
    JSAMPROW row = const_cast<JSAMPROW>(source);
    if (rows.channels == 4) {
      for (int x = 0; x < rows.width; ++x) {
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

constexpr int kMcuRows = 8;       // pixel rows in a row of MCUs, every channel at full resolution
constexpr int kRestartCycle = 8;  // restart markers count RST0..RST7 and start again

// Where the entropy-coded data starts: just past the start-of-scan segment. 0 when not found.
std::size_t ScanStart(const std::uint8_t* jpeg, std::size_t size) {
  std::size_t at = 2;  // past SOI
  while (at + 4 <= size && jpeg[at] == 0xFF) {
    const std::uint8_t marker = jpeg[at + 1];
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (marker == 0xDA) {
      return at + 2 + length;
    }
    at += 2 + length;
  }
  return 0;
}

class JpegStrips final : public StripEncoder {
 public:
  JpegStrips(int width, int height, int channels)
      : StripEncoder(width, height, channels, RowsFor(width)),
        strips_(static_cast<std::size_t>(Strips())) {}
  JpegStrips(const JpegStrips&) = delete;
  JpegStrips& operator=(const JpegStrips&) = delete;
  ~JpegStrips() override {
    for (Spare& spare : spares_) {
      std::free(spare.buffer);
    }
  }

  void EncodeStrip(int strip, const std::uint8_t* rows, std::size_t stride) override {
    // A size JPEG cannot hold is the command line's fault (the output's name chose JPEG).
    if (width_ > JPEG_MAX_DIMENSION || height_ > JPEG_MAX_DIMENSION) {
      throw UsageError(std::to_string(width_) + " x " + std::to_string(height_) +
                       " pixels is larger than a JPEG can be (65500 x 65500); write a PNG instead");
    }
    JpegErrors errors{};
    Destination destination{};
    TakeSpare(destination);
    if (channels_ == 4) {
      destination.row = static_cast<unsigned char*>(std::malloc(3 * std::size_t(width_)));
      if (destination.row == nullptr) {
        throw std::bad_alloc();
      }
    }
    const bool encoded =
        Encode({rows, stride, width_, RowsOf(strip), channels_}, errors, destination);
    // The buffers are freed before anything that can throw.
    const char* problem = nullptr;
    bool outOfMemory = !encoded && errors.manager.msg_code == JERR_OUT_OF_MEMORY;
    if (!encoded && !outOfMemory) {
      problem = errors.message;
    }
    if (encoded) {
      // The first strip keeps its headers; every strip drops its end-of-image marker.
      const std::size_t start = strip == 0 ? 0 : ScanStart(destination.buffer, destination.size);
      const std::size_t scan = ScanStart(destination.buffer, destination.size);
      if (scan == 0 || destination.size < scan + 2) {
        problem = "libjpeg wrote no scan";
      } else {
        try {
          // Every strip but the first starts with the marker that ends the strip before it: a
          // strip holds a multiple of eight restart intervals, so its last one is numbered 7 and
          // the next strip's first, RST0 as it was written, follows in turn.
          std::vector<std::uint8_t>& piece = strips_[static_cast<std::size_t>(strip)];
          const std::size_t length = destination.size - 2 - start;
          piece.reserve(length + (strip == 0 ? 0 : 2));
          if (strip != 0) {
            piece.push_back(0xFF);
            piece.push_back(static_cast<std::uint8_t>(0xD0 + kRestartCycle - 1));
          }
          piece.insert(piece.end(), destination.buffer + start,
                       destination.buffer + destination.size - 2);
          if (strip == 0) {
            scanStart_ = scan;
          }
        } catch (const std::bad_alloc&) {
          outOfMemory = true;
        }
      }
    }
    KeepSpare(destination);
    std::free(destination.row);
    if (outOfMemory) {
      throw std::bad_alloc();
    }
    if (problem != nullptr) {
      throw RunError(std::string("cannot write a JPEG: ") + problem);
    }
  }

  std::vector<std::uint8_t> Opening() override { return {}; }

  std::vector<std::uint8_t> TakeStrip(int strip) override {
    std::vector<std::uint8_t>& bytes = strips_[static_cast<std::size_t>(strip)];
    if (strip == 0) {
      // The first strip's frame header says its own height; the file's is the whole picture's.
      for (std::size_t at = 2; at + 9 < scanStart_;) {
        if (bytes[at + 1] == 0xC0) {
          bytes[at + 5] = static_cast<std::uint8_t>(height_ >> 8);
          bytes[at + 6] = static_cast<std::uint8_t>(height_);
          break;
        }
        at += 2 + (std::size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
      }
    }
    // Every other strip starts with the marker put in front of it when it was encoded.
    return std::exchange(bytes, {});
  }

  std::vector<std::uint8_t> Closing() override { return {0xFF, 0xD9}; }

 private:
  // Whole cycles of restart intervals, about a megabyte of pixels.
  static int RowsFor(int width) {
    constexpr int kCycleRows = kMcuRows * kRestartCycle;
    const std::size_t cycleBytes = static_cast<std::size_t>(width) * 3 * kCycleRows;
    const std::size_t cycles = std::max<std::size_t>(1, (std::size_t{1} << 20) / cycleBytes);
    return static_cast<int>(std::min<std::size_t>(cycles, 64)) * kCycleRows;
  }

  // The buffers strips were encoded into, kept for the next strips: a fresh one for every strip
  // would be grown (copied) and first touched page by page each time. One for each thread that
  // encodes at once, up to kSpares.
  void TakeSpare(Destination& destination) {
    const std::lock_guard<std::mutex> lock(spareMutex_);
    for (Spare& spare : spares_) {
      if (spare.buffer != nullptr) {
        destination.buffer = std::exchange(spare.buffer, nullptr);
        destination.capacity = std::exchange(spare.capacity, 0);
        return;
      }
    }
  }
  void KeepSpare(Destination& destination) noexcept {
    {
      const std::lock_guard<std::mutex> lock(spareMutex_);
      for (Spare& spare : spares_) {
        if (spare.buffer == nullptr) {
          spare.buffer = std::exchange(destination.buffer, nullptr);
          spare.capacity = std::exchange(destination.capacity, 0);
          return;
        }
      }
    }
    std::free(destination.buffer);
    destination.buffer = nullptr;
  }

  struct Spare {
    unsigned char* buffer = nullptr;
    std::size_t capacity = 0;
  };
  static constexpr std::size_t kSpares = 64;

  std::vector<std::vector<std::uint8_t>> strips_;
  std::size_t scanStart_ = 0;
  std::mutex spareMutex_;
  std::array<Spare, kSpares> spares_{};
};

}  // namespace

std::unique_ptr<StripEncoder> MakeJpegStripEncoder(int width, int height, int channels) {
  return std::make_unique<JpegStrips>(width, height, channels);
}

std::string EncodeJpeg(const Image& image, std::vector<std::uint8_t>& out) {
  try {
    const std::unique_ptr<StripEncoder> strips =
        MakeJpegStripEncoder(image.width, image.height, image.channels);
    const std::size_t stride =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
    for (int s = 0; s < strips->Strips(); ++s) {
      strips->EncodeStrip(s, image.Row(strips->FirstRow(s)), stride);
    }
    out = strips->Finish();
  } catch (const ToolError& error) {
    return error.what();
  }
  return {};
}

}  // namespace slidepack::tooling
