// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/images/image.h"

namespace slidepack::tooling {

// Reads a PNG or JPEG photograph ("-" for standard input), told apart by its first bytes. Throws
// a usage ToolError with a one-line reason that names the file: not a regular file, not PNG or
// JPEG, truncated, corrupt, too large to hold.
Image ReadImageFile(const std::string& path);

// Same, from bytes already in memory; name is only used in messages.
Image DecodeImage(const std::vector<std::uint8_t>& bytes, const std::string& name);

enum class ImageFormat { kPng, kJpeg };

// The output format from the output's name: .png, or .jpg/.jpeg (any case); standard output
// ("-") gets PNG. Throws a usage ToolError for any other name.
ImageFormat ImageFormatForName(const std::string& path);

// Encodes the image in that format: PNG keeps alpha; JPEG (quality 95, no chroma subsampling)
// has none, so alpha is dropped. Throws a ToolError when the encoder fails.
std::vector<std::uint8_t> EncodeImage(const Image& image, ImageFormat format);

}  // namespace slidepack::tooling
