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
std::string CubeFromGridPacket(const std::uint8_t* packet, std::size_t size,
                               const std::string& title);

}  // namespace slidepack::tooling
