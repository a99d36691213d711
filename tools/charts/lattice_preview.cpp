// SPDX-License-Identifier: MIT
#include "lattice_preview.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "color_chart.h"
#include "tools/packets/slider_lut_text.h"

namespace slidepack::tooling {

// Draws a slider packet's first lattice as two matching panels, so that each input colour can be
// compared with the colour the packet gives for it. The packet's size selects the lattice shape,
// and its point count fixes the whole layout. Text strips are rendered at full image width and
// copied in first; the cells are then filled in one pass over the packet, in step with the red,
// green and blue loops.
RgbImage LatticePreview(const std::vector<std::uint8_t>& packet, const std::string& setting) {
  const auto& lattice = ShapeOfPacket(packet.size()).lattices[0];
  constexpr int kCell = 12;
  constexpr int kGap = 6;
  constexpr int kSliceLabel = 16;
  const int n = lattice.points;
  // The smallest near-square grid that holds n slices: 17 points give 5 columns and 4 rows, the
  // last row holding 2 slices.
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
  // Copies columns x0 to x1 of a strip to the same columns of the image, y0 rows down. The strip
  // must be as wide as the image, since both are indexed with image.width.
  const auto put = [&image](const std::vector<std::uint8_t>& strip, int y0, int stripHeight, int x0,
                            int x1) {
    for (int y = 0; y < stripHeight; ++y) {
      const auto from = strip.begin() + (static_cast<std::ptrdiff_t>(y) * image.width + x0) * 3;
      std::copy(
          from, from + static_cast<std::ptrdiff_t>(x1 - x0) * 3,
          image.pixels.begin() + (static_cast<std::ptrdiff_t>(y0 + y) * image.width + x0) * 3);
    }
  };
  put(RenderLabelStrip(image.width, kLabelHeight, {{kGap, image.width - 2 * kGap, setting}}), 0,
      kLabelHeight, 0, image.width);
  put(RenderLabelStrip(image.width, kLabelHeight,
                       {{kGap, panelWidth - kGap,
                         "lattice colours: red " + reds + " slice by slice, green up, blue right"},
                        {panelWidth + kGap, panelWidth - kGap, "the packet's colours for them"}}),
      kLabelHeight, kLabelHeight, 0, image.width);
  // Each slice under a tab with its red level, on both sides.
  for (int first = 0; first < n; first += columns) {
    std::vector<StripLabel> labels;
    for (int r = first; r < std::min(n, first + columns); ++r) {
      const int sliceX = kGap + (r % columns) * (slice + kGap);
      const std::string text = "red " + std::to_string(lattice.coordinate(r));
      labels.push_back({sliceX, slice, text});
      labels.push_back({panelWidth + kGap + sliceX, slice, text});
    }
    const std::vector<std::uint8_t> tabs = RenderLabelStrip(image.width, kSliceLabel, labels);
    // Copies just the columns under each label, so the gaps between tabs keep the image's
    // background.
    for (const StripLabel& label : labels) {
      put(tabs, top + kGap + (first / columns) * rowPitch, kSliceLabel, label.x,
          label.x + label.width);
    }
  }
  // Nodes are read in storage order, four bytes each with blue fastest and red slowest, so the
  // loop nesting must not change. With 17 points the walk covers 19652 bytes.
  const std::uint8_t* node = packet.data();
  for (int r = 0; r < n; ++r) {
    const int sliceX = kGap + (r % columns) * (slice + kGap);
    const int sliceY = top + kGap + (r / columns) * rowPitch + kSliceLabel;
    for (int g = 0; g < n; ++g) {
      for (int b = 0; b < n; ++b, node += 4) {
        for (int y = 0; y < kCell; ++y) {
          for (int x = 0; x < kCell; ++x) {
            const int px = sliceX + b * kCell + x;
            // Rows count down the image, so green is flipped: of 17 levels, level 0 starts 192
            // pixels below the slice's top.
            const int py = sliceY + (n - 1 - g) * kCell + y;
            image.Set(px, py, static_cast<std::uint8_t>(lattice.coordinate(r)),
                      static_cast<std::uint8_t>(lattice.coordinate(g)),
                      static_cast<std::uint8_t>(lattice.coordinate(b)));
            // The colour is in the node's last three bytes; byte 0 is skipped.
            image.Set(panelWidth + kGap + px, py, node[1], node[2], node[3]);
          }
        }
      }
    }
  }
  return image;
}

}  // namespace slidepack::tooling
