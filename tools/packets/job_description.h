// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "color/adjustment_curve.h"
#include "color/white_point_table.h"
#include "slidepack/slidepack.h"

namespace slidepack::tooling {

// What a job does to colours, in words: all seven sliders with their values, and the range mode
// when it selects the 32..255 adjuster. "white point +0, tone +20, saturation -5, black +0, cyan
// +0, magenta +0, yellow +0". Names files and labels (a .cube's title, an ICC description).
std::string DescribeSliders(const PackagerDescriptor& job);

// The seven sliders, in record order: the names the tool's options use ("white-point"), the
// words, the descriptor field each sets and that field's name, the page's name, and the range
// each is made for. Every list of sliders (the options, --sweep, the warnings, the playground)
// is made from this one.
struct SliderField {
  const char* option;  // "white-point"
  const char* words;   // "white point"
  std::int8_t PackagerDescriptor::*field;
  const char* record;  // "whitePointSlider"
  const char* name;    // "whitePoint", the playground's name
  // Every slider is made for the curves' range; the white point table's rows span it too.
  int lowest = kSliderMin;
  int highest = kSliderMax;
  // 0: the module rejects a value outside lowest..highest, and with it every slider. Otherwise
  // it takes values out to -clampedBeyond..+clampedBeyond and clamps beyond them.
  int clampedBeyond = 0;
};
static_assert(-kWhitePointSliderMin == kWhitePointSliderMax, "the white point clamps evenly");
inline constexpr SliderField kSliderFields[] = {
    {"white-point", "white point", &PackagerDescriptor::whitePointSlider, "whitePointSlider",
     "whitePoint", kSliderMin, kSliderMax, kWhitePointSliderMax},
    {"tone", "tone", &PackagerDescriptor::toneSlider, "toneSlider", "tone"},
    {"saturation", "saturation", &PackagerDescriptor::saturationSlider, "saturationSlider",
     "saturation"},
    {"black", "black", &PackagerDescriptor::blackSlider, "blackSlider", "black"},
    {"cyan", "cyan", &PackagerDescriptor::cyanSlider, "cyanSlider", "cyan"},
    {"magenta", "magenta", &PackagerDescriptor::magentaSlider, "magentaSlider", "magenta"},
    {"yellow", "yellow", &PackagerDescriptor::yellowSlider, "yellowSlider", "yellow"},
};
inline constexpr std::size_t kSliderCount = std::size(kSliderFields);

// The record's five whole-number fields, in the order the tool's options list them: the option's
// name, its help, the field and that field's name. Every list of them (the options, the --json
// descriptor, the Python package, the playground's record) is made from this one.
struct IntegerField {
  const char* option;  // "range-mode"
  const char* help;
  std::int32_t PackagerDescriptor::*field;
  const char* record;  // "rangeMode"
};
inline constexpr IntegerField kIntegerFields[] = {
    {"device", "deviceType: 7, 10..15 give the 17x17x17 grid, others interleaved",
     &PackagerDescriptor::deviceType, "deviceType"},
    {"range-mode", "rangeMode: 1 treats channels as 32..255 (5 and up are reset to 0)",
     &PackagerDescriptor::rangeMode, "rangeMode"},
    {"category", "categoryCode", &PackagerDescriptor::categoryCode, "categoryCode"},
    {"level", "levelCode", &PackagerDescriptor::levelCode, "levelCode"},
    {"aux-index", "auxIndex (32 and up are reset to 0)", &PackagerDescriptor::auxIndex, "auxIndex"},
};
inline constexpr std::size_t kIntegerFieldCount = std::size(kIntegerFields);

// Where a field sits in the record, in bytes from its start.
template <typename Field>
std::size_t OffsetOf(Field PackagerDescriptor::*field) {
  const PackagerDescriptor job{};
  return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&(job.*field)) -
                                  reinterpret_cast<const unsigned char*>(&job));
}

// kIntegerFields as the record holds them, first field first.
std::vector<IntegerField> IntegerFieldsInRecordOrder();

// "-50..+50": a slider's range as the help and the warnings write it.
std::string RangeText(int lowest, int highest);

// A slider that the module does not take as given.
struct SliderWarning {
  std::string field;    // the record's field, "toneSlider"
  int value = 0;        // as the record holds it
  std::string effect;   // "rejected", "clamped" or "outside-range"
  std::string message;  // one line, naming the tool's option (--tone)
};

// What the module makes of the record's sliders, by kSliderFields: it rejects a tone,
// saturation, black, cyan, magenta or yellow slider outside -50..+50 (and then changes no colour
// at all), takes a white point up to +-62 and clamps one beyond. The tool, the Python package
// and the playground say the same words.
std::vector<SliderWarning> SliderWarnings(const PackagerDescriptor& job);

// "+20", "-5", "+0".
std::string SignedValue(int value);

// The sliders a job sets, for a picture's label: those not at 0, "tone +20 · saturation +15"
// (a UTF-8 middle dot between), or "all sliders 0"; then " · range mode 1 (channels in
// 32..255)" when the range mode selects that adjuster.
std::string DescribeSetSliders(const PackagerDescriptor& job);

}  // namespace slidepack::tooling
