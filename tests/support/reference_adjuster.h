// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "color/color_adjuster.h"
#include "support/descriptors.h"

namespace slidepack::testing {

// The adjuster a slider fill makes for a job, built here from the classes: the range-limited one
// for rangeMode 1, loaded with the job's sliders in SetSliders' own order.
inline std::unique_ptr<ColorAdjuster> ReferenceAdjuster(std::int32_t rangeMode, const Sliders& s) {
  std::unique_ptr<ColorAdjuster> adjuster;
  if (rangeMode == 1) {
    adjuster = std::make_unique<RangeLimitedColorAdjuster>();
  } else {
    adjuster = std::make_unique<ColorAdjuster>();
  }
  adjuster->SetSliders(s.saturation, s.tone, s.whitePoint, s.black, s.cyan, s.magenta, s.yellow);
  return adjuster;
}

}  // namespace slidepack::testing
