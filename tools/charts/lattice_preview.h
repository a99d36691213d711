// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/images/png_writer.h"

namespace slidepack::tooling {

// The height of a label strip over a picture, the lattice preview's and the side-by-side's.
inline constexpr int kLabelHeight = 20;

// Lays the packet's first lattice out as slices of constant red, each a square of green rows and
// blue columns under its red level: the lattice colours on the left, the packet's on the right,
// each side labelled, under a line naming the setting. Throws a ToolError when cairo fails.
RgbImage LatticePreview(const std::vector<std::uint8_t>& packet, const std::string& setting);

}  // namespace slidepack::tooling
