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
// A warning about missing or undecodable data counts as an error (libjpeg would otherwise fill a
// truncated file with grey and carry on); others, such as stray bytes before a marker, are read
// past as browsers read past them, and the first goes into notes.warning. An image of more than
// largestPixels pixels, or one claiming more 8 x 8 blocks than its file has bits, is refused on
// its header; rows take memory as they arrive. notes gets the EXIF orientation. A listener is
// told of rows as they are decoded. Returns an empty string on success, else why not; throws
// std::bad_alloc when memory runs out.
std::string DecodeJpeg(const std::uint8_t* data, std::size_t size, Image& image,
                       std::uint64_t largestPixels, DecodeNotes& notes,
                       RowListener* listener = nullptr);

}  // namespace slidepack::tooling
