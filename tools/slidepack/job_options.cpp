// SPDX-License-Identifier: MIT
#include "job_options.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tools/files/input_file.h"
#include "tools/files/output_file.h"
#include "tools/files/tool_error.h"

namespace slidepack::cli {
namespace {

using tooling::UsageError;

using tooling::kIntegerFields;
using tooling::kSliderFields;
using tooling::SliderField;

// Turns the job options of the command line into a PackagerDescriptor. AddTo binds the --job path
// and the number options to strings; CLI11 checks the numbers with WholeNumberIn while parsing,
// and Descriptor later converts them through the same ParseDecimal, so check and conversion agree
// on what a number is. The order is AddTo, then the parse, then Descriptor or SliderGiven, which
// read the option pointers' counts. ReportSliderWarnings is separate: it prints warnings or throws
// them joined as one usage error.
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Decimal only: a driver engineer's "010" is ten, not eight.
bool ParseDecimal(const std::string& text, std::int64_t low, std::int64_t high,
                  std::int64_t& value) {
  // strtoll would skip leading blanks and read an empty text as 0, so both are refused first.
  // Misplaced signs get past this filter and fail at the end check.
  if (text.empty() || text.find_first_not_of("+-0123456789") != std::string::npos) {
    return false;
  }
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success; a leftover ERANGE would
  // refuse a good number.
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  // "5-3" stops at the minus and "+-5" converts nothing, so in both cases end is not on the
  // terminator.
  if (*end != '\0' || errno == ERANGE || parsed < low || parsed > high) {
    return false;
  }
  value = parsed;
  return true;
}

}  // namespace

CLI::Validator WholeNumberIn(std::int64_t low, std::int64_t high) {
  // The lambda copies the bounds because the validator outlives this call. CLI11 takes an empty
  // result as a pass and other text as the error message.
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        std::int64_t ignored = 0;
        if (ParseDecimal(text, low, high, ignored)) {
          return {};
        }
        return "takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
               ", not '" + text + "'";
      },
      "", "decimal");
}

namespace {

// The 32-bit bounds also cover the sliders' -128 to 127, so text that passed either check converts
// here.
std::int64_t Decimal(const std::string& text) {
  std::int64_t value = 0;
  ParseDecimal(text, kInt32Min, kInt32Max, value);  // checked when the line was parsed
  return value;
}

}  // namespace

void JobOptions::AddTo(CLI::App& command, bool withLevelCode) {
  const char* group = "Job record (defaults: size 36, every other field 0)";
  // Given twice, an option's last value counts, so that a script can append overrides.
  const auto last = CLI::MultiOptionPolicy::TakeLast;
  command.add_option("--job", jobFile_, "start from the 36-byte record in FILE")
      ->type_name("FILE")
      ->multi_option_policy(last)
      ->group(group);
  for (int i = 0; i < kFields; ++i) {
    // A skipped field keeps a null option pointer, which Descriptor tests before it asks for a
    // count.
    if (!withLevelCode && kIntegerFields[i].field == &PackagerDescriptor::levelCode) {
      continue;
    }
    fieldOption_[i] = command
                          .add_option(std::string("--") + kIntegerFields[i].option, fieldText_[i],
                                      kIntegerFields[i].help)
                          ->type_name("N")
                          ->check(WholeNumberIn(kInt32Min, kInt32Max))
                          ->multi_option_policy(last)
                          ->group(group);
  }
  for (int i = 0; i < kSliders; ++i) {
    const SliderField& slider = kSliderFields[i];
    const std::string help = std::string(slider.record) + ", " +
                             tooling::RangeText(slider.lowest, slider.highest) +
                             " (any signed byte is passed on, as a driver would)";
    // The slider's lowest and highest appear in the help alone: 127 passes and 128 is refused, so
    // the later cast to int8_t keeps the value.
    sliderOption_[i] = command.add_option(std::string("--") + slider.option, sliderText_[i], help)
                           ->type_name("S")
                           ->check(WholeNumberIn(-128, 127))
                           ->multi_option_policy(last)
                           ->group(group);
  }
  command.add_flag("--strict", strict_,
                   "stop with exit status 2 on a slider the module rejects or clamps");
}

PackagerDescriptor JobOptions::Descriptor() const {
  PackagerDescriptor job{};
  job.size = SLIDEPACK_DESCRIPTOR_SIZE;
  if (!jobFile_.empty()) {
    const tooling::InputFile record =
        tooling::ReadInputFile(jobFile_, "job record", sizeof(PackagerDescriptor));
    // The exact size keeps the memcpy below from reading past a short file.
    if (record.size != sizeof(PackagerDescriptor)) {
      throw UsageError("job record " + jobFile_ + " has " + std::to_string(record.size) +
                       " bytes, not 36");
    }
    // This replaces the whole record, including the default size set above.
    std::memcpy(&job, record.bytes.data(), sizeof job);
  }
  for (int i = 0; i < kFields; ++i) {
    // The count is tested, not the value, so an explicit 0 still overrides a nonzero field from
    // the file.
    if (fieldOption_[i] != nullptr && fieldOption_[i]->count() > 0) {
      job.*kIntegerFields[i].field = static_cast<std::int32_t>(Decimal(fieldText_[i]));
    }
  }
  for (int i = 0; i < kSliders; ++i) {
    if (sliderOption_[i] != nullptr && sliderOption_[i]->count() > 0) {
      job.*kSliderFields[i].field = static_cast<std::int8_t>(Decimal(sliderText_[i]));
    }
  }
  return job;
}

std::string JobOptions::SliderGiven(const std::string& option) const {
  for (int i = 0; i < kSliders; ++i) {
    if ("--" + std::string(kSliderFields[i].option) == option && sliderOption_[i] != nullptr &&
        sliderOption_[i]->count() > 0) {
      // The text is returned as typed: "+5" stays "+5".
      return sliderText_[i];
    }
  }
  return {};
}

void ReportSliderWarnings(const std::vector<SliderWarning>& warnings, bool strict) {
  if (warnings.empty()) {
    return;
  }
  // Messages "a" and "b" become "--strict: a; b".
  if (strict) {
    std::string line = "--strict: ";
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      line += (i == 0 ? "" : "; ") + warnings[i].message;
    }
    throw UsageError(line);
  }
  for (const SliderWarning& warning : warnings) {
    tooling::WriteStandardError("slidepack: warning: " + warning.message + "\n");
  }
}

}  // namespace slidepack::cli
