// SPDX-License-Identifier: MIT
// Pictures laid out together, as the tool shows a photograph beside its adjustment.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/images/image.h"

namespace slidepack::tooling {

// The width of the light line between two pictures side by side.
inline constexpr int kSideBySideDivider = 4;

// Two pictures next to each other under a heading, a light line between them: as wide as both and
// the line (SideBySideWidth), as many channels as the wider has, opaque where a picture has no
// alpha, the room under the shorter one dark. heading holds headingRows rows of RGB that wide.
// Throws std::bad_alloc.
Image SideBySide(const std::vector<std::uint8_t>& heading, int headingRows, const Image& left,
                 const Image& right);

inline int SideBySideWidth(const Image& left, const Image& right) {
  return left.width + kSideBySideDivider + right.width;
}

}  // namespace slidepack::tooling
