// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace slidepack::tooling {

// An ICC v4 device-link profile, RGB to RGB, through Little CMS: its AToB0 table is the grid-form
// slider packet itself (17 points per axis, each node's 8-bit level scaled exactly to 16 bits,
// n x 257), between identity curves. description names the setting. Throws a ToolError when the
// packet is not grid-form or Little CMS fails.
std::vector<std::uint8_t> DeviceLinkFromGridPacket(const std::uint8_t* packet, std::size_t size,
                                                   const std::string& description);

}  // namespace slidepack::tooling
