// SPDX-License-Identifier: MIT
#include "color/color_adjuster.h"

#include <algorithm>

#include "color/adjuster_pipeline.h"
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
  // Signed integer arithmetic; divisions truncate toward zero, so -8160 / 223 is -36.
  const int qRed = (red - 32) * 255 / 223;
  const int qGreen = (green - 32) * 255 / 223;
  const int qBlue = (blue - 32) * 255 / 223;
  std::uint8_t adjustedRed = static_cast<std::uint8_t>(std::max(qRed, 0));
  std::uint8_t adjustedGreen = static_cast<std::uint8_t>(std::max(qGreen, 0));
  std::uint8_t adjustedBlue = static_cast<std::uint8_t>(std::max(qBlue, 0));
  const int bRed = adjustedRed;
  const int bGreen = adjustedGreen;
  const int bBlue = adjustedBlue;

  ColorAdjuster::AdjustPixel(adjustedRed, adjustedGreen, adjustedBlue);

  // Put back the part of the stretch that was cut off below 0, then squeeze into 32..255.
  const auto squeeze = [](int adjusted, int stretched, int q) {
    const int d = adjusted - stretched + q;
    const int out = d * 223 / 255 + 32;
    return static_cast<std::uint8_t>(out > 255 ? 255 : out);
  };
  red = squeeze(adjustedRed, bRed, qRed);
  green = squeeze(adjustedGreen, bGreen, qGreen);
  blue = squeeze(adjustedBlue, bBlue, qBlue);
}

}  // namespace slidepack
