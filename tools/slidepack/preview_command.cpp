// SPDX-License-Identifier: MIT
// slidepack preview: a picture of what the sliders do, to the lattice colours or to a photograph.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "job_options.h"
#include "output_option.h"
#include "slidepack/version.h"
#include "summary_json.h"
#include "threads_option.h"
#include "tools/charts/color_chart.h"
#include "tools/files/output_file.h"
#include "tools/images/delta_e.h"
#include "tools/images/image_difference.h"
#include "tools/images/image_file.h"
#include "tools/images/png_writer.h"
#include "tools/packets/job_description.h"
#include "tools/packets/slider_lut_text.h"
#include "tools/packets/slider_packet.h"
#include "tools/preview/exact_adjustment.h"
#include "tools/preview/grid_lut.h"
#include "tools/preview/photo_pipeline.h"

namespace slidepack::cli {
namespace {

using tooling::FillGridSliderPacket;
using tooling::FillSliderPacket;
using tooling::RgbImage;

struct PreviewOptions {
  JobOptions job;
  std::string output;
  std::string photo;  // --in: empty for the lattice preview
  bool sideBySide = false;
  bool viaLut = false;
  bool report = false;
  bool json = false;
  bool ignoreOrientation = false;
  std::string largestPixels;  // --max-pixels, decimal
  bool verbose = false;
  int threads = 0;  // 0: the CPUs this process may run on
};

// The height of the label strip over a picture, and the width of the line between two.
constexpr int kLabelHeight = 20;
constexpr int kDivider = 4;
constexpr std::uint8_t kDividerLevel = 230;

// Lays the packet's first lattice out as slices of constant red, each a square of green rows and
// blue columns under its red level: the lattice colours on the left, the packet's on the right,
// each side labelled, under a line naming the setting.
RgbImage LatticePreview(const std::vector<std::uint8_t>& packet, const std::string& setting) {
  const auto& lattice = tooling::ShapeOfPacket(packet.size()).lattices[0];
  constexpr int kCell = 12;
  constexpr int kGap = 6;
  constexpr int kSliceLabel = 16;
  const int n = lattice.points;
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  const int rows = (n + columns - 1) / columns;
  const int slice = n * kCell;
  const int panelWidth = columns * (slice + kGap) + kGap;
  const int top = 2 * kLabelHeight;
  const int rowPitch = kSliceLabel + slice + kGap;
  const int height = top + kGap + rows * rowPitch;
  RgbImage image(2 * panelWidth + kGap, height, 48);
  const std::string reds = std::to_string(lattice.coordinate(0)) + ", " +
                           std::to_string(lattice.coordinate(1)) + " ... " +
                           std::to_string(lattice.coordinate(n - 1));
  const auto put = [&image](const std::vector<std::uint8_t>& strip, int y0, int stripHeight, int x0,
                            int x1) {
    for (int y = 0; y < stripHeight; ++y) {
      const auto from = strip.begin() + (static_cast<std::ptrdiff_t>(y) * image.width + x0) * 3;
      std::copy(
          from, from + static_cast<std::ptrdiff_t>(x1 - x0) * 3,
          image.pixels.begin() + (static_cast<std::ptrdiff_t>(y0 + y) * image.width + x0) * 3);
    }
  };
  put(tooling::RenderLabelStrip(image.width, kLabelHeight,
                                {{kGap, image.width - 2 * kGap, setting}}),
      0, kLabelHeight, 0, image.width);
  put(tooling::RenderLabelStrip(
          image.width, kLabelHeight,
          {{kGap, panelWidth - kGap,
            "lattice colours: red " + reds + " slice by slice, green up, blue right"},
           {panelWidth + kGap, panelWidth - kGap, "the packet's colours for them"}}),
      kLabelHeight, kLabelHeight, 0, image.width);
  // Each slice under a tab with its red level, on both sides.
  for (int first = 0; first < n; first += columns) {
    std::vector<tooling::StripLabel> labels;
    for (int r = first; r < std::min(n, first + columns); ++r) {
      const int sliceX = kGap + (r % columns) * (slice + kGap);
      const std::string text = "red " + std::to_string(lattice.coordinate(r));
      labels.push_back({sliceX, slice, text});
      labels.push_back({panelWidth + kGap + sliceX, slice, text});
    }
    const std::vector<std::uint8_t> tabs =
        tooling::RenderLabelStrip(image.width, kSliceLabel, labels);
    for (const tooling::StripLabel& label : labels) {
      put(tabs, top + kGap + (first / columns) * rowPitch, kSliceLabel, label.x,
          label.x + label.width);
    }
  }
  const std::uint8_t* node = packet.data();
  for (int r = 0; r < n; ++r) {
    const int sliceX = kGap + (r % columns) * (slice + kGap);
    const int sliceY = top + kGap + (r / columns) * rowPitch + kSliceLabel;
    for (int g = 0; g < n; ++g) {
      for (int b = 0; b < n; ++b, node += 4) {
        for (int y = 0; y < kCell; ++y) {
          for (int x = 0; x < kCell; ++x) {
            const int px = sliceX + b * kCell + x;
            const int py = sliceY + (n - 1 - g) * kCell + y;
            image.Set(px, py, static_cast<std::uint8_t>(lattice.coordinate(r)),
                      static_cast<std::uint8_t>(lattice.coordinate(g)),
                      static_cast<std::uint8_t>(lattice.coordinate(b)));
            image.Set(panelWidth + kGap + px, py, node[1], node[2], node[3]);
          }
        }
      }
    }
  }
  return image;
}

// Two pictures next to each other under a line naming the setting and a strip of labels, a light
// line between them: as wide as both and the line, as many channels as the wider has.
tooling::Image LabelledSideBySide(const tooling::Image& left, const tooling::Image& right,
                                  const std::string& leftText, const std::string& rightText,
                                  const std::string& setting) {
  tooling::Image both;
  const int channels = std::max(left.channels, right.channels);
  const int width = left.width + kDivider + right.width;
  const int top = 2 * kLabelHeight;
  const int height = top + std::max(left.height, right.height);
  if (!tooling::AllocateImage(both, width, height, channels)) {
    throw std::bad_alloc();
  }
  std::vector<std::uint8_t> strip =
      tooling::RenderLabelStrip(width, kLabelHeight, {{0, width, setting}});
  const std::vector<std::uint8_t> labels = tooling::RenderLabelStrip(
      width, kLabelHeight,
      {{0, left.width, leftText}, {left.width + kDivider, right.width, rightText}});
  strip.insert(strip.end(), labels.begin(), labels.end());
  const std::size_t stride = static_cast<std::size_t>(channels);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = both.Row(y);
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = row + static_cast<std::size_t>(x) * stride;
      const bool divider = x >= left.width && x < left.width + kDivider;
      for (int c = 0; c < 3; ++c) {
        p[c] = y < top   ? strip[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) *
                                   3 +
                               static_cast<std::size_t>(c)]
               : divider ? kDividerLevel
                         : 48;
      }
      if (channels == 4) {
        p[3] = 255;
      }
    }
  }
  const auto place = [&](const tooling::Image& part, int x0) {
    for (int y = 0; y < part.height; ++y) {
      const std::uint8_t* from = part.Row(y);
      std::uint8_t* to = both.Row(top + y) + static_cast<std::size_t>(x0) * stride;
      for (int x = 0; x < part.width; ++x, from += part.channels, to += channels) {
        std::copy(from, from + 3, to);
        if (channels == 4) {
          to[3] = part.channels == 4 ? from[3] : 255;
        }
      }
    }
  };
  place(left, 0);
  place(right, left.width + kDivider);
  return both;
}

