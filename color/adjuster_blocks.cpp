// SPDX-License-Identifier: MIT
// The batch path of the adjusters: colours a block at a time, each stage across the whole block
// (three arrays of channels), so that the long floating-point chains of independent colours
// overlap. Every colour gets the bytes that AdjustPixel gives it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "color/color_adjuster.h"
#include "color/range_mapping.h"

namespace slidepack {

bool ColorAdjuster::AdjustsInBlocks() const {
  // Only with a floating-point stage: without one a colour costs a few table look-ups, and blocks
  // would only add the copies in and out. And only for exactly these two classes: a derived class
  // may override AdjustPixel, and then only its own AdjustPixel may adjust its colours.
  if (enabled == 0 || (cachedWhitePoint == 0 && cachedSaturation == 0)) {
    return false;
  }
  const std::type_info& type = typeid(*this);
  return type == typeid(ColorAdjuster) || type == typeid(RangeLimitedColorAdjuster);
}

void ColorAdjuster::AdjustPixels(std::uint8_t* rgb, std::size_t count) {
  if (!AdjustsInBlocks()) {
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
  if (!AdjustsInBlocks()) {
    for (std::size_t i = 0; i < count; ++i) {
      AdjustPixel(red[i], green[i], blue[i]);
    }
    return;
  }
  const bool rangeLimited = typeid(*this) == typeid(RangeLimitedColorAdjuster);
  int qRed[kBlockColours];
  int qGreen[kBlockColours];
  int qBlue[kBlockColours];
  for (std::size_t start = 0; start < count; start += kBlockColours) {
    const std::size_t n = std::min(kBlockColours, count - start);
    std::uint8_t* r = red + start;
    std::uint8_t* g = green + start;
    std::uint8_t* b = blue + start;
    if (rangeLimited) {
      for (std::size_t i = 0; i < n; ++i) {
        qRed[i] = range_mapping::Stretch(r[i]);
        qGreen[i] = range_mapping::Stretch(g[i]);
        qBlue[i] = range_mapping::Stretch(b[i]);
        r[i] = range_mapping::StretchedChannel(qRed[i]);
        g[i] = range_mapping::StretchedChannel(qGreen[i]);
        b[i] = range_mapping::StretchedChannel(qBlue[i]);
      }
    }
    AdjustBlock(r, g, b, n);
    if (rangeLimited) {
      for (std::size_t i = 0; i < n; ++i) {
        r[i] = range_mapping::Squeeze(r[i], qRed[i]);
        g[i] = range_mapping::Squeeze(g[i], qGreen[i]);
        b[i] = range_mapping::Squeeze(b[i], qBlue[i]);
      }
    }
  }
}

void ColorAdjuster::AdjustBlock(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                                std::size_t count) const {
  // The stages of AdjustPixel, in its order and under its conditions, each across the block.
  if (enabled == 0) {
    return;
  }
  if (cachedTone != 0) {
    for (std::size_t i = 0; i < count; ++i) {
      red[i] = toneCurve[red[i]];
      green[i] = toneCurve[green[i]];
      blue[i] = toneCurve[blue[i]];
    }
  }
  if (cachedBlack != 0 || cachedCyan != 0 || cachedMagenta != 0 || cachedYellow != 0) {
    for (std::size_t i = 0; i < count; ++i) {
      ApplyCmykCurves(red[i], green[i], blue[i]);
    }
  }
  if (cachedWhitePoint != 0) {
    AdjustWhitePointBlock(red, green, blue, count);
  }
  if (cachedSaturation != 0) {
    AdjustSaturationBlock(red, green, blue, count);
  }
}

}  // namespace slidepack
