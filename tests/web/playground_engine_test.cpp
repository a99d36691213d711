// SPDX-License-Identifier: MIT
// The playground's engine, built natively from the same file the page runs as WebAssembly: its
// colours against the adjuster made directly, its memo across settings, its verdict on sliders,
// and its .cube text against the grid packet.
#include "web/engine/playground_engine.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "color/adjustment_curve.h"
#include "color/color_adjuster.h"
#include "color/white_point_table.h"
#include "tests/support/descriptors.h"
#include "tools/files/sha256.h"
#include "tools/luts/cube_format.h"
#include "tools/packets/job_description.h"
#if defined(SLIDEPACK_TOOL_PATH)
#include "support/tool_runner.h"
#endif

namespace {

using slidepack::testing::MakeDescriptor;
using slidepack::testing::Sliders;

// The adjuster a fill would make for this descriptor, made here by hand.
std::unique_ptr<slidepack::ColorAdjuster> DirectAdjuster(const PackagerDescriptor& d) {
  std::unique_ptr<slidepack::ColorAdjuster> adjuster;
  if (d.rangeMode == 1) {
    adjuster = std::make_unique<slidepack::RangeLimitedColorAdjuster>();
  } else {
    adjuster = std::make_unique<slidepack::ColorAdjuster>();
  }
  adjuster->SetSliders(d.saturationSlider, d.toneSlider, d.whitePointSlider, d.blackSlider,
                       d.cyanSlider, d.magentaSlider, d.yellowSlider);
  return adjuster;
}

// Colours spread over the cube, with repeats, as RGBA with a varying alpha.
std::vector<std::uint8_t> SomePixels(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> rgba(4 * count);
  for (std::size_t i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const std::uint32_t colour = (i % 5 == 4) ? 0x808080u : seed >> 8;
    rgba[4 * i] = static_cast<std::uint8_t>(colour >> 16);
    rgba[4 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
    rgba[4 * i + 2] = static_cast<std::uint8_t>(colour);
    rgba[4 * i + 3] = static_cast<std::uint8_t>(i);
  }
  return rgba;
}

// count RGBA pixels where pixel i has colour number i % distinct (an odd multiplier modulo 2^24:
// distinct numbers give distinct colours) and alpha i * alphaStep.
std::vector<std::uint8_t> NumberedColours(std::uint32_t count, std::uint32_t distinct,
                                          std::uint32_t offset, std::uint32_t alphaStep) {
  std::vector<std::uint8_t> rgba(4 * static_cast<std::size_t>(count));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t colour = ((i % distinct) * 40503u + offset) & 0xFFFFFFu;
    rgba[4 * i] = static_cast<std::uint8_t>(colour >> 16);
    rgba[4 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
    rgba[4 * i + 2] = static_cast<std::uint8_t>(colour);
    rgba[4 * i + 3] = static_cast<std::uint8_t>(i * alphaStep);
  }
  return rgba;
}

void ExpectAsAdjuster(const PackagerDescriptor& d, const std::vector<std::uint8_t>& input,
                      const std::vector<std::uint8_t>& output) {
  const auto adjuster = DirectAdjuster(d);
  for (std::size_t i = 0; i < input.size(); i += 4) {
    std::uint8_t r = input[i];
    std::uint8_t g = input[i + 1];
    std::uint8_t b = input[i + 2];
    adjuster->AdjustPixel(r, g, b);
    ASSERT_EQ(output[i], r) << "pixel " << i / 4;
    ASSERT_EQ(output[i + 1], g) << "pixel " << i / 4;
    ASSERT_EQ(output[i + 2], b) << "pixel " << i / 4;
    ASSERT_EQ(output[i + 3], input[i + 3]) << "alpha of pixel " << i / 4;
  }
}

class PlaygroundEngine : public ::testing::Test {
 protected:
  void TearDown() override { ResetEngine(); }

  static std::int32_t Adjust(const PackagerDescriptor& d, std::vector<std::uint8_t>& rgba) {
    return AdjustImage(&d, rgba.data(), static_cast<std::uint32_t>(rgba.size() / 4));
  }
};

TEST_F(PlaygroundEngine, ColoursAreTheAdjustersAndEachIsComputedOncePerSetting) {
  const PackagerDescriptor settings[] = {
      MakeDescriptor(0, 0, Sliders{30, 20, 30, -15, 10, -10, 5}),
      MakeDescriptor(0, 1, Sliders{-62, 50, -40, 0, 0, 0, 0}),
      MakeDescriptor(7, 1, Sliders{0, 60, 0, 0, 10, 0, 0}),  // rejected: the range mapping only
      MakeDescriptor(0, 0, Sliders{100, 0, 0, 0, 0, -50, 0}),
      MakeDescriptor(0, 2, Sliders{30, 20, 30, -15, 10, -10, 5}),  // as the first: not range 1
  };
  const std::vector<std::uint8_t> input = SomePixels(20000, 7);
  for (const PackagerDescriptor& d : settings) {
    std::vector<std::uint8_t> first = input;
    const std::int32_t computed = Adjust(d, first);
    EXPECT_GT(computed, 0);
    EXPECT_LT(computed, 20000) << "the repeated grey is computed once";
    ExpectAsAdjuster(d, input, first);
    std::vector<std::uint8_t> again = input;
    EXPECT_EQ(Adjust(d, again), 0) << "the same setting again comes from the memo";
    EXPECT_EQ(again, first);
  }
}

// New colours are gathered into blocks for the adjuster, and the pixels that wait for them are
// written once a block is adjusted: a colour repeated while it waits, more new colours than one
// block holds, more waiting pixels than can wait at once. Every pixel must still get its colour's
// adjustment, and every distinct colour be computed exactly once.
TEST_F(PlaygroundEngine, GathersNewColoursIntoBlocksAndWritesEveryWaitingPixel) {
  struct Layout {
    const char* name;
    std::uint32_t pixels;
    std::uint32_t distinct;  // pixel i has colour number i % distinct
  };
  const Layout layouts[] = {
      {"a few colours, each repeated thousands of times", 12000, 5},
      {"one colour throughout", 5000, 1},
      {"three blocks of colours, repeated at a distance", 9000, 700},
      {"every pixel a new colour", 3000, 3000},
  };
  const PackagerDescriptor settings[] = {
      MakeDescriptor(0, 0, Sliders{30, 20, 30, -15, 10, -10, 5}),
      MakeDescriptor(7, 1, Sliders{-40, 0, 25, 0, 0, 0, 0}),
      MakeDescriptor(0, 0, Sliders{0, 20, 0, 10, 0, 0, 0}),  // curves only: colour by colour
  };
  for (const PackagerDescriptor& d : settings) {
    for (const Layout& layout : layouts) {
      ResetEngine();
      const std::vector<std::uint8_t> input =
          NumberedColours(layout.pixels, layout.distinct, 0x123456u, 7);
      std::vector<std::uint8_t> output = input;
      EXPECT_EQ(Adjust(d, output), static_cast<std::int32_t>(layout.distinct)) << layout.name;
      ExpectAsAdjuster(d, input, output);
      if (HasFatalFailure()) {
        FAIL() << layout.name;
      }
    }
  }
}

// Bands on threads of their own share one memo: the same colours met by several bands at once
// (each band the same few thousand colours, so that bands meet new colours together), a band's
// pixels read from one buffer and written to another, fewer pixels than bands, and the single-call
// path after them finding every colour already known.
TEST_F(PlaygroundEngine, BandsOnThreadsShareTheMemoAndGiveTheAdjustersColours) {
  struct Case {
    const char* name;
    std::uint32_t pixels;
    std::uint32_t bands;
    std::uint32_t distinct;  // pixel i has colour number i % distinct
  };
  const Case cases[] = {
      {"four bands, the same colours in each", 40000, 4, 2500},
      {"eight bands, every pixel a new colour", 30000, 8, 30000},
      {"seven bands of uneven length, a few colours", 9999, 7, 3},
      {"fewer pixels than bands", 5, 8, 5},
      {"one band", 3000, 1, 700},
  };
  const PackagerDescriptor settings[] = {
      MakeDescriptor(0, 0, Sliders{30, 20, 30, -15, 10, -10, 5}),
      MakeDescriptor(7, 1, Sliders{-40, 0, 25, 0, 0, 0, 0}),
      MakeDescriptor(0, 0, Sliders{0, 60, 0, 0, 0, 0, 0}),  // rejected: colours pass through
  };
  for (const PackagerDescriptor& d : settings) {
    for (const Case& c : cases) {
      for (int round = 0; round < 3; ++round) {
        ResetEngine();
        const std::vector<std::uint8_t> input = NumberedColours(c.pixels, c.distinct, 0x654321u, 3);
        const std::vector<std::uint8_t> kept = input;
        std::vector<std::uint8_t> output(input.size(), 0xEE);
        const std::int32_t computed =
            AdjustImageInBands(&d, input.data(), output.data(), c.pixels, c.bands);
        // Each colour at least once. Bands that meet a new colour before either has stored it
        // both compute it, so how often a colour is computed depends on how the threads
        // interleave (a slow, sanitized build interleaves finely): at most once per pixel.
        EXPECT_GE(computed, static_cast<std::int32_t>(c.distinct)) << c.name;
        EXPECT_LE(computed, static_cast<std::int32_t>(c.pixels)) << c.name;
        EXPECT_EQ(input, kept) << c.name << ": the source is left as it was";
        ExpectAsAdjuster(d, input, output);
        if (HasFatalFailure()) {
          FAIL() << c.name;
        }
        // What the bands computed is in the memo: in place and in one piece, nothing is computed.
        std::vector<std::uint8_t> again = input;
        EXPECT_EQ(Adjust(d, again), 0) << c.name;
        EXPECT_EQ(again, output) << c.name;
        std::vector<std::uint8_t> inPlace = input;
        EXPECT_EQ(AdjustImageInBands(&d, inPlace.data(), inPlace.data(), c.pixels, c.bands), 0);
        EXPECT_EQ(inPlace, output) << c.name;
      }
    }
  }
}

// While the bands run, the caller adjusts a reduced image with the same setting in one piece, as
// the page's worker makes its reduced preview: both through the one memo at once, both exact.
TEST_F(PlaygroundEngine, AReducedImageMadeWhileTheBandsRunSharesTheirMemo) {
  const PackagerDescriptor d = MakeDescriptor(0, 0, Sliders{25, 10, 35, 0, 0, 0, 0});
  const std::vector<std::uint8_t> input = SomePixels(60000, 21);
  for (int round = 0; round < 3; ++round) {
    ResetEngine();
    std::vector<std::uint8_t> output(input.size());
    ASSERT_EQ(StartAdjustImageInBands(&d, input.data(), output.data(), 60000, 4), 0);
    std::vector<std::uint8_t> reduced(input.begin(), input.begin() + 4 * 15000);
    const std::vector<std::uint8_t> reducedInput = reduced;
    ASSERT_GE(Adjust(d, reduced), 0);
    const std::int32_t computed = FinishAdjustImageInBands();
    EXPECT_GT(computed, 0);
    ExpectAsAdjuster(d, input, output);
    ExpectAsAdjuster(d, reducedInput, reduced);
    // Another setting waits for the bands: nothing is left running, nothing computed twice.
    EXPECT_EQ(FinishAdjustImageInBands(), 0);
  }
}

TEST_F(PlaygroundEngine, DeviceTypeAndOtherRangeModesKeepTheMemo) {
  const Sliders sliders{12, -7, 25, 5, -3, 9, -11};
  std::vector<std::uint8_t> pixels = SomePixels(500, 3);
  ASSERT_GT(Adjust(MakeDescriptor(0, 0, sliders), pixels), 0);
  for (const PackagerDescriptor& same :
       {MakeDescriptor(7, 0, sliders), MakeDescriptor(3, 4, sliders)}) {
    std::vector<std::uint8_t> again = SomePixels(500, 3);
    EXPECT_EQ(Adjust(same, again), 0);
  }
}

// The memo marks each entry with the generation of its setting and starts over after 255 settings.
// A colour remembered from one setting and left untouched while the generations come round again
// must never be taken for another setting's.
TEST_F(PlaygroundEngine, StaysRightWhenTheGenerationsComeRound) {
  const std::vector<std::uint8_t> early = SomePixels(64, 11);
  const std::vector<std::uint8_t> others = SomePixels(64, 12);
  const PackagerDescriptor first = MakeDescriptor(0, 0, Sliders{20, 10, 0, 0, 0, 0, 0});
  const PackagerDescriptor last = MakeDescriptor(0, 0, Sliders{-20, -10, 0, 0, 0, 0, 0});
  for (int between = 250; between <= 260; ++between) {
    ResetEngine();
    std::vector<std::uint8_t> pixels = early;
    ASSERT_GT(Adjust(first, pixels), 0);
    for (int i = 0; i < between; ++i) {
      const PackagerDescriptor d = MakeDescriptor(
          0, i % 2, Sliders{0, static_cast<std::int8_t>(i % 100 - 50), 0, 0, 0, 0, 0});
      pixels = others;
      ASSERT_GE(Adjust(d, pixels), 0);
    }
    pixels = early;
    ASSERT_GE(Adjust(last, pixels), 0);
    ExpectAsAdjuster(last, early, pixels);
    if (HasFatalFailure()) {
      FAIL() << between << " settings in between";
    }
  }
}

TEST_F(PlaygroundEngine, NamesTheSlidersTheModuleRejects) {
  struct Case {
    Sliders sliders;
    std::uint32_t rejected;
    std::int32_t whitePoint;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0}, 0, 0},
      {{0, 50, -50, 50, -50, 50, -50}, 0, 0},
      {{127, 51, 0, 0, 0, 0, -51}, (1u << 1) | (1u << 6), 62},
      {{-63, 0, 100, -128, 0, 0, 0}, (1u << 2) | (1u << 3), -62},
      {{61, 0, 0, 0, 60, 60, 0}, (1u << 4) | (1u << 5), 61},
      {{-62, 0, 0, 0, 0, 0, 0}, 0, -62},
  };
  for (const Case& c : cases) {
    const PackagerDescriptor d = MakeDescriptor(0, 0, c.sliders);
    EXPECT_EQ(RejectedSliders(&d), c.rejected);
    EXPECT_EQ(WhitePointInEffect(&d), c.whitePoint);
  }
}

