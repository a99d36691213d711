// SPDX-License-Identifier: MIT
// slidepack icc: the grid-form packet as an ICC device link, for colour-managed applications.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "commands.h"
#include "job_options.h"
#include "output_option.h"
#include "slider_packet.h"
#include "tools/files/output_file.h"
#include "tools/luts/icc_device_link.h"
#include "tools/packets/job_description.h"

namespace slidepack::cli {
namespace {

struct IccOptions {
  JobOptions job;
  std::string output;
};

int RunIcc(const IccOptions& options) {
  const PackagerDescriptor job = options.job.Descriptor();
  ReportSliderWarnings(SliderWarnings(job), options.job.strict());
  const std::vector<std::uint8_t> packet = FillGridSliderPacket(job);
  tooling::WriteOutputFile(
      options.output,
      tooling::DeviceLinkFromGridPacket(packet.data(), packet.size(),
                                        "slidepack sliders: " + tooling::DescribeSliders(job)));
  return 0;
}

}  // namespace

void AddIccCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<IccOptions>();
  CLI::App* command = app.add_subcommand(
      "icc",
      "an ICC v4 device link (RGB to RGB) whose table is the 17x17x17 grid packet of the job's "
      "sliders, described by their values");
  options->job.AddTo(*command);
  AddOutputOption(*command, options->output, "write the profile to FILE")->required();
  command->callback([options, &status] { status = RunIcc(*options); });
}

}  // namespace slidepack::cli
