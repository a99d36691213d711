// SPDX-License-Identifier: MIT
// slidepack cube: the grid-form packet as a .cube 3-D LUT, for grading tools and ffmpeg.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "commands.h"
#include "job_options.h"
#include "output_option.h"
#include "slider_packet.h"
#include "tools/files/output_file.h"
#include "tools/luts/cube_format.h"
#include "tools/packets/job_description.h"

namespace slidepack::cli {
namespace {

struct CubeOptions {
  JobOptions job;
  std::string output{tooling::kStandardOutputName};
};

int RunCube(const CubeOptions& options) {
  const PackagerDescriptor job = options.job.Descriptor();
  ReportSliderWarnings(SliderWarnings(job), options.job.strict());
  const std::vector<std::uint8_t> packet = FillGridSliderPacket(job);
  tooling::WriteOutputFile(
      options.output, tooling::CubeFromGridPacket(packet.data(), packet.size(),
                                                  "slidepack " + tooling::DescribeSliders(job)));
  return 0;
}

}  // namespace

void AddCubeCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<CubeOptions>();
  CLI::App* command = app.add_subcommand(
      "cube",
      "the 17x17x17 grid packet of the job's sliders as a .cube 3-D LUT (TITLE, LUT_3D_SIZE 17, "
      "values 0..1, red fastest)");
  options->job.AddTo(*command);
  AddOutputOption(*command, options->output, "write the .cube to FILE (default: standard output)");
  command->callback([options, &status] { status = RunCube(*options); });
}

}  // namespace slidepack::cli
