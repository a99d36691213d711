// SPDX-License-Identifier: MIT
// The job record on the command line, shared by every command that plays a job: --job FILE,
// the record's fields, the seven sliders and --strict.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "slidepack/slidepack.h"
#include "tools/packets/job_description.h"

namespace CLI {
class App;
class Option;
class Validator;
}  // namespace CLI

namespace slidepack::cli {

using tooling::SliderWarning;
using tooling::SliderWarnings;

class JobOptions {
 public:
  // Adds --job, --device, --range-mode, --category, --level, --aux-index, the seven slider
  // options and --strict to the command. A command whose own --level means something else (hald)
  // leaves levelCode out; it then comes from --job alone.
  void AddTo(CLI::App& command, bool withLevelCode = true);

  // The record: the --job file's 36 bytes, or a fresh record of size 36 with every field 0, and
  // every field given as an option on top, wherever it stands on the line. Throws a usage
  // ToolError for a bad --job file.
  PackagerDescriptor Descriptor() const;

  bool strict() const { return strict_; }

  // The value a slider option ("--tone") was given on the line; empty when it was not.
  std::string SliderGiven(const std::string& option) const;

 private:
  static constexpr int kFields = static_cast<int>(tooling::kIntegerFieldCount);
  static constexpr int kSliders = static_cast<int>(tooling::kSliderCount);
  std::string jobFile_;
  std::string fieldText_[kFields];
  CLI::Option* fieldOption_[kFields] = {};
  std::string sliderText_[kSliders];
  CLI::Option* sliderOption_[kSliders] = {};
  bool strict_ = false;
};

// Checks that an option's value is a decimal whole number in low..high, and says so in the
// tool's words when not: "takes a whole number from 2 to 16, not '1'".
CLI::Validator WholeNumberIn(std::int64_t low, std::int64_t high);

// Prints each warning on standard error. Under --strict a warning ends the run instead: one line
// with every warning, exit 2, nothing written.
void ReportSliderWarnings(const std::vector<SliderWarning>& warnings, bool strict);

}  // namespace slidepack::cli
