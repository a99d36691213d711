// SPDX-License-Identifier: MIT
// slidepack dump: the slider packet as text, one node per line.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "commands.h"
#include "job_options.h"
#include "output_option.h"
#include "tools/files/output_file.h"
#include "tools/packets/job_description.h"
#include "tools/packets/slider_lut_text.h"
#include "tools/packets/slider_packet.h"

namespace slidepack::cli {
namespace {

// Fills the slider packet for the job and writes it out as text, with a report line that names the
// packet's form and node count. AddDumpCommand binds the parser to a DumpOptions that the callback
// keeps alive, and RunDump runs once the options are parsed. Slider warnings are reported first,
// before the packet is filled.
struct DumpOptions {
  JobOptions job;
  std::string output{tooling::kStandardOutputName};
};

int RunDump(const DumpOptions& options) {
  const PackagerDescriptor job = options.job.Descriptor();
  ReportSliderWarnings(SliderWarnings(job), options.job.strict());
  const std::vector<std::uint8_t> packet = tooling::FillSliderPacket(job);
  // The form and the node count both follow from the packet's size: a node takes 4 bytes, so 4964
  // bytes are reported as 1241 nodes.
  WriteOutputAndReport(options.output, tooling::SliderLutText(packet.data(), packet.size()),
                       std::string("text dump of the ") +
                           tooling::ShapeOfPacket(packet.size()).form + " packet, " +
                           std::to_string(packet.size() / 4) + " nodes, one per line, " +
                           tooling::DescribeSliders(job));
  return 0;
}

}  // namespace

void AddDumpCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<DumpOptions>();
  CLI::App* command = app.add_subcommand(
      "dump",
      "the slider packet as text, one node per line: lattice, indices, the colour fed "
      "in and the colour the packet holds");
  options->job.AddTo(*command);
  AddOutputOption(*command, options->output, "write the text to FILE",
                  OutputDefault::kStandardOutput);
  command->callback([options, &status] { status = RunDump(*options); });
}

}  // namespace slidepack::cli
