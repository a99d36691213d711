// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "slidepack/slidepack.h"

namespace slidepack::cli {

// The slider packet exactly as a driver gets it: the size query, then a fill of that size.
// Throws a ToolError when the module cannot fill it.
std::vector<std::uint8_t> FillSliderPacket(const PackagerDescriptor& job);

}  // namespace slidepack::cli