// The tool's formatter does the writing (tested with the tool); here: the grid packet of the job's
// sliders, also for an interleaved device, under the tool's title.
TEST_F(PlaygroundEngine, CubeTextIsTheToolsForTheGridPacket) {
  const PackagerDescriptor d = MakeDescriptor(3, 1, Sliders{-20, 15, 30, 0, 5, 0, -5});
  PackagerDescriptor grid = d;
  grid.deviceType = 7;
  std::vector<std::uint8_t> packet(SLIDEPACK_GRID_PACKET_SIZE);
  ASSERT_EQ(ResMgrGetSliderPacket(&grid, packet.data(), SLIDEPACK_GRID_PACKET_SIZE), 0);
  const std::string want = slidepack::tooling::CubeFromGridPacket(
      packet.data(), packet.size(),
      "slidepack white point -20, tone +15, saturation +30, black +0, cyan +5, magenta +0, "
      "yellow -5; range mode 1 (channels in 32..255)");

  const char* text = CubeText(&d);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), want);
  const char* again = CubeText(&grid);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::string(again), want) << "a grid device gives the same table";
}

// The table every list of sliders is made from holds the module's own limits: a curve slider is
// taken at the ends of its range and rejected one beyond, the white point clamped beyond its
// limit; and each entry's offset is its field's byte in the record.
TEST_F(PlaygroundEngine, TheSliderTableHoldsTheModulesLimits) {
  static_assert(slidepack::tooling::kSliderCount == 7);
  for (std::size_t i = 0; i < slidepack::tooling::kSliderCount; ++i) {
    const slidepack::tooling::SliderField& slider = slidepack::tooling::kSliderFields[i];
    SCOPED_TRACE(slider.option);
    const auto with = [&](int value) {
      PackagerDescriptor d = MakeDescriptor(0, 0, Sliders{});
      d.*slider.field = static_cast<std::int8_t>(value);
      return d;
    };
    if (slider.clampedBeyond == 0) {
      EXPECT_EQ(slider.lowest, slidepack::kSliderMin);
      EXPECT_EQ(slider.highest, slidepack::kSliderMax);
      for (const int value : {slider.lowest, slider.highest}) {
        const PackagerDescriptor d = with(value);
        EXPECT_EQ(RejectedSliders(&d), 0u) << value;
      }
      for (const int value : {slider.lowest - 1, slider.highest + 1}) {
        const PackagerDescriptor d = with(value);
        EXPECT_EQ(RejectedSliders(&d), 1u << i) << value;
      }
    } else {
      EXPECT_EQ(slider.clampedBeyond, slidepack::kWhitePointSliderMax);
      EXPECT_EQ(-slider.clampedBeyond, slidepack::kWhitePointSliderMin);
      for (const int sign : {-1, 1}) {
        const PackagerDescriptor at = with(sign * slider.clampedBeyond);
        const PackagerDescriptor beyond = with(sign * (slider.clampedBeyond + 1));
        EXPECT_EQ(WhitePointInEffect(&at), sign * slider.clampedBeyond);
        EXPECT_EQ(WhitePointInEffect(&beyond), sign * slider.clampedBeyond);
      }
    }
  }
}

