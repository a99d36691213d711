// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <thread>
#endif

#include "color/color_adjuster.h"
#include "color/hsi_color.h"
#include "slidepack/slidepack.h"
#include "tests/support/adjuster_probe.h"
#include "tests/support/descriptors.h"

namespace slidepack::testing {
namespace {

AdjustmentCurve Curve(std::int8_t slider) {
  AdjustmentCurve curve{};
  EXPECT_TRUE(BuildCurve(slider, &curve));
  return curve;
}

// A curve no slider gives: it would show at once if a level-0 colour consulted it.
AdjustmentCurve AllMax() {
  AdjustmentCurve curve;
  curve.fill(255);
  return curve;
}

// The stage alone, with any curve; AdjustPixel never runs it for the identity curve.
class SaturationStage {
 public:
  explicit SaturationStage(const AdjustmentCurve& curve) { adjuster_.saturationCurve = curve; }
  Rgb operator()(Rgb in) const {
    auto red = static_cast<std::uint8_t>(in[0]);
    auto green = static_cast<std::uint8_t>(in[1]);
    auto blue = static_cast<std::uint8_t>(in[2]);
    adjuster_.AdjustSaturation(red, green, blue);
    return {red, green, blue};
  }

 private:
  AdjusterProbe<> adjuster_;
};

// The stage's own parts, before the clamp.
std::array<std::int32_t, 3> BeforeClamp(const AdjustmentCurve& curve, int red, int green,
                                        int blue) {
  HsiColor color =
      HsiColor::FromRgb(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                        static_cast<std::uint8_t>(blue));
  color.MapSaturation(curve);
  return color.ToRgbBeforeClamp();
}

struct SaturationCase {
  Rgb in;
  Rgb identity;
  Rgb plus50;
  Rgb minus50;
};

class SaturationTable : public ::testing::TestWithParam<SaturationCase> {};

// The identity curve through the stage itself; +50 and -50 through the pipeline of an adjuster
// loaded with the saturation slider alone.
TEST_P(SaturationTable, MapsColour) {
  const SaturationCase& c = GetParam();
  EXPECT_EQ(SaturationStage(Curve(0))(c.in), c.identity);
  ColorAdjuster plus;
  ASSERT_EQ(plus.SetSliders(50, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(Adjust(plus, c.in), c.plus50);
  ColorAdjuster minus;
  ASSERT_EQ(minus.SetSliders(-50, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(Adjust(minus, c.in), c.minus50);
}

// Hue, saturation, level and sector of each input are in the comments.
INSTANTIATE_TEST_SUITE_P(
    Table, SaturationTable,
    ::testing::Values(
        // Black and greys: hue 0, saturation 0, level 0, first sector.
        SaturationCase{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        SaturationCase{{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}},
        SaturationCase{{128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}},
        // Saturation 0.0020 rounds to level 0: the colour is lost, the sum drops by one.
        SaturationCase{{171, 170, 170}, {170, 170, 170}, {170, 170, 170}, {170, 170, 170}},
        // Saturation 0.0039, level 1.
        SaturationCase{{172, 170, 170}, {172, 170, 170}, {173, 169, 169}, {171, 171, 171}},
        // Primaries and secondaries, level 255. Green 120.0088 and blue 239.9912 both lie in the
        // second sector; yellow 60.0044 first, cyan 180.0133 second, magenta 299.9956 third.
        SaturationCase{{255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}},
        SaturationCase{{0, 255, 0}, {0, 255, 0}, {0, 255, 0}, {0, 255, 0}},
        SaturationCase{{0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}},
        SaturationCase{{255, 255, 0}, {255, 255, 0}, {255, 255, 0}, {255, 255, 0}},
        SaturationCase{{0, 255, 255}, {0, 255, 255}, {0, 255, 255}, {0, 255, 255}},
        SaturationCase{{255, 0, 255}, {255, 0, 255}, {255, 0, 255}, {255, 0, 255}},
        // 180.0133, 0.4000, level 102, second sector.
        SaturationCase{{64, 128, 128}, {64, 128, 128}, {38, 141, 141}, {90, 115, 115}},
        // Saturation 0.5714, level 146: hue 19.1080 first, 220.8831 second, 340.8920 third.
        SaturationCase{{200, 100, 50}, {200, 100, 50}, {236, 93, 21}, {164, 107, 79}},
        SaturationCase{{50, 100, 200}, {50, 100, 200}, {21, 93, 236}, {79, 107, 164}},
        SaturationCase{{200, 50, 100}, {200, 50, 100}, {236, 21, 93}, {164, 79, 107}},
        // 19.1080, 0.3077, level 78, first sector.
        SaturationCase{{120, 80, 60}, {120, 80, 60}, {143, 75, 42}, {96, 85, 79}},
        // 0, 0.2500, level 64, first sector.
        SaturationCase{{128, 64, 64}, {128, 64, 64}, {160, 48, 48}, {96, 80, 80}},
        // 209.9890, 0.5000, level 128, second sector.
        SaturationCase{{10, 20, 30}, {10, 20, 30}, {5, 20, 35}, {15, 20, 25}},
        // 0, 0.9883, level 252, first sector; +50 clamps red from 256.
        SaturationCase{{254, 1, 1}, {254, 1, 1}, {255, 0, 0}, {253, 2, 2}},
        // 239.9912, 0.5862, level 149, second sector; even the identity curve moves blue, and +50
        // clamps it from 308.
        SaturationCase{{48, 48, 252}, {48, 48, 251}, {20, 20, 255}, {76, 76, 195}},
        // 57.8937, 0.9400, level 240, first sector.
        SaturationCase{{250, 240, 10}, {250, 240, 10}, {255, 245, 0}, {245, 236, 19}}),
    [](const auto& testInfo) {
      const Rgb& in = testInfo.param.in;
      // Appended piece by piece: GCC 12 at -O3 takes "R" + std::to_string(...) for an overlapping
      // copy (-Wrestrict).
      std::string name;
      for (int i = 0; i < 3; ++i) {
        name += "RGB"[i];
        name += std::to_string(in[i]);
      }
      return name;
    });

TEST(AdjustSaturation, BlackAndGreysAreUnchangedWithAnyCurve) {
  for (const AdjustmentCurve& curve : {Curve(0), Curve(50), Curve(-50), Curve(7), AllMax()}) {
    const SaturationStage stage(curve);
    for (int v = 0; v < 256; ++v) {
      ASSERT_EQ(stage({v, v, v}), (Rgb{v, v, v})) << "curve[1] " << int{curve[1]};
    }
  }
}

TEST(AdjustSaturation, LessThanHalfALevelLosesTheColourWithAnyCurve) {
  for (const AdjustmentCurve& curve : {Curve(0), Curve(50), Curve(-50), AllMax()}) {
    EXPECT_EQ(SaturationStage(curve)({171, 170, 170}), (Rgb{170, 170, 170}));
  }
  // One more unit of red is level 1, and the curve is consulted.
  EXPECT_EQ(SaturationStage(AllMax())({172, 170, 170}), (Rgb{255, 0, 0}));
}

// The new saturation's quotients come from a table; it must hold what the division gives at run
// time.
TEST(AdjustSaturation, LevelFractionsHoldTheRunTimeDivision) {
  volatile double scale = 255.0;
  for (int level = 0; level < 256; ++level) {
    EXPECT_EQ(kLevelFractions[static_cast<std::size_t>(level)], static_cast<double>(level) / scale)
        << level;
  }
}

TEST(AdjustSaturation, ClampsOnlyTheOvershootAbove255) {
  const AdjustmentCurve plus = Curve(50);
  EXPECT_EQ(BeforeClamp(plus, 254, 1, 1), (std::array<std::int32_t, 3>{256, 0, 0}));
  EXPECT_EQ(SaturationStage(plus)({254, 1, 1}), (Rgb{255, 0, 0}));
  EXPECT_EQ(BeforeClamp(plus, 48, 48, 252), (std::array<std::int32_t, 3>{20, 20, 308}));
  EXPECT_EQ(SaturationStage(plus)({48, 48, 252}), (Rgb{20, 20, 255}));
  // Even the identity curve overshoots for a few colours.
  EXPECT_EQ(BeforeClamp(Curve(0), 65, 64, 255), (std::array<std::int32_t, 3>{65, 64, 256}));
  EXPECT_EQ(SaturationStage(Curve(0))({65, 64, 255}), (Rgb{65, 64, 255}));
  // Full saturation through a curve that keeps 255 comes back exactly, not by the clamp.
  EXPECT_EQ(BeforeClamp(plus, 0, 255, 255), (std::array<std::int32_t, 3>{0, 255, 255}));
  EXPECT_EQ(SaturationStage(plus)({1, 0, 0}), (Rgb{1, 0, 0}));
}

// At least two, so that a sweep is split even where the processor count is unknown.
unsigned WorkerCount() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const unsigned processors = static_cast<unsigned>(info.dwNumberOfProcessors);
#else
  const unsigned processors = std::thread::hardware_concurrency();
#endif
  return std::max(2u, processors);
}

#if defined(_WIN32)
DWORD WINAPI RunWork(LPVOID work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}
#endif

// Runs work on the calling thread and on WorkerCount() - 1 more, and waits for all. Win32 threads
// on Windows, whose MinGW runtime (win32 thread model) has no std::thread. Should a thread not
// start, the others, which take their share from a common counter, do its part.
void RunOnWorkers(const std::function<void()>& work) {
  const unsigned extra = WorkerCount() - 1;
#if defined(_WIN32)
  std::vector<HANDLE> threads;
  for (unsigned i = 0; i < extra; ++i) {
    HANDLE thread =
        CreateThread(nullptr, 0, &RunWork, const_cast<std::function<void()>*>(&work), 0, nullptr);
    if (thread != nullptr) {
      threads.push_back(thread);
    }
  }
  work();
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
#else
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < extra; ++i) {
    threads.emplace_back(std::cref(work));
  }
  work();
  for (std::thread& thread : threads) {
    thread.join();
  }
#endif
}

// Runs sweep(red) for each red level 0..255, spread over the workers; sweep covers every green
// and blue for its red and returns what it found, so that no assertion runs off the main thread.
template <class Result, class Sweep>
std::vector<Result> SweepEveryRed(Sweep sweep) {
  std::vector<Result> results(256);
  std::atomic<int> nextRed{0};
  RunOnWorkers([&] {
    for (int red = nextRed++; red < 256; red = nextRed++) {
      results[static_cast<std::size_t>(red)] = sweep(red);
    }
  });
  return results;
}

struct IdentitySweep {
  std::int64_t unchanged = 0;
  int largestMove = 0;
  Rgb worst{};
};

TEST(AdjustSaturation, IdentityCurveMovesNoChannelByMoreThanOne) {
  const SaturationStage stage(Curve(0));
  const std::vector<IdentitySweep> results = SweepEveryRed<IdentitySweep>([&](int red) {
    IdentitySweep found;
    for (int green = 0; green < 256; ++green) {
      for (int blue = 0; blue < 256; ++blue) {
        const Rgb in{red, green, blue};
        const Rgb out = stage(in);
        found.unchanged += out == in ? 1 : 0;
        for (std::size_t i = 0; i < 3; ++i) {
          const int move = std::abs(out[i] - in[i]);
          if (move > found.largestMove) {
            found.largestMove = move;
            found.worst = in;
          }
        }
      }
    }
    return found;
  });
  std::int64_t unchanged = 0;
  for (const IdentitySweep& found : results) {
    unchanged += found.unchanged;
    EXPECT_LE(found.largestMove, 1)
        << found.worst[0] << " " << found.worst[1] << " " << found.worst[2];
  }
  EXPECT_GT(unchanged * 100, std::int64_t{99} * 256 * 256 * 256) << unchanged;
}

struct NegativeSweep {
  std::array<std::int32_t, 3> lowest{};  // per curve
  std::array<Rgb, 3> worst{};
};

// The back conversion's own result, before the clamp that would hide a negative channel.
TEST(AdjustSaturation, NoChannelIsNegativeBeforeTheClamp) {
  const std::array<AdjustmentCurve, 3> curves{Curve(0), Curve(50), Curve(-50)};
  const std::vector<NegativeSweep> results = SweepEveryRed<NegativeSweep>([&](int red) {
    NegativeSweep found;
    for (int green = 0; green < 256; ++green) {
      for (int blue = 0; blue < 256; ++blue) {
        const HsiColor color =
            HsiColor::FromRgb(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                              static_cast<std::uint8_t>(blue));
        for (std::size_t k = 0; k < curves.size(); ++k) {
          HsiColor mapped = color;
          mapped.MapSaturation(curves[k]);
          for (std::int32_t channel : mapped.ToRgbBeforeClamp()) {
            if (channel < found.lowest[k]) {
              found.lowest[k] = channel;
              found.worst[k] = {red, green, blue};
            }
          }
        }
      }
    }
    return found;
  });
  for (const NegativeSweep& found : results) {
    for (std::size_t k = 0; k < curves.size(); ++k) {
      EXPECT_EQ(found.lowest[k], 0) << "curve " << k << " at " << found.worst[k][0] << " "
                                    << found.worst[k][1] << " " << found.worst[k][2];
    }
  }
}

// The stage runs last, on what the earlier stages left, in either adjuster.
TEST(AdjustSaturation, RunsLastInThePipeline) {
  ColorAdjuster toned;
  ASSERT_EQ(toned.SetSliders(50, 50, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(Adjust(toned, {128, 64, 64}), (Rgb{234, 91, 91}));  // tone gives (192, 112, 112)
  ColorAdjuster cyan;
  ASSERT_EQ(cyan.SetSliders(50, 0, 0, 0, 30, 0, 0), 1);
  EXPECT_EQ(Adjust(cyan, {200, 100, 50}), (Rgb{205, 96, 23}));  // cyan gives (174, 100, 50)
  RangeLimitedColorAdjuster limited;
  ASSERT_EQ(limited.SetSliders(50, 0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(Adjust(limited, {200, 100, 50}), (Rgb{217, 95, 35}));
  EXPECT_EQ(Adjust(limited, {20, 40, 60}), (Rgb{21, 39, 59}));
}

struct ExpectedNode {
  std::size_t offset;
  Rgb lattice;  // the colour the node was made from, for the failure message
  Rgb adjusted;
};

// Fills the packet through the export, as a driver does, and checks the given nodes.
void ExpectNodes(const PackagerDescriptor& d, const std::vector<ExpectedNode>& nodes) {
  std::vector<std::uint8_t> packet(ResMgrGetSliderPacketSize(&d), 0xEE);
  ASSERT_EQ(ResMgrGetSliderPacket(&d, packet.data(), static_cast<std::uint32_t>(packet.size())), 0);
  for (const ExpectedNode& node : nodes) {
    const std::size_t o = node.offset;
    EXPECT_EQ((std::array<int, 4>{packet[o], packet[o + 1], packet[o + 2], packet[o + 3]}),
              (std::array<int, 4>{0, node.adjusted[0], node.adjusted[1], node.adjusted[2]}))
        << "node at " << o << " from " << node.lattice[0] << " " << node.lattice[1] << " "
        << node.lattice[2];
  }
}

TEST(SaturationSliderPacket, InterleavedRaisedSaturation) {
  ExpectNodes(MakeDescriptor(0, 0, {.saturation = 50}), {{2912, {255, 255, 255}, {255, 255, 255}},
                                                         {1456, {127, 127, 127}, {127, 127, 127}},
                                                         {2056, {191, 95, 31}, {216, 92, 9}},
                                                         {456, {31, 95, 191}, {9, 92, 216}},
                                                         {1992, {191, 31, 95}, {216, 9, 92}},
                                                         {2468, {223, 159, 159}, {255, 141, 141}},
                                                         {808, {63, 127, 127}, {37, 140, 140}},
                                                         {4, {0, 0, 31}, {0, 0, 31}},
                                                         {4524, {207, 79, 79}, {255, 52, 52}},
                                                         {3040, {16, 111, 239}, {2, 110, 255}},
                                                         {4424, {175, 239, 47}, {182, 255, 14}},
                                                         {4960, {239, 239, 239}, {239, 239, 239}}});
}

// The range-limited adjuster reaches the stage through the same pipeline, on stretched values.
TEST(SaturationSliderPacket, GridLoweredSaturationInRangeMode1) {
  ExpectNodes(MakeDescriptor(7, 1, {.saturation = -35}), {{19648, {255, 255, 255}, {255, 255, 255}},
                                                          {9824, {127, 127, 127}, {126, 126, 126}},
                                                          {0, {0, 0, 0}, {1, 1, 1}},
                                                          {14288, {191, 95, 31}, {190, 94, 32}},
                                                          {2768, {31, 95, 191}, {32, 94, 190}},
                                                          {14032, {191, 31, 95}, {190, 32, 94}},
                                                          {18496, {255, 0, 0}, {255, 1, 1}},
                                                          {3844, {47, 79, 143}, {54, 80, 132}},
                                                          {12528, {159, 223, 63}, {157, 208, 78}},
                                                          {16904, {223, 159, 159}, {196, 171, 171}},
                                                          {5200, {63, 127, 127}, {75, 120, 120}}});
}

// Every stage at once: tone, CMYK curves, white point and saturation, in the pipeline's order.
TEST(SaturationSliderPacket, AllSevenSliders) {
  const Sliders sliders{.whitePoint = 20,
                        .tone = -15,
                        .saturation = 35,
                        .black = 10,
                        .cyan = -20,
                        .magenta = 25,
                        .yellow = -5};
  const PackagerDescriptor interleaved = MakeDescriptor(0, 0, sliders);
  ExpectNodes(interleaved, {{2912, {255, 255, 255}, {255, 255, 255}},
                            {1456, {127, 127, 127}, {146, 48, 84}},
                            {2056, {191, 95, 31}, {205, 36, 4}},
                            {456, {31, 95, 191}, {19, 28, 172}},
                            {1992, {191, 31, 95}, {199, 1, 64}},
                            {2468, {223, 159, 159}, {255, 79, 107}},
                            {808, {63, 127, 127}, {54, 58, 97}},
                            {4, {0, 0, 31}, {1, 0, 18}},
                            {4524, {207, 79, 79}, {241, 16, 40}},
                            {3040, {16, 111, 239}, {14, 51, 223}},
                            {4424, {175, 239, 47}, {190, 227, 9}},
                            {4960, {239, 239, 239}, {247, 217, 229}}});
  const PackagerDescriptor gridInRangeMode1 = MakeDescriptor(7, 1, sliders);
  ExpectNodes(gridInRangeMode1, {{19648, {255, 255, 255}, {255, 255, 255}},
                                 {9824, {127, 127, 127}, {138, 61, 92}},
                                 {0, {0, 0, 0}, {1, 1, 1}},
                                 {14288, {191, 95, 31}, {192, 52, 32}},
                                 {2768, {31, 95, 191}, {34, 46, 162}},
                                 {14032, {191, 31, 95}, {193, 32, 70}},
                                 {18496, {255, 0, 0}, {255, 1, 1}},
                                 {3844, {47, 79, 143}, {37, 36, 117}},
                                 {12528, {159, 223, 63}, {164, 192, 35}},
                                 {16904, {223, 159, 159}, {255, 86, 115}},
                                 {5200, {63, 127, 127}, {49, 72, 101}}});
}

}  // namespace
}  // namespace slidepack::testing
