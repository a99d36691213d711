// SPDX-License-Identifier: MIT
#pragma once
// The maths calls of one real slider fill, with their arguments, in the order the fill made them.
#include <cstdint>
#include <utility>
#include <vector>

#include "slidepack/slidepack.h"

namespace slidepack::bench {

struct RecordedCalls {
  std::vector<std::pair<double, double>> pow;  // x, y
  std::vector<double> acos;
  std::vector<double> cos;
  std::vector<double> sqrt;
};

// Fills the job's packet through the module's own walk and stages, with an adjuster whose maths
// records each argument before it returns the module's result. Fails (false, with a message) if
// that packet is not byte for byte the one ResMgrGetSliderPacket gives.
bool RecordFill(const PackagerDescriptor& job, RecordedCalls* calls, const char** failure);

// The calls of the grid fill with all seven sliders, recorded once.
const RecordedCalls& GridAllSevenCalls();

}  // namespace slidepack::bench