// The page's sliders and warnings are the engine's JSON: every slider of the table with the byte
// it sets, and the tool's warnings for a job word for word.
TEST_F(PlaygroundEngine, DescribesTheSlidersAndTheToolsWarningsAsJson) {
  const nlohmann::json table = nlohmann::json::parse(SlidersJson());
  ASSERT_EQ(table.size(), slidepack::tooling::kSliderCount);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const slidepack::tooling::SliderField& slider = slidepack::tooling::kSliderFields[i];
    const nlohmann::json& entry = table[i];
    SCOPED_TRACE(slider.option);
    EXPECT_EQ(entry["name"], slider.name);
    EXPECT_EQ(entry["option"], slider.option);
    EXPECT_EQ(entry["words"], slider.words);
    EXPECT_EQ(entry["field"], slider.record);
    EXPECT_EQ(entry["lowest"], slider.lowest);
    EXPECT_EQ(entry["highest"], slider.highest);
    EXPECT_EQ(entry["clampedBeyond"], slider.clampedBeyond);
    EXPECT_EQ(entry["default"], 0);
    // The byte the page writes is the field the module reads.
    PackagerDescriptor d{};
    reinterpret_cast<std::uint8_t*>(&d)[entry["offset"].get<std::size_t>()] = 0xD6;
    EXPECT_EQ(d.*slider.field, -42);
  }

  const PackagerDescriptor jobs[] = {
      MakeDescriptor(0, 0, Sliders{}),
      MakeDescriptor(0, 0, Sliders{100, 60, 20, 0, 0, 0, 0}),
      MakeDescriptor(0, 1, Sliders{-55, 0, 0, -51, 0, 0, 127}),
      MakeDescriptor(7, 0, Sliders{55, 0, 0, 0, 0, -128, 0}),
  };
  for (const PackagerDescriptor& job : jobs) {
    const std::vector<slidepack::tooling::SliderWarning> want =
        slidepack::tooling::SliderWarnings(job);
    const nlohmann::json got = nlohmann::json::parse(SliderWarningsJson(&job));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i]["field"], want[i].field);
      EXPECT_EQ(got[i]["value"], want[i].value);
      EXPECT_EQ(got[i]["effect"], want[i].effect);
      EXPECT_EQ(got[i]["message"], want[i].message);
    }
  }
  EXPECT_STREQ(PacketForm(SLIDEPACK_GRID_PACKET_SIZE), "grid");
  EXPECT_STREQ(PacketForm(SLIDEPACK_INTERLEAVED_PACKET_SIZE), "interleaved");
  EXPECT_STREQ(PacketForm(5), "");
}

