// SPDX-License-Identifier: MIT
// slidepack chart: a test chart before and after the sliders, or a sweep of one slider.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "job_options.h"
#include "output_option.h"
#include "threads_option.h"
#include "tools/charts/color_chart.h"
#include "tools/files/output_file.h"
#include "tools/files/tool_error.h"
#include "tools/images/image_file.h"
#include "tools/packets/job_description.h"
#include "tools/preview/exact_adjustment.h"

namespace slidepack::cli {
namespace {

// Renders a labelled PNG, either one chart for the job's sliders or a sweep with a row per value
// of one slider. AddChartCommand binds the command line to a shared ChartOptions, which its
// callback hands to RunChart. RunChart checks the output name and the slider warnings first, then
// has RenderChart or Sweep colour the picture through closures made by Adjust. Writing comes last,
// so a usage error from those checks leaves the output untouched.
struct ChartOptions {
  JobOptions job;
  std::string output;
  std::string sweep;  // a slider's option name, or empty
  int threads = 0;    // 0: the CPUs this process may run on
};

// Colours exactly through the module's adjuster for this job.
tooling::AdjustColors Adjust(const PackagerDescriptor& job, int threads) {
  // The closure shares ownership of the adjustment, which therefore outlives this function, and
  // copies of the closure use the same one.
  auto adjustment = std::make_shared<tooling::ExactAdjustment>(job);
  return [adjustment, threads](std::uint8_t* rgb, std::size_t count) {
    adjustment->Apply(rgb, count, 3, {threads, nullptr});
  };
}

tooling::ChartPicture Sweep(const PackagerDescriptor& job, const std::string& sliderName,
                            int threads) {
  // Stays null when no slider carries the name, and is dereferenced below, so sliderName must be
  // an option name from kSliderFields.
  const tooling::SliderField* swept = nullptr;
  std::string held;
  for (const tooling::SliderField& slider : tooling::kSliderFields) {
    if (slider.option == sliderName) {
      swept = &slider;
    } else {
      held += (held.empty() ? "" : ", ") + std::string(slider.words) + " " +
              tooling::SignedValue(job.*slider.field);
    }
  }
  std::vector<tooling::SweepRow> rows;
  // Gives eleven rows, -50 to +50 with 0 in the middle. Each starts from a fresh copy of job, so
  // only the swept slider differs between rows and its value in job is ignored.
  for (int value = -50; value <= 50; value += 10) {
    PackagerDescriptor row = job;
    row.*swept->field = static_cast<std::int8_t>(value);
    rows.push_back(
        {std::string(swept->words) + " " + tooling::SignedValue(value), Adjust(row, threads)});
  }
  const std::string title = std::string("slidepack sweep of ") + swept->words +
                            ", -50 to +50; held: " + held +
                            (job.rangeMode == 1 ? "; range mode 1" : "");
  return tooling::RenderSweep(title, rows);
}

// What the sliders on the line come to in a sweep. Each row sets the swept slider itself, so its
// own value on the line goes unused (said, so nobody looks for it in the picture); a held slider
// the module rejects makes every row the same, which no picture should suggest.
std::vector<SliderWarning> SweepWarnings(const ChartOptions& options,
                                         const PackagerDescriptor& job) {
  PackagerDescriptor held = job;
  std::string words;
  for (const tooling::SliderField& slider : tooling::kSliderFields) {
    if (slider.option == options.sweep) {
      held.*slider.field = 0;
      words = slider.words;
    }
  }
  std::vector<SliderWarning> warnings = SliderWarnings(held);
  for (const SliderWarning& warning : warnings) {
    if (warning.effect == "rejected") {
      throw tooling::UsageError("--sweep " + options.sweep + ": " + warning.message +
                                "; every row of the sweep would be the same");
    }
  }
  // The swept slider given on the line too: said, since the picture cannot show that value.
  const std::string given = options.job.SliderGiven("--" + options.sweep);
  if (!given.empty()) {
    warnings.push_back({"", 0, "overridden",
                        "--sweep " + options.sweep + " sets the " + words +
                            " slider on every row, -50 to +50: --" + options.sweep + " " + given +
                            " is not used"});
  }
  return warnings;
}

int RunChart(const ChartOptions& options) {
  if (tooling::ImageFormatForName(options.output) != tooling::ImageFormat::kPng) {
    throw tooling::UsageError("the chart is a PNG: name the output .png, not " + options.output);
  }
  const PackagerDescriptor job = options.job.Descriptor();
  const bool sweep = !options.sweep.empty();
  ReportSliderWarnings(sweep ? SweepWarnings(options, job) : SliderWarnings(job),
                       options.job.strict());
  const tooling::ChartPicture picture =
      sweep ? Sweep(job, options.sweep, options.threads)
            : tooling::RenderChart("slidepack chart: " + tooling::DescribeSliders(job),
                                   Adjust(job, options.threads));
  WriteOutputAndReport(options.output, picture.png,
                       sweep ? "sweep of the " + options.sweep + " slider, -50 to +50"
                             : "test chart before and after, " + tooling::DescribeSliders(job));
  return 0;
}

}  // namespace

void AddChartCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<ChartOptions>();
  CLI::App* command = app.add_subcommand(
      "chart",
      "a test chart (hue ramps across lightness, a grey ramp, skin-like and saturated patches) "
      "before and after the job's sliders, as a labelled PNG");
  options->job.AddTo(*command);
  std::vector<std::string> sliders;
  // The accepted names come from the same table that Sweep searches, so a name that passes the
  // check is found there.
  for (const tooling::SliderField& slider : tooling::kSliderFields) {
    sliders.emplace_back(slider.option);
  }
  command
      ->add_option("--sweep", options->sweep,
                   "instead, one labelled row per value of SLIDER from -50 to +50 in steps of 10, "
                   "the other job options held: white-point, tone, saturation, black, cyan, "
                   "magenta or yellow")
      ->type_name("SLIDER")
      ->check(CLI::IsMember(sliders));
  AddOutputOption(*command, options->output, "write the PNG to FILE")->required();
  AddThreadsOption(*command, options->threads);
  // The callback holds its own reference to the options, because it runs after this function has
  // returned. status is captured by reference and must still exist when the command line is
  // parsed.
  command->callback([options, &status] { status = RunChart(*options); });
}

}  // namespace slidepack::cli
