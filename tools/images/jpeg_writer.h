// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/images/image.h"

namespace slidepack::tooling {

// Encodes the image as a baseline JPEG through libjpeg(-turbo): quality 95, every channel at full
// resolution (4:4:4), as colour work wants. A fourth (alpha) channel is dropped. Returns an empty
// string on success, else why not.
std::string EncodeJpeg(const Image& image, std::vector<std::uint8_t>& out);

}  // namespace slidepack::tooling