// The two tables are the whole record between its size and its reserved bytes: every byte of
// it named once, each field where the module reads it, first field first as the --json
// descriptor and the Python package list them.
TEST_F(PlaygroundEngine, TheRecordTablesNameEveryByteOnce) {
  const nlohmann::json fields = nlohmann::json::parse(RecordFieldsJson());
  const nlohmann::json sliders = nlohmann::json::parse(SlidersJson());
  ASSERT_EQ(fields.size(), slidepack::tooling::kIntegerFieldCount);
  std::vector<int> named(sizeof(PackagerDescriptor), 0);
  std::size_t previous = 0;
  for (const nlohmann::json& field : fields) {
    SCOPED_TRACE(field.dump());
    const auto offset = field["offset"].get<std::size_t>();
    EXPECT_GT(offset, previous);
    previous = offset;
    for (std::size_t k = offset; k < offset + 4; ++k) {
      ++named.at(k);
    }
    // Little-endian -2: the module reads the field the page writes.
    PackagerDescriptor d{};
    for (std::size_t k = 0; k < 4; ++k) {
      reinterpret_cast<std::uint8_t*>(&d)[offset + k] = k == 0 ? 0xFE : 0xFF;
    }
    bool found = false;
    for (const slidepack::tooling::IntegerField& entry : slidepack::tooling::kIntegerFields) {
      if (field["field"] == entry.record) {
        found = true;
        EXPECT_EQ(field["option"], entry.option);
        EXPECT_EQ(d.*entry.field, -2);
      }
    }
    EXPECT_TRUE(found);
  }
  for (const nlohmann::json& slider : sliders) {
    ++named.at(slider["offset"].get<std::size_t>());
  }
  for (std::size_t k = 0; k < named.size(); ++k) {
    const bool inTables = k >= sizeof(PackagerDescriptor::size) &&
                          k < sizeof(PackagerDescriptor) - sizeof(PackagerDescriptor::reserved);
    EXPECT_EQ(named[k], inTables ? 1 : 0) << "byte " << k;
  }
}

