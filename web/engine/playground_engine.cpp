// SPDX-License-Identifier: MIT
#include "playground_engine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "color/adjustment_curve.h"
#include "color/color_adjuster.h"
#include "color/white_point_table.h"
#include "sliders/slider_lut.h"
#include "tools/luts/cube_format.h"
#include "tools/packets/job_description.h"
#include "tools/packets/play_summary.h"
#include "tools/packets/slider_lut_text.h"
#include "tools/packets/summary_json.h"
#include "tools/preview/color_memo.h"

namespace {

using slidepack::ColorAdjuster;
using slidepack::tooling::kSliderCount;
using slidepack::tooling::kSliderFields;
using slidepack::tooling::SliderField;

// What decides the adjuster's answers: the variant and the sliders. The device type only decides
// the packet's lattice, never a colour.
struct AdjusterKey {
  bool rangeLimited = false;
  std::int8_t sliders[kSliderCount] = {};

  static AdjusterKey Of(const PackagerDescriptor& d) {
    AdjusterKey key;
    key.rangeLimited = d.rangeMode == 1;
    for (std::size_t i = 0; i < kSliderCount; ++i) {
      key.sliders[i] = d.*kSliderFields[i].field;
    }
    return key;
  }
  bool operator==(const AdjusterKey&) const = default;
};

// The colour memo, one table for every setting: the generation that computed an entry is its
// stamp, and a new setting only moves to the next generation; the table is cleared when the 255
// generations are used up. Bands share the table, each through a worker of its own: every entry of
// the current generation holds the colour's one right answer, whichever band wrote it.
constexpr std::uint32_t kLastGeneration = 255;
constexpr std::uint32_t kMostBands = 64;

using slidepack::tooling::MemoWorker;

// An adjuster and a way through the memo, for one thread: the single call's, or a band's.
struct Lane {
  std::unique_ptr<ColorAdjuster> adjuster;
  std::unique_ptr<MemoWorker> memo;
};

struct Engine {
  Lane lane;
  // A lane of its own for each band, loaded with the same setting.
  std::vector<Lane> bandLanes;
  // The bands at work (started and not yet joined), and what each computed.
  std::vector<std::thread> threads;
  std::uint32_t bands = 0;
  std::int32_t bandComputed[kMostBands] = {};
  AdjusterKey key;
  std::unique_ptr<std::uint32_t[]> memo;
  std::uint32_t generation = 0;
  std::string cube;
  std::string json;  // the last JSON text handed out
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

// An adjuster made and loaded exactly as the slider fill makes it; null without memory.
ColorAdjuster* LoadedAdjuster(const PackagerDescriptor& d) {
  ColorAdjuster* adjuster = slidepack::MakeColorAdjuster(d.rangeMode);
  if (adjuster) {
    // The fill ignores the answer, and so does the preview: a rejected slider disables it.
    slidepack::LoadSliders(*adjuster, d);
  }
  return adjuster;
}

// A JSON string of plain text: quotes, backslashes and control characters escaped.
void AppendQuoted(std::string& json, const std::string& text) {
  json += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      json += "\\u00";
      json += kHex[(c >> 4) & 0xF];
      json += kHex[c & 0xF];
    } else {
      json += c;
    }
  }
  json += '"';
}

// A lane for the setting, or one with no adjuster when the memory cannot be had.
Lane LoadedLane(const PackagerDescriptor& d) {
  Lane lane{std::unique_ptr<ColorAdjuster>(LoadedAdjuster(d)),
            std::unique_ptr<MemoWorker>(new (std::nothrow) MemoWorker)};
  if (!lane.memo) {
    lane.adjuster.reset();
  }
  return lane;
}

// Waits for the bands at work, if any.
void FinishBands(Engine& engine) {
  for (std::thread& thread : engine.threads) {
    thread.join();
  }
  engine.threads.clear();
}

// Makes and loads the adjuster exactly as the slider fill does, once per setting. The bands at
// work use the setting's adjusters and memo generation: another setting waits for them.
bool Prepare(Engine& engine, const PackagerDescriptor& d) {
  if (!engine.memo) {
    engine.memo.reset(new (std::nothrow) std::uint32_t[slidepack::tooling::kMemoColors]());
    if (!engine.memo) {
      return false;
    }
    engine.generation = 0;
  }
  const AdjusterKey key = AdjusterKey::Of(d);
  if (engine.lane.adjuster && key == engine.key) {
    return true;
  }
  FinishBands(engine);
  engine.bandLanes.clear();
  engine.lane = LoadedLane(d);
  if (!engine.lane.adjuster) {
    return false;
  }
  engine.key = key;
  if (engine.generation == kLastGeneration) {
    std::fill_n(engine.memo.get(), slidepack::tooling::kMemoColors, 0u);
    engine.generation = 0;
  }
  ++engine.generation;
  return true;
}

