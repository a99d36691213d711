// SPDX-License-Identifier: MIT
#include "job_description.h"

namespace slidepack::tooling {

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
  if (text.empty()) {
    text = "all sliders 0";
  }
  if (job.rangeMode == 1) {
    text += kBetween;
    text += "range mode 1 (channels in 32..255)";
  }
  return text;
}

}  // namespace slidepack::tooling
