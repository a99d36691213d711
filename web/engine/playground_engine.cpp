// SPDX-License-Identifier: MIT
#include "playground_engine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
#include "tools/packets/slider_lut_text.h"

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

// One entry per 24-bit colour: the generation that computed it in the top byte, the adjusted
// colour below. A new setting only moves to the next generation; the table is cleared when the
// 254 generations are used up. The top byte 255 marks a colour waiting in the block being
// gathered by one band (the band's tag in the middle 16 bits, its slot in the low 8), and never
// outlives one call. Bands share the table: every entry of the current generation holds the
// colour's one right answer, whichever band wrote it, and a band that finds another's waiting
// mark computes the colour itself.
constexpr std::uint32_t kColours = 1u << 24;
constexpr std::uint32_t kLastGeneration = 254;
constexpr std::uint32_t kWaiting = 0xFF000000u;
constexpr std::uint32_t kMostBands = 64;

// New colours go through the adjuster's batch path this many at a time, and this many pixels may
// wait for them; both live on the stack.
constexpr std::size_t kBlockColours = 256;
constexpr std::size_t kWaitingPixels = 2048;

struct Engine {
  std::unique_ptr<ColorAdjuster> adjuster;
  // An adjuster of its own for each band, loaded with the same setting.
  std::vector<std::unique_ptr<ColorAdjuster>> bandAdjusters;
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
    engine.memo.reset(new (std::nothrow) std::uint32_t[kColours]());
    if (!engine.memo) {
      return false;
    }
    engine.generation = 0;
  }
  const AdjusterKey key = AdjusterKey::Of(d);
  if (engine.adjuster && key == engine.key) {
    return true;
  }
  FinishBands(engine);
  engine.bandAdjusters.clear();
  engine.adjuster.reset(LoadedAdjuster(d));
  if (!engine.adjuster) {
    return false;
  }
  engine.key = key;
  if (engine.generation == kLastGeneration) {
    std::fill_n(engine.memo.get(), kColours, 0u);
    engine.generation = 0;
  }
  ++engine.generation;
  return true;
}

// The table's entries are read and written by every band at once: whole 32-bit words, relaxed
// (each word is either another band's mark or a colour's one right answer, so no order matters).
std::uint32_t LoadEntry(const std::uint32_t* entry) {
  return __atomic_load_n(entry, __ATOMIC_RELAXED);
}
void StoreEntry(std::uint32_t* entry, std::uint32_t value) {
  __atomic_store_n(entry, value, __ATOMIC_RELAXED);
}

// Adjusts count RGBA pixels from `from` into `to` (the same place or another; alpha copied) with
// this band's adjuster, through the shared table; tag tells this band's waiting marks from
// another's. Returns how many colours this band computed.
std::int32_t AdjustRange(ColorAdjuster& adjuster, std::uint32_t* memo, std::uint32_t stamp,
                         std::uint32_t tag, const std::uint8_t* from, std::uint8_t* to,
                         std::uint32_t count) {
  const std::uint32_t mine = kWaiting | (tag << 8);
  std::int32_t computed = 0;

  // The colours not yet known, each once, packed as the batch path takes them, and the pixels that
  // wait for them (their offset and the colour's slot).
  std::uint8_t block[3 * kBlockColours];
  std::uint32_t blockColour[kBlockColours];
  std::size_t colours = 0;
  std::uint32_t waitingAt[kWaitingPixels];
  std::uint16_t waitingSlot[kWaitingPixels];
  std::size_t waiting = 0;
  const auto flush = [&] {
    adjuster.AdjustPixels(block, colours);
    for (std::size_t i = 0; i < colours; ++i) {
      StoreEntry(&memo[blockColour[i]], stamp | (std::uint32_t{block[3 * i]} << 16) |
                                            (std::uint32_t{block[3 * i + 1]} << 8) |
                                            block[3 * i + 2]);
    }
    for (std::size_t i = 0; i < waiting; ++i) {
      std::uint8_t* p = to + 4 * static_cast<std::size_t>(waitingAt[i]);
      const std::uint8_t* adjusted = block + 3 * static_cast<std::size_t>(waitingSlot[i]);
      p[0] = adjusted[0];
      p[1] = adjusted[1];
      p[2] = adjusted[2];
    }
    computed += static_cast<std::int32_t>(colours);
    colours = 0;
    waiting = 0;
  };

  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* s = from + 4 * static_cast<std::size_t>(i);
    std::uint8_t* p = to + 4 * static_cast<std::size_t>(i);
    const std::uint8_t red = s[0];
    const std::uint8_t green = s[1];
    const std::uint8_t blue = s[2];
    p[3] = s[3];
    const std::uint32_t colour = (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue;
    const std::uint32_t entry = LoadEntry(&memo[colour]);
    if ((entry & 0xFF000000u) == stamp) {
      p[0] = static_cast<std::uint8_t>(entry >> 16);
      p[1] = static_cast<std::uint8_t>(entry >> 8);
      p[2] = static_cast<std::uint8_t>(entry);
      continue;
    }
    std::uint32_t slot;
    if ((entry & 0xFFFFFF00u) == mine) {
      slot = entry & 0xFFu;
    } else {
      slot = static_cast<std::uint32_t>(colours++);
      block[3 * slot] = red;
      block[3 * slot + 1] = green;
      block[3 * slot + 2] = blue;
      blockColour[slot] = colour;
      StoreEntry(&memo[colour], mine | slot);
    }
    waitingAt[waiting] = i;
    waitingSlot[waiting] = static_cast<std::uint16_t>(slot);
    ++waiting;
    if (colours == kBlockColours || waiting == kWaitingPixels) {
      flush();
    }
  }
  flush();
  return computed;
}

}  // namespace

