// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tools/images/image.h"

namespace slidepack::tooling {

// How far two pictures of the same size lie apart, colour channels only (alpha is not compared).
struct ImageDifference {
  int largest = 0;                    // levels, over every channel of every pixel
  std::array<int, 3> largestOf{};     // per channel: red, green, blue
  double mean = 0.0;                  // levels, over every channel of every pixel
  std::uint64_t differingPixels = 0;  // pixels with any channel apart
  std::uint64_t pixels = 0;
  int largestX = 0, largestY = 0;  // the first pixel where the largest difference lies
};

ImageDifference CompareImages(const Image& a, const Image& b);

}  // namespace slidepack::tooling
