// SPDX-License-Identifier: MIT
// slidepack hald: a Hald CLUT image of the sliders, every entry exactly through the adjuster.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "commands.h"
#include "job_options.h"
#include "output_option.h"
#include "threads_option.h"
#include "tools/files/output_file.h"
#include "tools/files/tool_error.h"
#include "tools/images/image_file.h"
#include "tools/images/png_writer.h"
#include "tools/luts/hald_clut.h"
#include "tools/packets/job_description.h"
#include "tools/preview/exact_adjustment.h"
#include "tools/preview/photo_pipeline.h"

namespace slidepack::cli {
namespace {

// Makes a Hald CLUT PNG by running an identity image through the exact adjuster, so each pixel
// ends up holding the adjusted form of the colour it stood for. RunHald checks the file name and
// slider warnings before it allocates the image, then adjusts it in place, encodes it and writes
// it. AddHaldCommand limits the level that RunHald receives.
struct HaldOptions {
  JobOptions job;
  std::string output;
  int level = tooling::kDefaultHaldLevel;
  int threads = 0;  // 0: the CPUs this process may run on
};

int RunHald(const HaldOptions& options) {
  // Pixels are table entries here, so a lossy format would change the colours that readers look
  // up. PNG keeps them exact.
  if (tooling::ImageFormatForName(options.output) != tooling::ImageFormat::kPng) {
    throw tooling::UsageError("a Hald CLUT must be exact: name the output .png, not " +
                              options.output);
  }
  const PackagerDescriptor job = options.job.Descriptor();
  ReportSliderWarnings(SliderWarnings(job), options.job.strict());
  tooling::Image hald;
  // A false return is raised as an allocation failure. The identity must be in place before Apply,
  // which overwrites the pixels it reads.
  if (!tooling::MakeIdentityHald(options.level, hald)) {
    throw std::bad_alloc();
  }
  tooling::ExactAdjustment(job).Apply(hald, {options.threads, "hald"});
  // At level 8 the side is 8*8*8 = 512 and each axis has 8*8 = 64 points; 512x512 pixels are
  // exactly the 64x64x64 entries.
  const int side = options.level * options.level * options.level;
  const int points = options.level * options.level;
  WriteOutputAndReport(
      options.output,
      tooling::EncodeImage(hald, tooling::ImageFormat::kPng, {options.threads, nullptr}),
      "Hald CLUT level " + std::to_string(options.level) + ", " + std::to_string(side) + "x" +
          std::to_string(side) + ", " + std::to_string(points) + " points per axis, " +
          tooling::DescribeSliders(job));
  return 0;
}

}  // namespace

void AddHaldCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<HaldOptions>();
  CLI::App* command = app.add_subcommand(
      "hald",
      "a Hald CLUT PNG of the job's sliders, every entry exactly through the adjuster, for photo "
      "editors and filters that read Hald CLUTs");
  // --level is the Hald level here; the record's levelCode changes no colour and comes from --job.
  options->job.AddTo(*command, false);
  // The bounds also keep the size arithmetic in RunHald small: level 16 gives a side of 4096 and
  // 256 points per axis.
  command
      ->add_option("--level", options->level,
                   "Hald level 2..16: level^2 points per axis in a level^3 x level^3 image "
                   "(default 8: 64 points, 512x512; 16 holds every 8-bit colour)")
      ->type_name("N")
      ->check(WholeNumberIn(tooling::kSmallestHaldLevel, tooling::kLargestHaldLevel));
  AddOutputOption(*command, options->output, "write the PNG to FILE")->required();
  AddThreadsOption(*command, options->threads);
  command->callback([options, &status] { status = RunHald(*options); });
}

}  // namespace slidepack::cli
