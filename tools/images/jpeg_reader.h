// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/images/image.h"

namespace slidepack::tooling {

// True when the bytes start with a JPEG start-of-image marker.
bool LooksLikeJpeg(const std::uint8_t* data, std::size_t size);

// Decodes a whole JPEG file held in memory through libjpeg(-turbo) into RGB; grey becomes RGB.
// Every libjpeg warning counts as an error: libjpeg would otherwise fill a truncated file with
// grey and carry on. Returns an empty string on success, else why not. A listener is told of
// rows as they are decoded.
std::string DecodeJpeg(const std::uint8_t* data, std::size_t size, Image& image,
                       RowListener* listener = nullptr);

}  // namespace slidepack::tooling
