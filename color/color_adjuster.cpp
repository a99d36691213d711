// SPDX-License-Identifier: MIT
#include "color/color_adjuster.h"

#include <algorithm>

#include "color/adjuster_pipeline.h"
#include "color/range_mapping.h"
#include "color/stage_maths.h"

namespace slidepack {

ColorAdjuster::~ColorAdjuster() = default;

std::int32_t ColorAdjuster::SetSliders(std::int8_t saturation, std::int8_t tone,
                                       std::int8_t whitePoint, std::int8_t black, std::int8_t cyan,
                                       std::int8_t magenta, std::int8_t yellow) {
  bool success = true;
  enabled = 0;

  if (tone != cachedTone) {
    if (BuildCurve(tone, &toneCurve)) {
      cachedTone = tone;
    } else {
      success = false;
    }
  }
  if (saturation != cachedSaturation) {
    if (BuildCurve(saturation, &saturationCurve)) {
      cachedSaturation = saturation;
    } else {
      success = false;
    }
  }
  // The white point is never rejected: SetWhitePoint gives every byte value a defined white.
  if (whitePoint != cachedWhitePoint) {
    SetWhitePoint(whitePoint);
    cachedWhitePoint = whitePoint;
  }
  // The four CMYK curves are one group: all are rebuilt when any changed, and a failure ends the
  // load at once with the group's cached values as they were.
  if (black != cachedBlack || cyan != cachedCyan || magenta != cachedMagenta ||
      yellow != cachedYellow) {
    if (!BuildCurve(black, &blackCurve) || !BuildCurve(cyan, &cyanCurve) ||
        !BuildCurve(magenta, &magentaCurve) || !BuildCurve(yellow, &yellowCurve)) {
      return 0;
    }
    cachedBlack = black;
    cachedCyan = cyan;
    cachedMagenta = magenta;
    cachedYellow = yellow;
  }

  if (success) {
    enabled = 1;
  }
  return success ? 1 : 0;
}

// Flattened: the stages inline into one function, with the channels in registers throughout.
[[gnu::flatten]] void ColorAdjuster::AdjustPixel(std::uint8_t& red, std::uint8_t& green,
                                                 std::uint8_t& blue) {
  AdjustPixelWith<RoundedMaths>(red, green, blue);
}

void RangeLimitedColorAdjuster::AdjustPixel(std::uint8_t& red, std::uint8_t& green,
                                            std::uint8_t& blue) {
  using namespace range_mapping;
  const int qRed = Stretch(red);
  const int qGreen = Stretch(green);
  const int qBlue = Stretch(blue);
  std::uint8_t adjustedRed = StretchedChannel(qRed);
  std::uint8_t adjustedGreen = StretchedChannel(qGreen);
  std::uint8_t adjustedBlue = StretchedChannel(qBlue);

  ColorAdjuster::AdjustPixel(adjustedRed, adjustedGreen, adjustedBlue);

  red = Squeeze(adjustedRed, qRed);
  green = Squeeze(adjustedGreen, qGreen);
  blue = Squeeze(adjustedBlue, qBlue);
}

}  // namespace slidepack
