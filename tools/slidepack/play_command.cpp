// SPDX-License-Identifier: MIT
// slidepack play: the driver's whole conversation with the module for one job.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands.h"
#include "job_options.h"
#include "output_option.h"
#include "slidepack/version.h"
#include "tools/files/output_file.h"
#include "tools/files/sha256.h"
#include "tools/files/tool_error.h"
#include "tools/packets/play_summary.h"
#include "tools/packets/slider_lut_text.h"
#include "tools/packets/slider_packet.h"
#include "tools/packets/summary_json.h"

namespace slidepack::cli {
namespace {

// Plays one job through the module's calls in a fixed order and reports each answer.
// AddPlayCommand binds the options to a shared block, and its callback, run by CLI11 during the
// parse, hands that block to RunPlay and stores the result in the caller's status. RunPlay builds
// the record, deals with slider warnings, copies the record before the module can correct it, asks
// its questions and prepares the report. Only then does it write the job record, the packet and,
// last, the report.
struct PlayOptions {
  JobOptions job;
  std::string output;
  std::string jobOutput;  // --write-job
  bool json = false;
};

// Returns the packager to the module that allocated it. unique_ptr does not call this for a null
// pointer.
struct PackagerDeleter {
  void operator()(SlidepackPackager* packager) const { DeallocatePackager(packager); }
};

// Pads the label so that values start in column 37, counted from 0, and keeps at least one space
// after a longer label: 34 characters are padded to 37, 40 characters to 41.
std::string Line(const char* label, const std::string& value) {
  std::string line = label;
  line.resize(std::max<std::size_t>(line.size() + 1, 37), ' ');
  return line + value + "\n";
}

// One driver session: the record through AllocatePackager, then every question in the driver's
// order, the slider packet filled as a driver fills it.
tooling::PlaySession PlayTheDriver(PackagerDescriptor job) {
  tooling::PlaySession session;
  session.given = job;
  const std::unique_ptr<SlidepackPackager, PackagerDeleter> packager(AllocatePackager(&job));
  session.corrected = job;
  std::int64_t* answer = session.answers.data();
  *answer++ = packager != nullptr;
  *answer++ = ResMgrDownloadResources(&job, packager.get());
  const std::uint32_t resourceSize = ResMgrGetResourcePacketSize(packager.get());
  *answer++ = resourceSize;
  std::vector<std::uint8_t> resources(resourceSize);
  *answer++ = ResMgrGetResourcePacket(resources.data(), resourceSize, packager.get());
  *answer++ = ResMgrDownloadMediaSignatures(0);
  *answer++ = ResMgrGetMediaSignaturesPacketSize();
  std::uint8_t signature = 0xFF;
  *answer++ = ResMgrGetMediaSignaturesPacket(0, &signature, 1);
  *answer++ = ResMgrDownloadSliders(&job);
  session.packet = tooling::FillSliderPacket(job);
  *answer++ = static_cast<std::int64_t>(session.packet.size());
  *answer++ = 0;  // FillSliderPacket throws unless the fill answered 0

  // The same record with every slider 0: equal packets mean that no slider took effect.
  PackagerDescriptor neutral = job;
  for (const tooling::SliderField& slider : tooling::kSliderFields) {
    neutral.*slider.field = 0;
  }
  session.slidersTakeEffect = tooling::FillSliderPacket(neutral) != session.packet;
  return session;
}

// The text report: the answers in the driver's order, the corrections AllocatePackager made
// right after its own, then the packet and the files written.
std::string PlayText(const tooling::PlaySession& session, const std::string& sha256,
                     const PlayOptions& options) {
  std::string report =
      Line(tooling::kPlayQuestions[0],
           session.answers[0] != 0
               ? "packager"
               : "null (record size " + std::to_string(session.given.size) + ", not 36)");
  for (const tooling::FieldCorrection& c : tooling::Corrections(session)) {
    report += Line((std::string("  ") + c.field + " corrected").c_str(),
                   std::to_string(c.from) + " -> " + std::to_string(c.to));
  }
  for (std::size_t i = 1; i < tooling::kPlayQuestions.size(); ++i) {
    report += Line(tooling::kPlayQuestions[i], std::to_string(session.answers[i]));
  }
  const std::size_t size = session.packet.size();
  report += Line("slider packet",
                 std::to_string(size) + " bytes, " + tooling::ShapeOfPacket(size).form + " form");
  report += Line("sha256", sha256);
  report += Line("sliders take effect",
                 session.slidersTakeEffect ? "yes" : "no (the packet is the one of no sliders)");
  if (!options.output.empty()) {
    report += Line("written to", options.output == tooling::kStandardOutputName ? "standard output"
                                                                                : options.output);
  }
  if (!options.jobOutput.empty()) {
    report += Line("job record written to", options.jobOutput);
  }
  return report;
}

int RunPlay(const PlayOptions& options) {
  if (!options.jobOutput.empty() &&
      (options.jobOutput == options.output || (tooling::NamesStandardOutput(options.jobOutput) &&
                                               tooling::NamesStandardOutput(options.output)))) {
    throw tooling::UsageError("--write-job and -o name the same output, " + options.output);
  }
  PackagerDescriptor job = options.job.Descriptor();
  const std::vector<SliderWarning> warnings = SliderWarnings(job);
  ReportSliderWarnings(warnings, options.job.strict());

  const tooling::PlaySession session = PlayTheDriver(job);
  const std::vector<std::uint8_t>& packet = session.packet;
  const std::string sha256 = tooling::Sha256Hex(packet.data(), packet.size());
  // A packet or a record on standard output sends the report to standard error.
  const bool packetToStandardOutput = tooling::NamesStandardOutput(options.output) ||
                                      tooling::NamesStandardOutput(options.jobOutput);
  const std::string report =
      options.json
          ? tooling::SummaryText(tooling::PlaySummaryJson(session, SLIDEPACK_VERSION_STRING, sha256,
                                                          options.output, options.jobOutput))
          : PlayText(session, sha256, options);
  // The report is ready before the files are written, and both are written whole before either
  // is renamed into place, so that nothing but the renames can fail in between.
  std::optional<tooling::OutputFile> record;
  std::optional<tooling::OutputFile> packetFile;
  if (!options.jobOutput.empty()) {
    record.emplace(options.jobOutput);
    record->Write(
        std::span(reinterpret_cast<const std::uint8_t*>(&session.given), sizeof session.given));
  }
  if (!options.output.empty()) {
    packetFile.emplace(options.output);
    packetFile->Write(packet);
  }
  if (record) {
    record->Commit();
  }
  if (packetFile) {
    packetFile->Commit();
  }
  // With the packet on standard output, the report goes beside it on standard error.
  if (packetToStandardOutput) {
    tooling::WriteStandardError(report);
  } else {
    tooling::WriteStandardOutput(report);
  }
  return 0;
}

}  // namespace

// status must outlive the parse, because the callback keeps a reference to it.
void AddPlayCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<PlayOptions>();
  CLI::App* command = app.add_subcommand(
      "play",
      "play the driver: allocate a packager, ask every download, size and fill question, and "
      "print the answers and the slider packet's size and SHA-256");
  options->job.AddTo(*command);
  AddOutputOption(*command, options->output, "write the slider packet to FILE");
  command
      ->add_option("--write-job", options->jobOutput,
                   "write the 36-byte job record as given (before AllocatePackager corrects it) "
                   "to FILE, for --job and for drivers under test")
      ->type_name("FILE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command->add_flag("--json", options->json, "print one JSON object instead of the text report");
  // The captured shared_ptr keeps the options alive after this function returns; CLI11 holds
  // references into them. If RunPlay throws, status keeps its former value.
  command->callback([options, &status] { status = RunPlay(*options); });
}

}  // namespace slidepack::cli
