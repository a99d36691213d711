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
#include "summary_json.h"
#include "tools/files/output_file.h"
#include "tools/files/sha256.h"
#include "tools/files/tool_error.h"
#include "tools/packets/slider_lut_text.h"
#include "tools/packets/slider_packet.h"

namespace slidepack::cli {
namespace {

struct PlayOptions {
  JobOptions job;
  std::string output;
  std::string jobOutput;  // --write-job
  bool json = false;
};

struct PackagerDeleter {
  void operator()(SlidepackPackager* packager) const { DeallocatePackager(packager); }
};

struct Correction {
  const char* field;
  std::int32_t given;
  std::int32_t corrected;
};

// One of the driver's questions with the module's answer, as --json and the text report give it.
struct Answer {
  const char* question;
  nlohmann::ordered_json json;
  std::string text;
};

template <typename Number>
Answer Counted(const char* question, Number value) {
  return {question, value, std::to_string(value)};
}

std::string Line(const char* label, const std::string& value) {
  std::string line = label;
  line.resize(std::max<std::size_t>(line.size() + 1, 37), ' ');
  return line + value + "\n";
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

  const PackagerDescriptor given = job;
  const std::unique_ptr<SlidepackPackager, PackagerDeleter> packager(AllocatePackager(&job));
  std::vector<Correction> corrections;
  if (job.rangeMode != given.rangeMode) {
    corrections.push_back({"rangeMode", given.rangeMode, job.rangeMode});
  }
  if (job.auxIndex != given.auxIndex) {
    corrections.push_back({"auxIndex", given.auxIndex, job.auxIndex});
  }

  // Every question in the driver's order, each kind of data query, size, fill.
  std::vector<Answer> answers;
  answers.push_back({"AllocatePackager", packager != nullptr,
                     packager != nullptr
                         ? "packager"
                         : "null (record size " + std::to_string(given.size) + ", not 36)"});
  answers.push_back(
      Counted("ResMgrDownloadResources", ResMgrDownloadResources(&job, packager.get())));
  const std::uint32_t resourceSize = ResMgrGetResourcePacketSize(packager.get());
  answers.push_back(Counted("ResMgrGetResourcePacketSize", resourceSize));
  std::vector<std::uint8_t> resources(resourceSize);
  answers.push_back(
      Counted("ResMgrGetResourcePacket",
              ResMgrGetResourcePacket(resources.data(), resourceSize, packager.get())));
  answers.push_back(Counted("ResMgrDownloadMediaSignatures", ResMgrDownloadMediaSignatures(0)));
  answers.push_back(
      Counted("ResMgrGetMediaSignaturesPacketSize", ResMgrGetMediaSignaturesPacketSize()));
  std::uint8_t signature = 0xFF;
  answers.push_back(
      Counted("ResMgrGetMediaSignaturesPacket", ResMgrGetMediaSignaturesPacket(0, &signature, 1)));
  answers.push_back(Counted("ResMgrDownloadSliders", ResMgrDownloadSliders(&job)));
  const std::vector<std::uint8_t> packet = tooling::FillSliderPacket(job);
  answers.push_back(Counted("ResMgrGetSliderPacketSize", packet.size()));
  answers.push_back(Counted("ResMgrGetSliderPacket", 0));

  // The same record with every slider 0: equal packets mean that no slider took effect.
  PackagerDescriptor neutral = job;
  for (const tooling::SliderField& slider : tooling::kSliderFields) {
    neutral.*slider.field = 0;
  }
  const bool slidersTakeEffect = tooling::FillSliderPacket(neutral) != packet;

  const tooling::PacketShape shape = tooling::ShapeOfPacket(packet.size());
  const std::string sha256 = tooling::Sha256Hex(packet.data(), packet.size());
  // A packet or a record on standard output sends the report to standard error.
  const bool packetToStandardOutput = tooling::NamesStandardOutput(options.output) ||
                                      tooling::NamesStandardOutput(options.jobOutput);
  std::string report;
  if (options.json) {
    nlohmann::ordered_json summary;
    summary["command"] = "play";
    summary["version"] = SLIDEPACK_VERSION_STRING;
    summary["descriptor"] = DescriptorJson(given);
    summary["corrections"] = nlohmann::ordered_json::array();
    for (const Correction& c : corrections) {
      summary["corrections"].push_back(
          {{"field", c.field}, {"from", c.given}, {"to", c.corrected}});
    }
    nlohmann::ordered_json& answersJson = summary["answers"];
    for (const Answer& answer : answers) {
      answersJson[answer.question] = answer.json;
    }
    nlohmann::ordered_json& packetJson = summary["packet"];
    packetJson = PacketJson(shape, packet.size(), sha256);
    packetJson["slidersTakeEffect"] = slidersTakeEffect;
    packetJson["output"] = options.output.empty() ? nlohmann::ordered_json(nullptr)
                                                  : nlohmann::ordered_json(options.output);
    summary["jobRecordOutput"] = options.jobOutput.empty()
                                     ? nlohmann::ordered_json(nullptr)
                                     : nlohmann::ordered_json(options.jobOutput);
    summary["warnings"] = WarningsJson(warnings);
    report = SummaryText(summary);
  } else {
    // The corrections AllocatePackager made follow its answer.
    report += Line(answers.front().question, answers.front().text);
    for (const Correction& c : corrections) {
      report += Line((std::string("  ") + c.field + " corrected").c_str(),
                     std::to_string(c.given) + " -> " + std::to_string(c.corrected));
    }
    for (auto answer = answers.begin() + 1; answer != answers.end(); ++answer) {
      report += Line(answer->question, answer->text);
    }
    report +=
        Line("slider packet", std::to_string(packet.size()) + " bytes, " + shape.form + " form");
    report += Line("sha256", sha256);
    report += Line("sliders take effect",
                   slidersTakeEffect ? "yes" : "no (the packet is the one of no sliders)");
    if (!options.output.empty()) {
      report +=
          Line("written to",
               options.output == tooling::kStandardOutputName ? "standard output" : options.output);
    }
  }
  if (!options.jobOutput.empty()) {
    report += options.json ? "" : Line("job record written to", options.jobOutput);
  }
  // The report is ready before the files are written, and both are written whole before either
  // is renamed into place, so that nothing but the renames can fail in between.
  std::optional<tooling::OutputFile> record;
  std::optional<tooling::OutputFile> packetFile;
  if (!options.jobOutput.empty()) {
    record.emplace(options.jobOutput);
    record->Write(std::span(reinterpret_cast<const std::uint8_t*>(&given), sizeof given));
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
  command->callback([options, &status] { status = RunPlay(*options); });
}

}  // namespace slidepack::cli
