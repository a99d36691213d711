// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "slidepack/slidepack.h"

namespace slidepack::tooling {

// What a job does to colours, in words: all seven sliders with their values, and the range mode
// when it selects the 32..255 adjuster. "white point +0, tone +20, saturation -5, black +0, cyan
// +0, magenta +0, yellow +0". Names files and labels (a .cube's title, an ICC description).
std::string DescribeSliders(const PackagerDescriptor& job);

// The seven sliders by the names the tool's options use ("white-point", "tone", ...), each with
// the descriptor field it sets. Used by --sweep.
struct SliderField {
  const char* option;  // "white-point"
  const char* words;   // "white point"
  std::int8_t PackagerDescriptor::*field;
};
inline constexpr SliderField kSliderFields[] = {
    {"white-point", "white point", &PackagerDescriptor::whitePointSlider},
    {"tone", "tone", &PackagerDescriptor::toneSlider},
    {"saturation", "saturation", &PackagerDescriptor::saturationSlider},
    {"black", "black", &PackagerDescriptor::blackSlider},
    {"cyan", "cyan", &PackagerDescriptor::cyanSlider},
    {"magenta", "magenta", &PackagerDescriptor::magentaSlider},
    {"yellow", "yellow", &PackagerDescriptor::yellowSlider},
};

// "+20", "-5", "+0".
std::string SignedValue(int value);

// The sliders a job sets, for a picture's label: those not at 0, "tone +20 · saturation +15"
// (a UTF-8 middle dot between), or "all sliders 0"; then " · range mode 1 (channels in
// 32..255)" when the range mode selects that adjuster.
std::string DescribeSetSliders(const PackagerDescriptor& job);

}  // namespace slidepack::tooling
