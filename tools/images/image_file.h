// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/images/image.h"
#include "tools/images/strip_encoder.h"

namespace slidepack::tooling {

// The largest photograph read by default: 268,435,456 pixels (16384 x 16384), which a preview
// holds in 4 GiB. ReadOptions::largestPixels raises or lowers it.
inline constexpr std::uint64_t kDefaultLargestPixels = std::uint64_t{1} << 28;

struct ReadOptions {
  // Turn the pixels upright as the EXIF Orientation tag says (JPEG APP1, PNG eXIf), as browsers
  // and photo viewers show them; false keeps the stored order.
  bool applyOrientation = true;
  // An image claiming more pixels is refused before anything is decoded.
  std::uint64_t largestPixels = kDefaultLargestPixels;
  // Threads the caller has for this picture, a row listener's among them.
  int threads = 1;
  // Given by a caller that keeps `spares` of those threads idle for the decoder: the decoder may
  // then run as many threads of its own, calling this as each ends (once for each, on any
  // thread; at once for those it does not run), and the caller sets an idle thread to work each
  // time. Without it, the decoder runs on the caller's thread alone, so that `threads` are never
  // exceeded.
  std::function<void()> spareReturned = nullptr;
  int spares = 1;
};

// Reads a PNG or JPEG photograph ("-" for standard input), told apart by its first bytes. Throws
// a usage ToolError with a one-line reason that names the file: not a regular file, not PNG or
// JPEG (told from the first 8 bytes, before the rest is read), truncated, corrupt, more pixels
// than allowed, a size out of proportion to the file, too large to hold; std::bad_alloc when
// memory runs out. What the decoder only warns about (stray bytes between JPEG segments, an odd
// PNG colour chunk) is read as other readers read it, and said in one line added to warnings,
// when given. A listener is told of rows as they are decoded (of a picture that is turned
// upright, all at the end).
Image ReadImageFile(const std::string& path, const ReadOptions& options = {},
                    std::vector<std::string>* warnings = nullptr, RowListener* listener = nullptr);

// The file's bytes, as ReadImageFile reads them, and the name its messages give the file.
std::vector<std::uint8_t> ReadImageBytes(const std::string& path);
std::string ImageFileName(const std::string& path);

// Same, from bytes already in memory; name is only used in messages.
Image DecodeImage(const std::vector<std::uint8_t>& bytes, const std::string& name,
                  const ReadOptions& options = {}, std::vector<std::string>* warnings = nullptr,
                  RowListener* listener = nullptr);

enum class ImageFormat { kPng, kJpeg };

// The output format from the output's name: .png, or .jpg/.jpeg (any case); standard output
// ("-") gets PNG. Throws a usage ToolError for any other name.
ImageFormat ImageFormatForName(const std::string& path);

// Encodes the image in that format: PNG keeps alpha; JPEG (quality 95, no chroma subsampling)
// has none, so alpha is dropped. Throws a ToolError when the encoder fails.
std::vector<std::uint8_t> EncodeImage(const Image& image, ImageFormat format);

// An encoder of that format for a width x height picture of those channels, in strips that
// threads can share (see StripEncoder).
std::unique_ptr<StripEncoder> MakeStripEncoder(ImageFormat format, int width, int height,
                                               int channels);

}  // namespace slidepack::tooling
