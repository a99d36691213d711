// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/images/image.h"
#include "tools/images/strip_encoder.h"

namespace slidepack::tooling {

// Encodes the image as a baseline JPEG through libjpeg(-turbo): quality 95, every channel at full
// resolution (4:4:4), as colour work wants. A fourth (alpha) channel is dropped. Returns an empty
// string on success, else why not; throws std::bad_alloc when memory runs out. Written as
// MakeJpegStripEncoder does, on this thread.
std::string EncodeJpeg(const Image& image, std::vector<std::uint8_t>& out);

// The same JPEG in strips of rows, each a whole number of eight rows of MCUs: every row of MCUs is
// a restart interval of its own (a DRI marker says so, and a restart marker ends each), so that
// the strips are encoded apart and joined into one scan. Costs a few bytes a row of MCUs.
std::unique_ptr<StripEncoder> MakeJpegStripEncoder(int width, int height, int channels);

}  // namespace slidepack::tooling
