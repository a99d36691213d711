// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

namespace slidepack::tooling {

// CIEDE2000 colour differences over pairs of 8-bit RGB colours, the values taken as sRGB
// (Little CMS's sRGB to CIELAB D50, relative colorimetric; cmsCIE2000DeltaE with kL = kC = kH =
// 1). The 95th percentile is the nearest-rank one: 95 % of the pairs differ by at most that.
struct DeltaE2000 {
  double mean = 0.0;
  double percentile95 = 0.0;
  double largest = 0.0;
};

// Pair i is a + i * strideA against b + i * strideB (red, green, blue at each). Throws a ToolError
// when Little CMS cannot start, std::bad_alloc when the memory runs out.
DeltaE2000 MeasureDeltaE2000(const std::uint8_t* a, std::size_t strideA, const std::uint8_t* b,
                             std::size_t strideB, std::size_t count);

}  // namespace slidepack::tooling
