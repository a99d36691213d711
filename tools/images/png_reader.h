// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/images/image.h"

namespace slidepack::tooling {

// True when the bytes start with the PNG signature.
bool LooksLikePng(const std::uint8_t* data, std::size_t size);

// Decodes a whole PNG file held in memory through libpng: any bit depth, grey, palette, RGB, with
// or without alpha. 16-bit samples are scaled to 8 bits; grey becomes RGB; alpha and tRNS
// transparency become a fourth channel. An image of more than largestPixels pixels, or one whose
// pixel data is too small for the size it claims, is refused on its header, before anything is
// decoded; rows take memory as they arrive. notes gets the orientation of an eXIf chunk before
// the pixels. Returns an empty string on success, else why not (a truncated or corrupt file, an
// image too large to hold or out of proportion to its file). A listener is told of rows as they
// are decoded (of an interlaced image, all at the end). Given threads to spare (4 or more, the
// listener's among them), a large 8-bit RGB(A) file's pixel data is inflated on one more, so that
// the listener has rows sooner. Throws std::bad_alloc when memory runs out.
std::string DecodePng(const std::uint8_t* data, std::size_t size, Image& image,
                      std::uint64_t largestPixels, DecodeNotes& notes,
                      RowListener* listener = nullptr, int threads = 1);

}  // namespace slidepack::tooling
