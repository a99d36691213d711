// SPDX-License-Identifier: MIT
// slidepack preview: a picture of what the sliders do, to the lattice colours or to a photograph.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "job_options.h"
#include "output_option.h"
#include "slider_packet.h"
#include "threads_option.h"
#include "tools/files/output_file.h"
#include "tools/images/image_difference.h"
#include "tools/images/image_file.h"
#include "tools/images/png_writer.h"
#include "tools/packets/slider_lut_text.h"
#include "tools/preview/exact_adjustment.h"
#include "tools/preview/grid_lut.h"
#include "tools/preview/photo_pipeline.h"

namespace slidepack::cli {
namespace {

using tooling::RgbImage;

struct PreviewOptions {
  JobOptions job;
  std::string output;
  std::string photo;  // --in: empty for the lattice preview
  bool sideBySide = false;
  bool viaLut = false;
  bool report = false;
  bool verbose = false;
  int threads = 0;  // 0: the CPUs this process may run on
};

// Lays the packet's first lattice out as slices of constant red, each a square of green rows and
// blue columns: the lattice colours on the left, the packet's on the right.
RgbImage LatticePreview(const std::vector<std::uint8_t>& packet) {
  const auto& lattice = tooling::ShapeOfPacket(packet.size()).lattices[0];
  constexpr int kCell = 12;
  constexpr int kGap = 6;
  const int n = lattice.points;
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  const int rows = (n + columns - 1) / columns;
  const int slice = n * kCell;
  const int panelWidth = columns * (slice + kGap) + kGap;
  const int height = rows * (slice + kGap) + kGap;
  RgbImage image(2 * panelWidth + kGap, height, 48);
  const std::uint8_t* node = packet.data();
  for (int r = 0; r < n; ++r) {
    const int sliceX = kGap + (r % columns) * (slice + kGap);
    const int sliceY = kGap + (r / columns) * (slice + kGap);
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
                "exact and via-LUT preview, %dx%d pixels: largest difference %d levels (red %d, "
                "green %d, blue %d; first at x %d, y %d), mean %.4f levels per channel, %.2f%% of "
                "pixels differ\n",
                photo.width, photo.height, d.largest, d.largestOf[0], d.largestOf[1],
                d.largestOf[2], d.largestX, d.largestY, d.mean,
                d.pixels == 0 ? 0.0
                              : 100.0 * static_cast<double>(d.differingPixels) /
                                    static_cast<double>(d.pixels));
  return line;
}

// The sliders applied to a photograph: exactly, every colour through the module's adjuster, or
// through the grid-form packet as a printer interpolates it. Decoding, adjusting and encoding
// overlap, unless --report needs both whole pictures to compare.
int RunPhotoPreview(const PreviewOptions& options, const PackagerDescriptor& job) {
  const tooling::ImageFormat format = tooling::ImageFormatForName(options.output);
  const tooling::WorkOptions work{options.threads, options.viaLut ? "preview via LUT" : "preview"};
  tooling::ExactAdjustment exactAdjustment(job);
  std::vector<std::uint8_t> grid;
  std::unique_ptr<tooling::GridLut> lut;
  if (options.viaLut || options.report) {
    grid = FillGridSliderPacket(job);
    lut = std::make_unique<tooling::GridLut>(grid.data());
  }
  tooling::AdjustedPhotograph adjusted;
  std::string report;
  if (!options.report) {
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
    adjusted = tooling::AdjustPhotograph(options.photo, format, options.sideBySide, makeWorker,
                                         work, options.output);
  } else {
    const auto start = std::chrono::steady_clock::now();
    const tooling::Image photo = tooling::ReadImageFile(options.photo);
    tooling::Image exact = photo;
    exactAdjustment.Apply(exact, {options.threads, "preview"});
    tooling::Image viaLut = photo;
    lut->Apply(viaLut, {options.threads, "preview via LUT"});
    const tooling::Image& result = options.viaLut ? viaLut : exact;
    adjusted.file =
        tooling::EncodeImage(options.sideBySide ? tooling::SideBySide(photo, result) : result,
                             format, {options.threads, nullptr});
    report = ReportText(photo, tooling::CompareImages(exact, viaLut));
    adjusted.photo = photo;
    adjusted.threads = options.threads > 0 ? options.threads : tooling::DefaultThreadCount();
    adjusted.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tooling::WriteOutputFile(options.output, adjusted.file);
    adjusted.committedAfter =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const tooling::Image& photo = adjusted.photo;

  const bool toStandardOutput = options.output == tooling::kStandardOutputName;
  std::string note = (toStandardOutput ? std::string("standard output") : options.output) + ": " +
                     std::to_string(photo.width * (options.sideBySide ? 2 : 1)) + "x" +
                     std::to_string(photo.height) + ", " +
                     (options.viaLut ? "through the 17x17x17 grid packet, interpolated"
                                     : "every colour through the adjuster") +
                     (options.sideBySide ? "; the photograph on the left" : "") + "\n";
  if (photo.channels == 4 && format == tooling::ImageFormat::kJpeg) {
    note += "note: JPEG has no alpha; the photograph's alpha channel was left out\n";
  }
  note += report;
  if (options.verbose) {
    char line[300];
    const double megapixels = static_cast<double>(photo.PixelCount()) / 1e6;
    const double total = adjusted.committedAfter;
    std::snprintf(line, sizeof line,
                  "read, adjusted and wrote %.1f megapixels on %d thread%s in %.3f s (%.1f MP/s): "
                  "the last row decoded after %.3f s, encoded after %.3f s\n",
                  megapixels, adjusted.threads, adjusted.threads == 1 ? "" : "s", total,
                  total > 0 ? megapixels / total : 0.0, adjusted.decodedAfter, adjusted.seconds);
    note += line;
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
  const RgbImage image = LatticePreview(packet);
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
      ->add_flag("--via-lut", options->viaLut,
                 "as a printer would: interpolate the 17x17x17 grid packet of the same sliders, "
                 "tetrahedrally")
      ->needs(photo);
  command
      ->add_flag("--report", options->report,
                 "print the largest and mean difference between the exact and the via-LUT result")
      ->needs(photo);
  command
      ->add_flag("--verbose", options->verbose,
                 "also print how many threads did the work and how long it took")
      ->needs(photo);
  AddThreadsOption(*command, options->threads);
  command->callback([options, &status] { status = RunPreview(*options); });
}

}  // namespace slidepack::cli
