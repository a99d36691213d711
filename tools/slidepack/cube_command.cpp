// SPDX-License-Identifier: MIT
// slidepack cube: the grid-form packet as a .cube 3-D LUT, for grading tools and ffmpeg.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "commands.h"
#include "job_options.h"
#include "output_option.h"
#include "tools/files/output_file.h"
#include "tools/luts/cube_format.h"
#include "tools/packets/job_description.h"
#include "tools/packets/slider_packet.h"

namespace slidepack::cli {
namespace {

// Turns the job's sliders into a grid packet and hands its bytes, with a title, to one of two
// .cube writers. AddCubeCommand binds the parser to a CubeOptions, and the callback later passes
// it to RunCube, which reports the slider warnings before it fills the packet or writes output.
// The shaper flag changes only the encoding and the report line: both branches use the same packet
// and title.
struct CubeOptions {
  JobOptions job;
  std::string output{tooling::kStandardOutputName};
  bool shaper = false;
};

int RunCube(const CubeOptions& options) {
  const PackagerDescriptor job = options.job.Descriptor();
  ReportSliderWarnings(SliderWarnings(job), options.job.strict());
  // Both .cube writers take the grid form, 17x17x17 nodes of 4 bytes, 19652 bytes, so the grid
  // filler is called by name here.
  const std::vector<std::uint8_t> packet = tooling::FillGridSliderPacket(job);
  const std::string title = "slidepack " + tooling::DescribeSliders(job);
  if (options.shaper) {
    WriteOutputAndReport(options.output,
                         tooling::CubeWithShaperFromGridPacket(packet.data(), packet.size(), title),
                         ".cube with a 256-entry 1-D shaper and a 17x17x17 3-D LUT (every lattice "
                         "colour gives its node), " +
                             tooling::DescribeSliders(job));
  } else {
    WriteOutputAndReport(options.output,
                         tooling::CubeFromGridPacket(packet.data(), packet.size(), title),
                         ".cube 17x17x17 3-D LUT, " + tooling::DescribeSliders(job));
  }
  return 0;
}

}  // namespace

void AddCubeCommand(CLI::App& app, int& status) {
  // Shared with the callback, because the parser fills these fields after this function has
  // returned.
  auto options = std::make_shared<CubeOptions>();
  CLI::App* command = app.add_subcommand(
      "cube",
      "the 17x17x17 grid packet of the job's sliders as a .cube 3-D LUT (TITLE, LUT_3D_SIZE 17, "
      "values 0..1, red fastest)");
  options->job.AddTo(*command);
  AddOutputOption(*command, options->output, "write the .cube to FILE",
                  OutputDefault::kStandardOutput);
  command->add_flag("--shaper", options->shaper,
                    "a combined 1-D + 3-D .cube (LUT_1D_SIZE 256 before LUT_3D_SIZE 17) whose "
                    "shaper puts every lattice colour on its node exactly, for OpenColorIO and "
                    "DaVinci Resolve; readers of plain 3-D .cube files (ffmpeg) cannot read it");
  command->callback([options, &status] { status = RunCube(*options); });
}

}  // namespace slidepack::cli