// One driver session as the page's worker plays it against the module: every question's answer
// by name, the corrected record and the packet.
struct PageSession {
  PackagerDescriptor corrected{};
  std::map<std::string, double> answers;
  std::vector<std::uint8_t> packet;
};

PageSession PlayAsThePage(PackagerDescriptor job) {
  PageSession s;
  SlidepackPackager* packager = AllocatePackager(&job);
  s.corrected = job;
  s.answers["AllocatePackager"] = packager != nullptr;
  s.answers["ResMgrDownloadResources"] = ResMgrDownloadResources(&job, packager);
  const std::uint32_t resourceSize = ResMgrGetResourcePacketSize(packager);
  s.answers["ResMgrGetResourcePacketSize"] = resourceSize;
  std::vector<std::uint8_t> resources(resourceSize + 1);
  s.answers["ResMgrGetResourcePacket"] =
      ResMgrGetResourcePacket(resources.data(), resourceSize, packager);
  s.answers["ResMgrDownloadMediaSignatures"] = ResMgrDownloadMediaSignatures(0);
  s.answers["ResMgrGetMediaSignaturesPacketSize"] = ResMgrGetMediaSignaturesPacketSize();
  std::uint8_t signature = 0xFF;
  s.answers["ResMgrGetMediaSignaturesPacket"] = ResMgrGetMediaSignaturesPacket(0, &signature, 1);
  s.answers["ResMgrDownloadSliders"] = ResMgrDownloadSliders(&job);
  const std::uint32_t size = ResMgrGetSliderPacketSize(&job);
  s.answers["ResMgrGetSliderPacketSize"] = size;
  s.packet.resize(size);
  s.answers["ResMgrGetSliderPacket"] = ResMgrGetSliderPacket(&job, s.packet.data(), size);
  DeallocatePackager(packager);
  return s;
}