// Adjusts count RGBA pixels from `from` into `to` (the same place or another; alpha copied)
// through the memo, with the lane's adjuster. Returns how many colours the lane computed.
std::int32_t AdjustRange(Lane& lane, std::uint32_t* memo, std::uint32_t stamp,
                         const std::uint8_t* from, std::uint8_t* to, std::uint32_t count) {
  return static_cast<std::int32_t>(
      lane.memo->Adjust(*lane.adjuster, memo, stamp, from, to, count, 4));
}

}  // namespace

extern "C" {

int32_t AdjustImage(const PackagerDescriptor* descriptor, uint8_t* rgba, uint32_t count) {
  Engine& engine = TheEngine();
  if (!Prepare(engine, *descriptor)) {
    return -1;
  }
  return AdjustRange(engine.lane, engine.memo.get(),
                     slidepack::tooling::MemoStamp(engine.generation), rgba, rgba, count);
}

int32_t StartAdjustImageInBands(const PackagerDescriptor* descriptor, const uint8_t* from,
                                uint8_t* to, uint32_t count, uint32_t bands) {
  Engine& engine = TheEngine();
  FinishBands(engine);
  if (!Prepare(engine, *descriptor)) {
    return -1;
  }
  bands = std::clamp<uint32_t>(bands, 1, kMostBands);
  while (engine.bandLanes.size() < bands) {
    Lane lane = LoadedLane(*descriptor);
    if (!lane.adjuster) {
      return -1;
    }
    engine.bandLanes.push_back(std::move(lane));
  }
  std::uint32_t* const memo = engine.memo.get();
  const std::uint32_t stamp = slidepack::tooling::MemoStamp(engine.generation);
  // Whole runs of 64 pixels per band, so that no two bands write the same cache line.
  const std::uint32_t share = (count / bands + 63) / 64 * 64;
  engine.bands = bands;
  const auto band = [&engine, memo, stamp, from, to, count, bands, share](std::uint32_t index) {
    const std::uint32_t first = std::min(count, index * share);
    const std::uint32_t last = index + 1 == bands ? count : std::min(count, first + share);
    engine.bandComputed[index] =
        AdjustRange(engine.bandLanes[index], memo, stamp, from + 4 * std::size_t{first},
                    to + 4 * std::size_t{first}, last - first);
  };
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  // A build without threads makes the bands one after another, now.
  for (std::uint32_t i = 0; i < bands; ++i) {
    band(i);
  }
#else
  for (std::uint32_t i = 0; i < bands; ++i) {
    engine.threads.emplace_back(band, i);
  }
#endif
  return 0;
}

int32_t FinishAdjustImageInBands() {
  Engine& engine = TheEngine();
  FinishBands(engine);
  std::int32_t total = 0;
  for (std::uint32_t i = 0; i < engine.bands; ++i) {
    total += engine.bandComputed[i];
  }
  engine.bands = 0;
  return total;
}

int32_t AdjustImageInBands(const PackagerDescriptor* descriptor, const uint8_t* from, uint8_t* to,
                           uint32_t count, uint32_t bands) {
  if (StartAdjustImageInBands(descriptor, from, to, count, bands) < 0) {
    return -1;
  }
  return FinishAdjustImageInBands();
}

uint32_t RejectedSliders(const PackagerDescriptor* descriptor) {
  std::uint32_t rejected = 0;
  slidepack::AdjustmentCurve scratch{};
  // From the tone on (the white point is never rejected), the module's own test: a slider whose
  // curve cannot be built is rejected.
  for (std::uint32_t i = 1; i < kSliderCount; ++i) {
    if (!slidepack::BuildCurve(descriptor->*kSliderFields[i].field, &scratch)) {
      rejected |= 1u << i;
    }
  }
  return rejected;
}

const char* SlidersJson() {
  std::string& json = TheEngine().json;
  json = "[";
  for (const SliderField& slider : kSliderFields) {
    json += json.size() == 1 ? "{" : ",{";
    const std::pair<const char*, const char*> names[] = {{"name", slider.name},
                                                         {"option", slider.option},
                                                         {"words", slider.words},
                                                         {"field", slider.record}};
    for (const auto& [key, value] : names) {
      AppendQuoted(json, key);
      json += ':';
      AppendQuoted(json, value);
      json += ',';
    }
    json += "\"offset\":" + std::to_string(slidepack::tooling::OffsetOf(slider.field)) +
            ",\"lowest\":" + std::to_string(slider.lowest) +
            ",\"highest\":" + std::to_string(slider.highest) +
            ",\"clampedBeyond\":" + std::to_string(slider.clampedBeyond) + ",\"default\":0}";
  }
  json += "]";
  return json.c_str();
}

const char* RecordFieldsJson() {
  std::string& json = TheEngine().json;
  json = "[";
  for (const slidepack::tooling::IntegerField& field :
       slidepack::tooling::IntegerFieldsInRecordOrder()) {
    json += json.size() == 1 ? "{\"field\":" : ",{\"field\":";
    AppendQuoted(json, field.record);
    json += ",\"option\":";
    AppendQuoted(json, field.option);
    json += ",\"offset\":" + std::to_string(slidepack::tooling::OffsetOf(field.field)) + "}";
  }
  json += "]";
  return json.c_str();
}

const char* SliderWarningsJson(const PackagerDescriptor* descriptor) {
  std::string& json = TheEngine().json;
  json = slidepack::tooling::WarningsJson(slidepack::tooling::SliderWarnings(*descriptor)).dump();
  return json.c_str();
}

const char* PlayQuestionsJson() {
  std::string& json = TheEngine().json;
  json = "[";
  for (const char* question : slidepack::tooling::kPlayQuestions) {
    json += json.size() == 1 ? "" : ",";
    AppendQuoted(json, question);
  }
  json += "]";
  return json.c_str();
}

const char* PlaySummaryJson(const PackagerDescriptor* given, const PackagerDescriptor* corrected,
                            const double* answers, const uint8_t* packet, uint32_t packetSize,
                            int32_t slidersTakeEffect, const char* version, const char* sha256) {
  try {
    slidepack::tooling::PlaySession session;
    session.given = *given;
    session.corrected = *corrected;
    for (std::size_t i = 0; i < session.answers.size(); ++i) {
      session.answers[i] = static_cast<std::int64_t>(answers[i]);
    }
    session.packet.assign(packet, packet + packetSize);
    session.slidersTakeEffect = slidersTakeEffect != 0;
    std::string& json = TheEngine().json;
    json = slidepack::tooling::SummaryText(
        slidepack::tooling::PlaySummaryJson(session, version, sha256, "", ""));
    return json.c_str();
  } catch (const std::exception&) {
    return nullptr;  // no memory for the summary
  }
}

const char* PacketForm(uint32_t size) {
  const char* form = slidepack::tooling::ShapeOfPacket(size).form;
  return form != nullptr ? form : "";
}

int32_t WhitePointInEffect(const PackagerDescriptor* descriptor) {
  return std::clamp<int32_t>(descriptor->whitePointSlider, slidepack::kWhitePointSliderMin,
                             slidepack::kWhitePointSliderMax);
}

const char* CubeText(const PackagerDescriptor* descriptor) {
  PackagerDescriptor grid = *descriptor;
  if (slidepack::SliderLutFormFor(grid.deviceType) != slidepack::SliderLutForm::kGrid) {
    grid.deviceType = 7;  // the grid form; the sliders and the adjuster variant stay the job's
  }
  std::vector<std::uint8_t> packet(SLIDEPACK_GRID_PACKET_SIZE);
  if (ResMgrGetSliderPacket(&grid, packet.data(), SLIDEPACK_GRID_PACKET_SIZE) != 0) {
    return nullptr;
  }
  std::string& text = TheEngine().cube;
  text = slidepack::tooling::CubeFromGridPacket(
      packet.data(), packet.size(),
      "slidepack " + slidepack::tooling::DescribeSliders(*descriptor));
  return text.c_str();
}

void ResetEngine() {
  Engine& engine = TheEngine();
  FinishBands(engine);
  engine.bands = 0;
  engine.lane = Lane{};
  engine.bandLanes.clear();
  engine.memo.reset();
  engine.generation = 0;
  engine.cube.clear();
  engine.cube.shrink_to_fit();
  engine.json.clear();
  engine.json.shrink_to_fit();
}

}  // extern "C"
