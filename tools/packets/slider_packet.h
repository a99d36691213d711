// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

#include "slidepack/slidepack.h"

namespace slidepack::tooling {

// The slider packet exactly as a driver gets it: the size query, then a fill of that size.
// Throws a ToolError when the module cannot fill it.
std::vector<std::uint8_t> FillSliderPacket(const PackagerDescriptor& job);

// The grid-form (17 x 17 x 17) packet of the job's sliders, filled through the same export: the
// job as it is when its device type already gives the grid form, else with device type 7.
std::vector<std::uint8_t> FillGridSliderPacket(PackagerDescriptor job);

}  // namespace slidepack::tooling