// A note for the person running the command: on standard output, unless the picture goes there.
void Note(const PreviewOptions& options, const std::string& text) {
  if (options.output == tooling::kStandardOutputName) {
    tooling::WriteStandardError(text);
  } else {
    tooling::WriteStandardOutput(text);
  }
}

std::string ReportText(const tooling::Image& photo, const tooling::ImageDifference& d) {
  char line[400];
  std::snprintf(line, sizeof line,
                "exact and via-LUT preview, %dx%d pixels: largest difference %d level%s (red %d, "
                "green %d, blue %d; first at x %d, y %d), mean %.4f levels per channel, %.2f%% of "
                "pixels differ\n",
                photo.width, photo.height, d.largest, d.largest == 1 ? "" : "s", d.largestOf[0],
                d.largestOf[1], d.largestOf[2], d.largestX, d.largestY, d.mean,
                d.pixels == 0 ? 0.0
                              : 100.0 * static_cast<double>(d.differingPixels) /
                                    static_cast<double>(d.pixels));
  return line;
}

// The sliders applied to a photograph: exactly, every colour through the module's adjuster, or
// through the grid-form packet as a printer interpolates it. The picture alone streams: decoding,
// adjusting and encoding overlap. A report compares two whole pictures, and a side-by-side picture
// is laid out whole under its labels, so those are made one stage after the other.
int RunPhotoPreview(const PreviewOptions& options, const PackagerDescriptor& job) {
  const tooling::ImageFormat format = tooling::ImageFormatForName(options.output);
  tooling::ReadOptions read;
  read.applyOrientation = !options.ignoreOrientation;
  if (!options.largestPixels.empty()) {
    read.largestPixels = std::stoull(options.largestPixels);  // checked when the line was parsed
  }
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  tooling::ExactAdjustment exactAdjustment(job);
  std::vector<std::uint8_t> grid;
  std::unique_ptr<tooling::GridLut> lut;
  if (options.viaLut || options.report) {
    grid = FillGridSliderPacket(job);
    lut = std::make_unique<tooling::GridLut>(grid.data());
  }
  std::vector<std::string> warnings;
  const auto reportWarnings = [&warnings] {
    for (const std::string& warning : warnings) {
      tooling::WriteStandardError("slidepack: warning: " + warning + "\n");
    }
  };
  tooling::AdjustedPhotograph adjusted;
  tooling::ImageDifference difference;
  tooling::DeltaE2000 delta;
  int width = 0;
  int height = 0;
  const bool streamed = !options.report && !options.sideBySide;
  if (streamed) {
    const tooling::BandWorkerMaker makeWorker = [&](std::size_t pixels) -> tooling::BandWorker {
      if (options.viaLut) {
        return [&lut](std::uint8_t* p, std::size_t count, int channels) {
          lut->Apply(p, count, channels);
        };
      }
      auto worker =
          std::make_shared<tooling::ExactAdjustment::Worker>(exactAdjustment.MakeWorker(pixels));
      return [worker](std::uint8_t* p, std::size_t count, int channels) {
        worker->Adjust(p, count, channels);
      };
    };
    const tooling::WorkOptions work{options.threads,
                                    options.viaLut ? "preview via LUT" : "preview"};
    adjusted = tooling::AdjustPhotograph(options.photo, format, makeWorker, work, options.output,
                                         read, &warnings);
    reportWarnings();
    width = adjusted.photo.width;
    height = adjusted.photo.height;
  } else {
    adjusted.photo = tooling::ReadImageFile(options.photo, read, &warnings);
    reportWarnings();
    const tooling::Image& photo = adjusted.photo;
    tooling::Image exact;
    tooling::Image viaLut;
    if (!options.viaLut || options.report) {
      exact = photo;
      exactAdjustment.Apply(exact, {options.threads, "preview"});
    }
    if (options.viaLut || options.report) {
      viaLut = photo;
      lut->Apply(viaLut, {options.threads, "preview via LUT"});
    }
    const tooling::Image& result = options.viaLut ? viaLut : exact;
    const tooling::Image shown =
        options.sideBySide ? LabelledSideBySide(photo, result, "photograph",
                                                options.viaLut ? "through the 17x17x17 grid packet"
                                                               : "exactly through the adjuster",
                                                tooling::DescribeSetSliders(job))
                           : tooling::Image{};
    const tooling::Image& picture = options.sideBySide ? shown : result;
    adjusted.file = tooling::EncodeImage(picture, format, {options.threads, nullptr});
    adjusted.threads = options.threads > 0 ? options.threads : tooling::DefaultThreadCount();
    adjusted.decodedAfter = adjusted.seconds = elapsed();
    width = picture.width;
    height = picture.height;
    // Measured before the picture is written, so that nothing can fail after it.
    if (options.report) {
      difference = tooling::CompareImages(exact, viaLut);
      delta = tooling::MeasureDeltaE2000(
          exact.pixels.data(), static_cast<std::size_t>(exact.channels), viaLut.pixels.data(),
          static_cast<std::size_t>(viaLut.channels), exact.PixelCount());
    }
  }
  const tooling::Image& photo = adjusted.photo;
  // The output is committed last of all that can fail, its report made before: a run that has
  // replaced its output has succeeded (only writing the report itself can still fail).
  const auto commit = [&] {
    if (adjusted.output != nullptr) {
      adjusted.output->Commit();
    } else if (!streamed) {
      tooling::WriteOutputFile(options.output, adjusted.file);
    }
    adjusted.committedAfter = elapsed();
  };
  if (options.json) {
    std::string text;
    {
      // Gone before the commit: freeing a JSON tree allocates.
      nlohmann::ordered_json summary;
      summary["command"] = "preview";
      summary["version"] = SLIDEPACK_VERSION_STRING;
      summary["descriptor"] = DescriptorJson(job);
      summary["input"] = options.photo;
      summary["output"] = options.output;
      summary["width"] = width;
      summary["height"] = height;
      summary["mode"] = options.viaLut ? "via-lut" : "exact";
      summary["sideBySide"] = options.sideBySide;
      summary["alphaLeftOut"] = photo.channels == 4 && format == tooling::ImageFormat::kJpeg;
      if (options.report) {
        nlohmann::ordered_json& report = summary["report"];
        report["largestDifference"] = difference.largest;
        report["largestOf"] = {{"red", difference.largestOf[0]},
                               {"green", difference.largestOf[1]},
                               {"blue", difference.largestOf[2]}};
        report["largestAt"] = {{"x", difference.largestX}, {"y", difference.largestY}};
        report["meanDifference"] = difference.mean;
        report["differingPixels"] = difference.differingPixels;
        report["pixels"] = difference.pixels;
        report["deltaE2000"] = {
            {"mean", delta.mean}, {"percentile95", delta.percentile95}, {"largest", delta.largest}};
      } else {
        summary["report"] = nullptr;
      }
      summary["readWarnings"] = warnings;
      summary["warnings"] = WarningsJson(SliderWarnings(job));
      text = SummaryText(summary);
    }
    commit();
    Note(options, text);
    return 0;
  }

  const bool toStandardOutput = options.output == tooling::kStandardOutputName;
  std::string note = (toStandardOutput ? std::string("standard output") : options.output) + ": " +
                     std::to_string(width) + "x" + std::to_string(height) + ", " +
                     (options.viaLut ? "through the 17x17x17 grid packet, interpolated"
                                     : "every colour through the adjuster") +
                     (options.sideBySide ? "; the photograph on the left, labelled" : "") + "\n";
  if (photo.channels == 4 && format == tooling::ImageFormat::kJpeg) {
    note += "note: JPEG has no alpha; the photograph's alpha channel was left out\n";
  }
  if (options.report) {
    note += ReportText(photo, difference);
    char line[200];
    std::snprintf(line, sizeof line,
                  "CIEDE2000 (pixel values as sRGB): mean %.4f, 95th percentile %.4f, largest "
                  "%.4f\n",
                  delta.mean, delta.percentile95, delta.largest);
    note += line;
  }
  // The timing line is the one thing known only after the commit: its room is taken before.
  char timing[300] = "";
  note.reserve(note.size() + sizeof timing);
  commit();
  if (options.verbose) {
    const double megapixels = static_cast<double>(photo.PixelCount()) / 1e6;
    const double total = adjusted.committedAfter;
    std::snprintf(timing, sizeof timing,
                  "read, adjusted and wrote %.1f megapixels on %d thread%s in %.3f s (%.1f MP/s): "
                  "the last row decoded after %.3f s, encoded after %.3f s\n",
                  megapixels, adjusted.threads, adjusted.threads == 1 ? "" : "s", total,
                  total > 0 ? megapixels / total : 0.0, adjusted.decodedAfter, adjusted.seconds);
    note += timing;
  }
  Note(options, note);
  return 0;
}

