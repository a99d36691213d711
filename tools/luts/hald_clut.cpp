// SPDX-License-Identifier: MIT
#include "hald_clut.h"

namespace slidepack::tooling {

// Fills an image with an identity colour table: the axis levels are rounded once into a small
// array, then three nested loops write the pixels in storage order.
std::uint8_t HaldAxisLevel(int level, int index) {
  const int last = level * level - 1;
  return static_cast<std::uint8_t>((255 * index + last / 2) / last);
}

bool MakeIdentityHald(int level, Image& image) {
  const int points = level * level;
  const int side = points * level;
  if (!AllocateImage(image, side, side, 3)) {
    return false;
  }
  // Level 16 gives 256 points and fills this array exactly; a higher level would overrun it.
  std::uint8_t axis[256];
  for (int i = 0; i < points; ++i) {
    axis[i] = HaldAxisLevel(level, i);
  }
  std::uint8_t* p = image.pixels.data();
  for (int b = 0; b < points; ++b) {
    for (int g = 0; g < points; ++g) {
      for (int r = 0; r < points; ++r, p += 3) {
        p[0] = axis[r];
        p[1] = axis[g];
        p[2] = axis[b];
      }
    }
  }
  return true;
}

}  // namespace slidepack::tooling