// The page's summary as the engine gives it for this record.
std::string EngineSummary(const PackagerDescriptor& given, const std::string& version) {
  const PageSession session = PlayAsThePage(given);
  PackagerDescriptor neutral = session.corrected;
  for (const slidepack::tooling::SliderField& slider : slidepack::tooling::kSliderFields) {
    neutral.*slider.field = 0;
  }
  const bool slidersTakeEffect = PlayAsThePage(neutral).packet != session.packet;
  std::vector<double> answers;
  for (const nlohmann::json& question : nlohmann::json::parse(PlayQuestionsJson())) {
    answers.push_back(session.answers.at(question.get<std::string>()));
  }
  EXPECT_EQ(answers.size(), session.answers.size());
  const std::string sha256 =
      slidepack::tooling::Sha256Hex(session.packet.data(), session.packet.size());
  const char* text =
      PlaySummaryJson(&given, &session.corrected, answers.data(), session.packet.data(),
                      static_cast<std::uint32_t>(session.packet.size()), slidersTakeEffect,
                      version.c_str(), sha256.c_str());
  return text != nullptr ? text : "(null)";
}

#if defined(SLIDEPACK_TOOL_PATH)
// The page shows and offers the tool's own summary: for records the tool corrects, refuses,
// warns about or finds without effect, the engine's text is `slidepack play --json`'s.
TEST_F(PlaygroundEngine, PlaySummaryIsTheToolsToTheByte) {
  PackagerDescriptor corrected = MakeDescriptor(3, 9, Sliders{.whitePoint = -10, .tone = 20});
  corrected.auxIndex = 40;
  PackagerDescriptor shortRecord = MakeDescriptor(7, 0, Sliders{.cyan = -30});
  shortRecord.size = 16;
  PackagerDescriptor odd = MakeDescriptor(12, 1, Sliders{.saturation = 60, .yellow = 5});
  odd.categoryCode = -7;
  odd.levelCode = 2;
  odd.reserved[2] = 0xAB;
  const PackagerDescriptor records[] = {corrected, shortRecord, odd,
                                        MakeDescriptor(0, 0, Sliders{.tone = 60}),
                                        MakeDescriptor(10, 0, Sliders{.magenta = 51})};
  const std::string file = ::testing::TempDir() + "engine_play_summary.job";
  for (const PackagerDescriptor& record : records) {
    SCOPED_TRACE(slidepack::tooling::DescribeSliders(record) + ", size " +
                 std::to_string(record.size));
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(&record, sizeof record, 1, out), 1u);
    std::fclose(out);
    const slidepack::testing::ProgramRun run =
        slidepack::testing::RunProgram({SLIDEPACK_TOOL_PATH, "play", "--job", file, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string version = nlohmann::json::parse(run.out)["version"];
    EXPECT_EQ(EngineSummary(record, version), run.out);
  }
  std::remove(file.c_str());
}
#endif

}  // namespace
