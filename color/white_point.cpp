// SPDX-License-Identifier: MIT
// White point stage: the target white from the slider, once per load; the per-pixel stage itself
// is in white_point_stage.h.
//
// Every value below is one IEEE double operation, in the order written: the packet's bytes depend
// on the last bit.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "color/color_adjuster.h"
#include "color/stage_maths.h"
#include "color/white_point_stage.h"
#include "color/white_point_table.h"

namespace slidepack {

using white_point::Row;

void ColorAdjuster::SetWhitePoint(std::int8_t whitePoint) {
  // Beyond -62..+62 the position needs rows outside the table; such values act as the nearest end.
  const int slider = std::clamp<int>(whitePoint, kWhitePointSliderMin, kWhitePointSliderMax);
  // 1. Position, the division first: 8 at -50, 4 at 0, 0 at +50.
  const double position = kCentrePosition - static_cast<double>(slider) / kSliderStepsPerRow;
  // 2. Row index, truncated toward zero (0 also for positions between -1 and 0).
  const int row = static_cast<int>(position);
  // 3. Fraction, negative when the slider lies beyond +50.
  const double fraction = position - row;
  // 4. Weights of row and row + 1; above 1 and below 0 beyond +50 (extrapolation along rows 0, 1).
  const double rowWeight = std::fabs(1.0 - fraction);
  const double nextWeight = 1.0 - rowWeight;
  // 5. Position 8 and beyond -50 take the end white point, never row 8.
  if (row == kEndWhitePointRow) {
    whiteX = kEndWhiteX;
    whiteZ = kEndWhiteZ;
    return;
  }
  // 6. Interpolate X and Z between row and row + 1.
  const Row& here = whitePointTable[static_cast<std::size_t>(row)];
  const Row& next = whitePointTable[static_cast<std::size_t>(row) + 1];
  whiteX = next[0] * nextWeight + here[0] * rowWeight;
  whiteZ = next[2] * nextWeight + here[2] * rowWeight;
}

void ColorAdjuster::AdjustWhitePoint(std::uint8_t& red, std::uint8_t& green,
                                     std::uint8_t& blue) const {
  AdjustWhitePointWith<RoundedMaths>(red, green, blue);
}

}  // namespace slidepack
