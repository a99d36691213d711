// SPDX-License-Identifier: MIT
#include "color/color_adjuster.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "color/adjuster_pipeline.h"
#include "color/range_mapping.h"
#include "color/saturation_stage.h"
#include "color/stage_maths.h"
#include "color/white_point_stage.h"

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

void ColorAdjuster::SetWhitePoint(std::int8_t whitePoint) {
  const WhitePointStage target = WhitePointStage::ForSlider(whitePoint);
  whiteX = target.whiteX;
  whiteZ = target.whiteZ;
}

void ColorAdjuster::AdjustWhitePoint(std::uint8_t& red, std::uint8_t& green,
                                     std::uint8_t& blue) const {
  WhitePointStage{whiteX, whiteZ}.AdjustColour<RoundedMaths>(red, green, blue);
}

void ColorAdjuster::AdjustSaturation(std::uint8_t& red, std::uint8_t& green,
                                     std::uint8_t& blue) const {
  SaturationStage{saturationCurve}.AdjustColour<RoundedMaths>(red, green, blue);
}

// Flattened: the stages inline into one function, with the channels in registers throughout.
[[gnu::flatten]] void ColorAdjuster::AdjustPixel(std::uint8_t& red, std::uint8_t& green,
                                                 std::uint8_t& blue) {
  AdjustPixelWith<RoundedMaths>(red, green, blue);
}

void RangeLimitedColorAdjuster::AdjustPixel(std::uint8_t& red, std::uint8_t& green,
                                            std::uint8_t& blue) {
  std::uint8_t r = red;
  std::uint8_t g = green;
  std::uint8_t b = blue;
  const int qRed = range_mapping::Stretch(r);
  const int qGreen = range_mapping::Stretch(g);
  const int qBlue = range_mapping::Stretch(b);
  ColorAdjuster::AdjustPixel(r, g, b);
  range_mapping::Squeeze(r, qRed);
  range_mapping::Squeeze(g, qGreen);
  range_mapping::Squeeze(b, qBlue);
  red = r;
  green = g;
  blue = b;
}

// The batch path: colours a block at a time, each stage across the whole block (three arrays of
// channels), so that the long floating-point chains of independent colours overlap. Every colour
// gets the bytes that AdjustPixel gives it.

ColorAdjuster::BatchPath ColorAdjuster::ChooseBatchPath() const {
  // Only with a floating-point stage: without one a colour costs a few table look-ups, and blocks
  // would only add the copies in and out. And only for exactly these two classes: a derived class
  // may override AdjustPixel, and then only its own AdjustPixel may adjust its colours.
  if (enabled == 0 || (cachedWhitePoint == 0 && cachedSaturation == 0)) {
    return BatchPath::kPerColour;
  }
  const std::type_info& type = typeid(*this);
  if (type == typeid(ColorAdjuster)) {
    return BatchPath::kBlocks;
  }
  if (type == typeid(RangeLimitedColorAdjuster)) {
    return BatchPath::kRangeLimitedBlocks;
  }
  return BatchPath::kPerColour;
}

bool ColorAdjuster::AdjustsInBlocks() const {
  return ChooseBatchPath() != BatchPath::kPerColour;
}

void ColorAdjuster::AdjustPixels(std::uint8_t* rgb, std::size_t count) {
  if (ChooseBatchPath() == BatchPath::kPerColour) {
    for (std::size_t i = 0; i < count; ++i) {
      AdjustPixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    }
    return;
  }
  std::uint8_t red[kBlockColours];
  std::uint8_t green[kBlockColours];
  std::uint8_t blue[kBlockColours];
  for (std::size_t start = 0; start < count; start += kBlockColours) {
    const std::size_t n = std::min(kBlockColours, count - start);
    std::uint8_t* colours = rgb + 3 * start;
    for (std::size_t i = 0; i < n; ++i) {
      red[i] = colours[3 * i];
      green[i] = colours[3 * i + 1];
      blue[i] = colours[3 * i + 2];
    }
    AdjustPlanes(red, green, blue, n);
    for (std::size_t i = 0; i < n; ++i) {
      colours[3 * i] = red[i];
      colours[3 * i + 1] = green[i];
      colours[3 * i + 2] = blue[i];
    }
  }
}

void ColorAdjuster::AdjustPlanes(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                                 std::size_t count) {
  const BatchPath path = ChooseBatchPath();
  if (path == BatchPath::kPerColour) {
    for (std::size_t i = 0; i < count; ++i) {
      AdjustPixel(red[i], green[i], blue[i]);
    }
    return;
  }
  int qRed[kBlockColours];
  int qGreen[kBlockColours];
  int qBlue[kBlockColours];
  for (std::size_t start = 0; start < count; start += kBlockColours) {
    const std::size_t n = std::min(kBlockColours, count - start);
    std::uint8_t* r = red + start;
    std::uint8_t* g = green + start;
    std::uint8_t* b = blue + start;
    if (path == BatchPath::kRangeLimitedBlocks) {
      for (std::size_t i = 0; i < n; ++i) {
        qRed[i] = range_mapping::Stretch(r[i]);
        qGreen[i] = range_mapping::Stretch(g[i]);
        qBlue[i] = range_mapping::Stretch(b[i]);
      }
    }
    AdjustBlock(r, g, b, n);
    if (path == BatchPath::kRangeLimitedBlocks) {
      for (std::size_t i = 0; i < n; ++i) {
        range_mapping::Squeeze(r[i], qRed[i]);
        range_mapping::Squeeze(g[i], qGreen[i]);
        range_mapping::Squeeze(b[i], qBlue[i]);
      }
    }
  }
}

void ColorAdjuster::AdjustBlock(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                                std::size_t count) const {
  // The stages of AdjustPixelWith, in its order and under its conditions, each across the block.
  static_assert(kBlockColours <= WhitePointStage::kColours &&
                kBlockColours <= SaturationStage::kColours);
  if (enabled == 0) {
    return;
  }
  const bool cmyk = cachedBlack != 0 || cachedCyan != 0 || cachedMagenta != 0 || cachedYellow != 0;
  if (cachedTone != 0 && cmyk) {
    // Both curve stages in one pass, each colour in registers between them.
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t r = toneCurve[red[i]];
      std::uint8_t g = toneCurve[green[i]];
      std::uint8_t b = toneCurve[blue[i]];
      ApplyCmykCurves(r, g, b);
      red[i] = r;
      green[i] = g;
      blue[i] = b;
    }
  } else if (cachedTone != 0) {
    for (std::size_t i = 0; i < count; ++i) {
      red[i] = toneCurve[red[i]];
      green[i] = toneCurve[green[i]];
      blue[i] = toneCurve[blue[i]];
    }
  } else if (cmyk) {
    for (std::size_t i = 0; i < count; ++i) {
      ApplyCmykCurves(red[i], green[i], blue[i]);
    }
  }
  if (cachedWhitePoint != 0) {
    WhitePointStage{whiteX, whiteZ}.AdjustBlock(red, green, blue, count);
  }
  if (cachedSaturation != 0) {
    SaturationStage{saturationCurve}.AdjustBlock(red, green, blue, count);
  }
}

}  // namespace slidepack
