// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

namespace slidepack::tooling {

// The Orientation tag (0x0112) of the first image directory of EXIF data, read with libexif:
// 1..8, or 1 when the data has none, holds another value or cannot be read. data is a JPEG APP1
// segment's payload ("Exif\0\0" then the TIFF structure) or, with tiffOnly, the bare TIFF
// structure of a PNG eXIf chunk.
int ExifOrientation(const std::uint8_t* data, std::size_t size, bool tiffOnly);

}  // namespace slidepack::tooling
