// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "tools/images/image.h"

namespace slidepack::tooling {

// Hald CLUT levels this tool writes: level L has L^2 points per axis in an L^3 x L^3 image; level
// 16 holds every 8-bit colour once.
inline constexpr int kSmallestHaldLevel = 2;
inline constexpr int kLargestHaldLevel = 16;
inline constexpr int kDefaultHaldLevel = 8;

// The level of a Hald axis point: round(255 i / (L^2 - 1)).
std::uint8_t HaldAxisLevel(int level, int index);

// The identity Hald CLUT of a level, RGB: pixel n (row by row) is the colour of red index
// n mod L^2, green index (n / L^2) mod L^2, blue index n / L^4. Adjusting its pixels gives the
// Hald CLUT of the adjustment. Returns false when the memory cannot be had.
bool MakeIdentityHald(int level, Image& image);

}  // namespace slidepack::tooling
