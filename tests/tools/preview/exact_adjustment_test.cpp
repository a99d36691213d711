// SPDX-License-Identifier: MIT
// The exact preview: every pixel as the module's own adjuster makes it, on many threads, with
// the colour memo shared between them.
#include "tools/preview/exact_adjustment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "color/color_adjuster.h"
#include "sliders/slider_lut.h"
#include "support/descriptors.h"
#include "support/reference_adjuster.h"
#include "support/test_images.h"

namespace slidepack::tooling {
namespace {

using testing::MakeDescriptor;
using testing::Sliders;

struct JobCase {
  const char* name;
  std::int32_t rangeMode;
  Sliders sliders;
};

const JobCase kJobs[] = {
    {"identity", 0, {}},
    {"tone", 0, {.tone = 30}},
    {"cmyk", 0, {.black = 20, .cyan = -15, .magenta = 10, .yellow = 35}},
    {"white_point_and_saturation", 0, {.whitePoint = -25, .saturation = 40}},
    {"all_seven", 0, {-10, 25, 30, -20, 15, -5, 40}},
    {"range_mode_1", 1, {12, -20, 15, 5, 0, 8, -3}},
    {"range_mode_3_is_plain", 3, {12, -20, 15, 5, 0, 8, -3}},
    {"rejected_tone", 0, {.tone = 60, .saturation = 20}},
    {"white_point_beyond_62", 0, {.whitePoint = 100}},
};

class ExactPreview : public ::testing::TestWithParam<JobCase> {};

TEST_P(ExactPreview, EveryPixelIsTheAdjustersOwnAnswerAndAlphaStays) {
  const JobCase& job = GetParam();
  // Large enough for the colour memo (small counts are adjusted one by one, as the lattice below).
  const Image photo = testing::SyntheticPhoto(320, 240, 11, 4);
  Image adjusted = photo;
  ExactAdjustment exact(MakeDescriptor(0, job.rangeMode, job.sliders));
  exact.Apply(adjusted, {4, nullptr});
  // Again on one thread, the memo now full of the first run's colours.
  Image again = photo;
  exact.Apply(again, {1, nullptr});
  EXPECT_EQ(again.pixels, adjusted.pixels);

  const std::unique_ptr<ColorAdjuster> reference =
      testing::ReferenceAdjuster(job.rangeMode, job.sliders);
  for (std::size_t i = 0; i < photo.PixelCount(); ++i) {
    const std::uint8_t* in = photo.pixels.data() + 4 * i;
    const std::uint8_t* out = adjusted.pixels.data() + 4 * i;
    std::uint8_t r = in[0], g = in[1], b = in[2];
    reference->AdjustPixel(r, g, b);
    ASSERT_EQ((std::array<int, 4>{out[0], out[1], out[2], out[3]}),
              (std::array<int, 4>{r, g, b, in[3]}))
        << "pixel " << i << " from " << int(in[0]) << "," << int(in[1]) << "," << int(in[2]);
  }
}

// The lattice colours come out as the nodes of the packet the export fills, in both forms.
TEST_P(ExactPreview, LatticeColoursGiveThePacketsNodes) {
  const JobCase& job = GetParam();
  for (std::int32_t device : {0, 7}) {
    const PackagerDescriptor descriptor = MakeDescriptor(device, job.rangeMode, job.sliders);
    std::vector<std::uint8_t> packet(ResMgrGetSliderPacketSize(&descriptor));
    ASSERT_EQ(ResMgrGetSliderPacket(&descriptor, packet.data(),
                                    static_cast<std::uint32_t>(packet.size())),
              0);
    std::vector<std::uint8_t> colors;
    const auto lattice = [&colors](int points, std::uint8_t (*coordinate)(int)) {
      for (int r = 0; r < points; ++r) {
        for (int g = 0; g < points; ++g) {
          for (int b = 0; b < points; ++b) {
            colors.insert(colors.end(), {coordinate(r), coordinate(g), coordinate(b)});
          }
        }
      }
    };
    if (device == 7) {
      lattice(kGridPoints, GridCoordinate);
    } else {
      lattice(kCoarsePoints, CoarseCoordinate);
      lattice(kFinePoints, FineCoordinate);
    }
    ASSERT_EQ(colors.size() / 3, packet.size() / 4);
    ExactAdjustment(descriptor).Apply(colors.data(), colors.size() / 3, 3, {3, nullptr});
    for (std::size_t n = 0; n < packet.size() / 4; ++n) {
      ASSERT_EQ((std::array<int, 3>{colors[3 * n], colors[3 * n + 1], colors[3 * n + 2]}),
                (std::array<int, 3>{packet[4 * n + 1], packet[4 * n + 2], packet[4 * n + 3]}))
          << "device " << device << " node " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, ExactPreview, ::testing::ValuesIn(kJobs),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace slidepack::tooling
