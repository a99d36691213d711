// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace slidepack::tooling {

// Adjusts count colours in place, packed as red, green, blue bytes.
using AdjustColors = std::function<void(std::uint8_t* rgb, std::size_t count)>;

// One coloured square of a picture, as drawn: where, the colour it started from, the colour
// shown.
struct ChartPatch {
  int x, y, width, height;
  std::array<std::uint8_t, 3> input;
  std::array<std::uint8_t, 3> shown;
};

struct ChartPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> png;    // the picture, written by cairo
  std::vector<ChartPatch> patches;  // every patch in it
};

// The fixed test chart: hue ramps across lightness, a grey ramp, skin-like and saturated
// patches, the colours as they come in on the left and through adjust on the right, labelled,
// under the title. Throws a ToolError when cairo fails.
ChartPicture RenderChart(const std::string& title, const AdjustColors& adjust);

// One row of a sweep: its label and the adjustment it shows.
struct SweepRow {
  std::string label;
  AdjustColors adjust;
};

// A compact strip of the chart's colours per row (hues at three lightnesses, greys, skin-like,
// saturated), first as they come in, then one labelled row per adjustment.
ChartPicture RenderSweep(const std::string& title, const std::vector<SweepRow>& rows);

// A strip of labels for a picture: width x height RGB pixels, packed, the chart's surround with
// each label's text (UTF-8) left-aligned at x, shrunk to fit its width. Throws a ToolError when
// cairo fails.
struct StripLabel {
  int x;
  int width;
  std::string text;
};
std::vector<std::uint8_t> RenderLabelStrip(int width, int height,
                                           const std::vector<StripLabel>& labels);

}  // namespace slidepack::tooling