int RunPreview(const PreviewOptions& options) {
  const PackagerDescriptor job = options.job.Descriptor();
  ReportSliderWarnings(SliderWarnings(job), options.job.strict());
  if (!options.photo.empty()) {
    return RunPhotoPreview(options, job);
  }
  const std::vector<std::uint8_t> packet = FillSliderPacket(job);
  const RgbImage image = LatticePreview(packet, tooling::DescribeSetSliders(job));
  // Asked before writing: a replaced file is no longer the one standard output holds.
  const bool toStandardOutput = tooling::NamesStandardOutput(options.output);
  const std::vector<std::uint8_t> png = tooling::EncodePng(image);
  const int points = tooling::ShapeOfPacket(packet.size()).lattices[0].points;
  const std::string note =
      (options.output == tooling::kStandardOutputName ? std::string("standard output")
                                                      : options.output) +
      ": " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", " +
      std::to_string(points) +
      " slices of constant red (green up, blue right); left the lattice, right the packet\n";
  tooling::WriteOutputFile(options.output, png);
  if (toStandardOutput) {
    tooling::WriteStandardError(note);
  } else {
    tooling::WriteStandardOutput(note);
  }
  return 0;
}

}  // namespace

void AddPreviewCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<PreviewOptions>();
  CLI::App* command = app.add_subcommand(
      "preview",
      "the sliders applied to a photograph (--in), or without --in a PNG of the packet's first "
      "lattice: the lattice colours on the left, the packet's colours on the right");
  options->job.AddTo(*command);
  AddOutputOption(*command, options->output,
                  "write the picture to FILE: PNG, or JPEG for a .jpg or .jpeg name")
      ->required();
  CLI::Option* photo =
      command
          ->add_option("--in", options->photo,
                       "a PNG (8 or 16 bit, grey, palette, alpha kept) or JPEG photograph to "
                       "adjust ('-' for standard input); by default exactly, every colour through "
                       "the module's adjuster, on every CPU this process may use")
          ->type_name("PHOTO");
  command->add_flag("--side-by-side", options->sideBySide, "the photograph on the left")
      ->needs(photo);
  command
      ->add_flag("--ignore-orientation", options->ignoreOrientation,
                 "keep the pixels in their stored order; by default a photograph is turned "
                 "upright as its EXIF Orientation says, as browsers show it")
      ->needs(photo);
  command
      ->add_option("--max-pixels", options->largestPixels,
                   "refuse a photograph of more pixels than N (default 268435456, 16384 x 16384; "
                   "up to what this machine's memory holds)")
      ->type_name("N")
      ->check(WholeNumberIn(1, std::int64_t{1} << 62))
      ->needs(photo);
  command
      ->add_flag("--via-lut", options->viaLut,
                 "as a printer would: interpolate the 17x17x17 grid packet of the same sliders, "
                 "tetrahedrally")
      ->needs(photo);
  command
      ->add_flag("--report", options->report,
                 "print the largest and mean difference between the exact and the via-LUT result, "
                 "in levels and in CIEDE2000 (pixel values as sRGB)")
      ->needs(photo);
  command
      ->add_flag("--json", options->json,
                 "print one JSON object instead of the text lines (with --report, the differences)")
      ->needs(photo);
  command
      ->add_flag("--verbose", options->verbose,
                 "also print how many threads did the work and how long it took")
      ->needs(photo);
  AddThreadsOption(*command, options->threads);
  command->callback([options, &status] { status = RunPreview(*options); });
}

}  // namespace slidepack::cli