extern "C" {

int32_t AdjustImage(const PackagerDescriptor* descriptor, uint8_t* rgba, uint32_t count) {
  Engine& engine = TheEngine();
  if (!Prepare(engine, *descriptor)) {
    return -1;
  }
  return AdjustRange(*engine.adjuster, engine.memo.get(), engine.generation << 24, 0, rgba, rgba,
                     count);
}

int32_t StartAdjustImageInBands(const PackagerDescriptor* descriptor, const uint8_t* from,
                                uint8_t* to, uint32_t count, uint32_t bands) {
  Engine& engine = TheEngine();
  FinishBands(engine);
  if (!Prepare(engine, *descriptor)) {
    return -1;
  }
  bands = std::clamp<uint32_t>(bands, 1, kMostBands);
  while (engine.bandAdjusters.size() < bands) {
    std::unique_ptr<ColorAdjuster> adjuster(LoadedAdjuster(*descriptor));
    if (!adjuster) {
      return -1;
    }
    engine.bandAdjusters.push_back(std::move(adjuster));
  }
  std::uint32_t* const memo = engine.memo.get();
  const std::uint32_t stamp = engine.generation << 24;
  // Whole runs of 64 pixels per band, so that no two bands write the same cache line.
  const std::uint32_t share = (count / bands + 63) / 64 * 64;
  engine.bands = bands;
  const auto band = [&engine, memo, stamp, from, to, count, bands, share](std::uint32_t index) {
    const std::uint32_t first = std::min(count, index * share);
    const std::uint32_t last = index + 1 == bands ? count : std::min(count, first + share);
    engine.bandComputed[index] =
        AdjustRange(*engine.bandAdjusters[index], memo, stamp, index + 1,
                    from + 4 * std::size_t{first}, to + 4 * std::size_t{first}, last - first);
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
  json = "[";
  for (const slidepack::tooling::SliderWarning& warning :
       slidepack::tooling::SliderWarnings(*descriptor)) {
    json += json.size() == 1 ? "{\"field\":" : ",{\"field\":";
    AppendQuoted(json, warning.field);
    json += ",\"value\":" + std::to_string(warning.value) + ",\"effect\":";
    AppendQuoted(json, warning.effect);
    json += ",\"message\":";
    AppendQuoted(json, warning.message);
    json += '}';
  }
  json += "]";
  return json.c_str();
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
  engine.adjuster.reset();
  engine.bandAdjusters.clear();
  engine.memo.reset();
  engine.generation = 0;
  engine.cube.clear();
  engine.cube.shrink_to_fit();
  engine.json.clear();
  engine.json.shrink_to_fit();
}

}  // extern "C"
