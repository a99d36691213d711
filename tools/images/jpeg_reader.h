// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/images/image.h"
#include "tools/images/jpeg_band_starts.h"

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

// A JPEG whose rows can be decoded in bands by several decoders at once: one sequential scan of
// Huffman-coded RGB or grey (no progressive or multi-scan file: each of those is one coefficient
// buffer filled scan by scan), its size within the limits DecodeJpeg sets.
struct JpegBandPlan {
  int width = 0;
  int height = 0;
  int rowsPerBandStep = 8;  // rows of one row of MCUs: bands start on these
  int orientation = 1;      // the EXIF Orientation tag, as DecodeJpeg notes it
};

// Fills the plan and returns true for such a file. False says nothing of whether it is a good
// JPEG: DecodeJpeg then reads it, and says what is wrong.
bool PlanJpegBands(const std::uint8_t* data, std::size_t size, std::uint64_t largestPixels,
                   JpegBandPlan& plan) noexcept;

// Decodes rows [first, first + count) of such a file into out (RGB rows `stride` apart) with a
// decoder of its own, which reads past the rows above (their Huffman data, with none of the rest
// of their decoding). The last band reads on to the end of the file. The pixels are those
// DecodeJpeg gives. False on an error, on any warning (DecodeJpeg judges the file then), or when
// memory runs out. A listener is told how many of the band's rows are decoded as they are (its
// RowsDecoded given image, which the rows are in). With an entry (see JpegBandStarts) at least one
// row of MCUs above first, the decoder starts there instead, and reads nothing of the rows above
// it.
bool DecodeJpegBand(const std::uint8_t* data, std::size_t size, int first, int count,
                    std::uint8_t* out, std::size_t stride, RowListener* listener = nullptr,
                    Image* image = nullptr, const JpegBandEntry* entry = nullptr) noexcept;

}  // namespace slidepack::tooling
