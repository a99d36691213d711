// SPDX-License-Identifier: MIT
// Standard C++ only, no other library: the browser playground compiles this file as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace slidepack::tooling {

// The 19652-byte grid-form slider packet as a .cube file, the 3-D LUT text that colour grading
// tools, ffmpeg and OpenColorIO read: a TITLE line, LUT_3D_SIZE 17, then one line of red, green
// and blue per node, values 0..1, red changing fastest (the packet has blue fastest, so the nodes
// are written in a transposed order). Double quotes in the title become single quotes. Returns an
// empty string when size is not a grid-form packet's.
//
// A plain 3-D table places node i at level 255 i / 16 (15.94, 31.88, ...), where the module took
// it from 255 i / 16 truncated (15, 31, ...): a lattice colour comes out interpolated between
// nodes, up to a level or two off its own node.
std::string CubeFromGridPacket(const std::uint8_t* packet, std::size_t size,
                               const std::string& title);

// The same nodes behind a 1-D shaper, in the combined 1-D + 3-D .cube that DaVinci Resolve and
// OpenColorIO read (the title in a "#" comment, LUT_1D_SIZE 256, LUT_3D_SIZE 17,
// LUT_1D/3D_INPUT_RANGE 0.0 1.0, the 1-D entries first). The shaper has one entry per 8-bit level
// and places the level the module took for node i on grid point i, so every lattice colour gives
// its node exactly. Empty when size is not a grid-form packet's.
std::string CubeWithShaperFromGridPacket(const std::uint8_t* packet, std::size_t size,
                                         const std::string& title);

}  // namespace slidepack::tooling
