// SPDX-License-Identifier: MIT
#include "job_description.h"

#include <algorithm>

namespace slidepack::tooling {
namespace {

// "+20", "-5", "0": as the warnings have always written a value.
std::string Signed(int value) {
  std::string text(value > 0 ? "+" : "");  // appended, as in SignedValue (-Wrestrict at -O3)
  text += std::to_string(value);
  return text;
}

}  // namespace

// Sorts a copy, since the table itself is constant and keeps the options' order. The key is each
// member's byte offset, so the result follows the declaration order of PackagerDescriptor; no two
// members share an offset, so the unstable sort still gives one fixed order.
std::vector<IntegerField> IntegerFieldsInRecordOrder() {
  std::vector<IntegerField> fields(std::begin(kIntegerFields), std::end(kIntegerFields));
  std::sort(fields.begin(), fields.end(), [](const IntegerField& a, const IntegerField& b) {
    return OffsetOf(a.field) < OffsetOf(b.field);
  });
  return fields;
}

// Both ends go through Signed, so an end of 0 would carry no sign, unlike in SignedValue.
std::string RangeText(int lowest, int highest) {
  return Signed(lowest) + ".." + Signed(highest);
}

std::string SignedValue(int value) {
  // Appended rather than "+" + std::to_string(...), which GCC 12 at -O3 takes for an overlapping
  // copy (-Wrestrict).
  std::string text(value < 0 ? "" : "+");
  text += std::to_string(value);
  return text;
}

std::string DescribeSliders(const PackagerDescriptor& job) {
  std::string text;
  for (const SliderField& slider : kSliderFields) {
    if (!text.empty()) {
      text += ", ";
    }
    text += slider.words;
    text += ' ';
    text += SignedValue(job.*slider.field);
  }
  // Only the value 1 is mentioned; any other range mode leaves the text as the sliders alone.
  if (job.rangeMode == 1) {
    text += "; range mode 1 (channels in 32..255)";
  }
  return text;
}

std::string DescribeSetSliders(const PackagerDescriptor& job) {
  constexpr const char* kBetween = " \u00b7 ";
  std::string text;
  for (const SliderField& slider : kSliderFields) {
    if (job.*slider.field != 0) {
      text += text.empty() ? "" : kBetween;
      text += slider.words;
      text += ' ';
      text += SignedValue(job.*slider.field);
    }
  }
  // Must come before the range mode is appended: with every slider at 0 and range mode 1, the text
  // would otherwise no longer be empty and would start with the separator.
  if (text.empty()) {
    text = "all sliders 0";
  }
  if (job.rangeMode == 1) {
    text += kBetween;
    text += "range mode 1 (channels in 32..255)";
  }
  return text;
}

// Gives at most one warning per slider, in kSliderFields order; an empty result means that every
// slider is within its range.
std::vector<SliderWarning> SliderWarnings(const PackagerDescriptor& job) {
  std::vector<SliderWarning> warnings;
  const char* unchanged =
      job.rangeMode == 1 ? "then leaves every colour as it is apart from the 32..255 range mapping"
                         : "then passes every colour through unchanged";
  for (const SliderField& slider : kSliderFields) {
    const int value = job.*slider.field;
    const std::string named =
        std::string(slider.words) + " slider " + Signed(value) + " (--" + slider.option + ")";
    const std::string outside = named + " is outside " + RangeText(slider.lowest, slider.highest);
    const int limit = slider.clampedBeyond;
    if (limit != 0) {
      // Tested first, because a value beyond the limit is also outside lowest..highest. With a
      // range of -50..+50 and a limit of 62, +70 is reported as clamped to +62, +55 as
      // extrapolated and -55 as taken as -50.
      if (value > limit || value < -limit) {
        const int clamped = value > 0 ? limit : -limit;
        warnings.push_back({slider.record, value, "clamped",
                            named + " is beyond " + RangeText(-limit, limit) +
                                ": the module clamps it to " + Signed(clamped)});
      } else if (value > slider.highest) {
        warnings.push_back({slider.record, value, "outside-range",
                            outside + ": the module extrapolates the " + slider.words +
                                " beyond its " + Signed(slider.highest) + " end"});
      } else if (value < slider.lowest) {
        warnings.push_back({slider.record, value, "outside-range",
                            outside + ": the module takes it as " + Signed(slider.lowest)});
      }
    } else if (value > slider.highest || value < slider.lowest) {
      // One such slider voids all seven, yet the loop goes on, so that each rejected slider gets
      // its own warning.
      warnings.push_back(
          {slider.record, value, "rejected",
           outside + ": the module rejects it and " + unchanged + ", so no slider takes effect"});
    }
  }
  return warnings;
}

}  // namespace slidepack::tooling
