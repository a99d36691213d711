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

}  // namespace slidepack::tooling
