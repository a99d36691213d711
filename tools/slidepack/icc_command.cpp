// SPDX-License-Identifier: MIT
// slidepack icc: the grid-form packet as an ICC device link, for colour-managed applications.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "commands.h"
#include "job_options.h"
#include "output_option.h"
#include "tools/files/output_file.h"
#include "tools/files/tool_error.h"
#include "tools/luts/icc_device_link.h"
#include "tools/packets/job_description.h"
#include "tools/packets/slider_packet.h"

namespace slidepack::cli {
namespace {

// Wraps the job's grid packet in an ICC device link profile of the chosen version and writes it to
// the named output. RunIcc reports the slider warnings, fills the packet, then passes it on with a
// description and the date from ProfileDate. The date comes from the environment or a constant, so
// it does not vary with the time of the run.
struct IccOptions {
  JobOptions job;
  std::string output;
  int version = 2;
};

// The header's date: SOURCE_DATE_EPOCH (seconds since 1970) when set, as reproducible builds
// set it, else a fixed date; never the clock, so that the same sliders give the same bytes.
std::int64_t ProfileDate() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  // An empty value counts as unset and gives the fixed date, not an error.
  if (epoch == nullptr || *epoch == '\0') {
    return tooling::kFixedProfileDate;
  }
  const std::string text = epoch;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  const long long seconds = std::strtoll(text.c_str(), &end, 10);
  // strtoll alone would accept a sign or leading spaces; the digit test refuses "+5", "-5" and "
  // 5". A number too large for long long is all digits and is caught by ERANGE.
  if (text.find_first_not_of("0123456789") != std::string::npos || *end != '\0' ||
      errno == ERANGE) {
    throw tooling::UsageError("SOURCE_DATE_EPOCH='" + text +
                              "' is not a whole number of seconds since 1970");
  }
  return seconds;
}

int RunIcc(const IccOptions& options) {
  const PackagerDescriptor job = options.job.Descriptor();
  ReportSliderWarnings(SliderWarnings(job), options.job.strict());
  const std::vector<std::uint8_t> packet = tooling::FillGridSliderPacket(job);
  const tooling::IccVersion version =
      options.version == 4 ? tooling::IccVersion::kV4 : tooling::IccVersion::kV2;
  // The arguments are evaluated before the call, so a bad SOURCE_DATE_EPOCH throws before output
  // is written.
  WriteOutputAndReport(
      options.output,
      tooling::DeviceLinkFromGridPacket(packet.data(), packet.size(),
                                        "slidepack sliders: " + tooling::DescribeSliders(job),
                                        version, ProfileDate()),
      std::string(options.version == 4 ? "ICC v4.3" : "ICC v2.4") +
          " device link, RGB to RGB, 17x17x17, " + tooling::DescribeSliders(job));
  return 0;
}

}  // namespace

void AddIccCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<IccOptions>();
  CLI::App* command = app.add_subcommand(
      "icc",
      "an ICC device link (RGB to RGB) whose table is the 17x17x17 grid packet of the job's "
      "sliders, described by their values; input curves put every lattice colour on its node");
  options->job.AddTo(*command);
  command
      ->add_option("--profile-version", options->version,
                   "2 (default: v2.4, lut16Type, read by every ICC reader, Argyll CMS among "
                   "them) or 4 (v4.3, lutAtoBType)")
      ->type_name("2|4")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            // An empty result means accepted. The check sees the text as typed, so "02" is
            // refused. RunIcc relies on it, since it treats whatever is not 4 as version 2.
            return value == "2" || value == "4" ? "" : "takes 2 or 4, not '" + value + "'";
          },
          "", "2 or 4"));
  AddOutputOption(*command, options->output, "write the profile to FILE")->required();
  command->callback([options, &status] { status = RunIcc(*options); });
}

}  // namespace slidepack::cli
