// SPDX-License-Identifier: MIT
// slidepack preview: a picture of what the sliders do to the lattice colours.
#include <CLI/CLI.hpp>
#include <cmath>
#include <memory>
#include <string>

#include "commands.h"
#include "common/output_file.h"
#include "common/png_writer.h"
#include "common/slider_lut_text.h"
#include "job_options.h"
#include "output_option.h"
#include "slider_packet.h"

namespace slidepack::cli {
namespace {

using tooling::RgbImage;

struct PreviewOptions {
  JobOptions job;
  std::string output;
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

int RunPreview(const PreviewOptions& options) {
  const PackagerDescriptor job = options.job.Descriptor();
  ReportSliderWarnings(SliderWarnings(job), options.job.strict());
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
      "a PNG of the packet's first lattice: the lattice colours on the left, the "
      "packet's colours on the right, one square per node");
  options->job.AddTo(*command);
  AddOutputOption(*command, options->output, "write the PNG to FILE")->required();
  command->callback([options, &status] { status = RunPreview(*options); });
}

}  // namespace slidepack::cli
