// SPDX-License-Identifier: MIT
#include "recorded_calls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "color/adjuster_pipeline.h"
#include "color/stage_maths.h"
#include "jobs.h"
#include "sliders/slider_lut.h"

namespace slidepack::bench {
namespace {

// RecordingMaths has only static functions and so no object to hold a destination. This one
// pointer serves them all, so only one recording may run at a time.
RecordedCalls* recording = nullptr;  // where RecordingMaths writes; set only during RecordFill

// The module's maths, noting each argument first.
struct RecordingMaths {
  static double Pow(double x, double y) {
    recording->pow.emplace_back(x, y);
    return RoundedMaths::Pow(x, y);
  }
  static double Acos(double x) {
    recording->acos.push_back(x);
    return RoundedMaths::Acos(x);
  }
  static double Cos(double x) {
    recording->cos.push_back(x);
    return RoundedMaths::Cos(x);
  }
  static double Sqrt(double x) {
    recording->sqrt.push_back(x);
    return RoundedMaths::Sqrt(x);
  }
};

// The module's pipeline and stages, compiled with RecordingMaths.
class RecordingAdjuster final : public ColorAdjuster {
 public:
  // AdjustsInBlocks accepts two exact classes and this is neither, so AdjustPixels and
  // AdjustPlanes hand each colour back to this override and no maths call bypasses the recorder.
  void AdjustPixel(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) override {
    AdjustPixelWith<RecordingMaths>(red, green, blue);
  }
};

}  // namespace

bool RecordFill(const PackagerDescriptor& job, RecordedCalls* calls, const char** failure) {
  const std::uint32_t size = ResMgrGetSliderPacketSize(&job);
  std::vector<std::uint8_t> expected(size);
  std::vector<std::uint8_t> recorded(size);
  // The export's own packet comes first, as the reference for the comparison below.
  if (ResMgrGetSliderPacket(&job, expected.data(), size) != 0) {
    *failure = "the fill failed";
    return false;
  }
  *calls = RecordedCalls{};
  recording = calls;
  const std::int32_t result =
      FillSliderPacket(job, recorded.data(), size,
                       [](std::int32_t) -> ColorAdjuster* { return new RecordingAdjuster(); });
  // Cleared before the result is checked, so that no return leaves it pointing at the caller's
  // object.
  recording = nullptr;
  if (result != 0) {
    *failure = "the recording fill failed";
    return false;
  }
  // Equal bytes tie the recorded arguments to the fill the export makes. On a mismatch the calls
  // stay in the caller's object, so only a true result vouches for them.
  if (std::memcmp(expected.data(), recorded.data(), size) != 0) {
    *failure = "the recording fill made another packet";
    return false;
  }
  return true;
}

const RecordedCalls& GridAllSevenCalls() {
  // The first caller pays for both fills, so a benchmark should fetch the calls before its timed
  // loop.
  static const RecordedCalls calls = [] {
    RecordedCalls recorded;
    const char* failure = nullptr;
    if (!RecordFill(Job(kGridDevice, SliderSet::kAllSeven), &recorded, &failure)) {
      std::fprintf(stderr, "recording the maths calls: %s\n", failure);
      std::abort();
    }
    return recorded;
  }();
  return calls;
}

}  // namespace slidepack::bench
