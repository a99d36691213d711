// SPDX-License-Identifier: MIT
#include "playground_engine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "color/adjustment_curve.h"
#include "color/color_adjuster.h"
#include "color/white_point_table.h"
#include "sliders/slider_lut.h"
#include "tools/luts/cube_format.h"
#include "tools/packets/job_description.h"

namespace {

using slidepack::ColorAdjuster;

// What decides the adjuster's answers: the variant and the seven sliders. The device type only
// decides the packet's lattice, never a colour.
struct AdjusterKey {
  bool rangeLimited = false;
  std::int8_t sliders[7] = {};

  static AdjusterKey Of(const PackagerDescriptor& d) {
    return {d.rangeMode == 1,
            {d.whitePointSlider, d.toneSlider, d.saturationSlider, d.blackSlider, d.cyanSlider,
             d.magentaSlider, d.yellowSlider}};
  }
  bool operator==(const AdjusterKey&) const = default;
};

// One entry per 24-bit colour: the generation that computed it in the top byte, the adjusted
// colour below. A new setting only moves to the next generation; the table is cleared when the
// 254 generations are used up. The top byte 255 marks a colour waiting in the block being
// gathered (its slot below), and never outlives one call of AdjustImage.
constexpr std::uint32_t kColours = 1u << 24;
constexpr std::uint32_t kLastGeneration = 254;
constexpr std::uint32_t kWaiting = 0xFF000000u;

// New colours go through the adjuster's batch path this many at a time, and this many pixels may
// wait for them; both live on the stack.
constexpr std::size_t kBlockColours = 256;
constexpr std::size_t kWaitingPixels = 2048;

struct Engine {
  std::unique_ptr<ColorAdjuster> adjuster;
  AdjusterKey key;
  std::unique_ptr<std::uint32_t[]> memo;
  std::uint32_t generation = 0;
  std::string cube;
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

// Makes and loads the adjuster exactly as the slider fill does, once per setting.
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
  engine.adjuster.reset(slidepack::MakeColorAdjuster(d.rangeMode));
  if (!engine.adjuster) {
    return false;
  }
  // The fill ignores the answer, and so does the preview: a rejected slider disables the adjuster.
  engine.adjuster->SetSliders(d.saturationSlider, d.toneSlider, d.whitePointSlider, d.blackSlider,
                              d.cyanSlider, d.magentaSlider, d.yellowSlider);
  engine.key = key;
  if (engine.generation == kLastGeneration) {
    std::fill_n(engine.memo.get(), kColours, 0u);
    engine.generation = 0;
  }
  ++engine.generation;
  return true;
}

}  // namespace

extern "C" {

int32_t AdjustImage(const PackagerDescriptor* descriptor, uint8_t* rgba, uint32_t count) {
  Engine& engine = TheEngine();
  if (!Prepare(engine, *descriptor)) {
    return -1;
  }
  ColorAdjuster& adjuster = *engine.adjuster;
  std::uint32_t* const memo = engine.memo.get();
  const std::uint32_t stamp = engine.generation << 24;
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
      memo[blockColour[i]] = stamp | (std::uint32_t{block[3 * i]} << 16) |
                             (std::uint32_t{block[3 * i + 1]} << 8) | block[3 * i + 2];
    }
    for (std::size_t i = 0; i < waiting; ++i) {
      std::uint8_t* p = rgba + 4 * static_cast<std::size_t>(waitingAt[i]);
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
    std::uint8_t* p = rgba + 4 * static_cast<std::size_t>(i);
    const std::uint32_t colour = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    const std::uint32_t entry = memo[colour];
    const std::uint32_t generation = entry & 0xFF000000u;
    if (generation == stamp) {
      p[0] = static_cast<std::uint8_t>(entry >> 16);
      p[1] = static_cast<std::uint8_t>(entry >> 8);
      p[2] = static_cast<std::uint8_t>(entry);
      continue;
    }
    std::uint32_t slot;
    if (generation == kWaiting) {
      slot = entry & 0xFFFFu;
    } else {
      slot = static_cast<std::uint32_t>(colours++);
      block[3 * slot] = p[0];
      block[3 * slot + 1] = p[1];
      block[3 * slot + 2] = p[2];
      blockColour[slot] = colour;
      memo[colour] = kWaiting | slot;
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

uint32_t RejectedSliders(const PackagerDescriptor* descriptor) {
  const PackagerDescriptor& d = *descriptor;
  const std::int8_t sliders[7] = {d.whitePointSlider, d.toneSlider, d.saturationSlider,
                                  d.blackSlider,      d.cyanSlider, d.magentaSlider,
                                  d.yellowSlider};
  std::uint32_t rejected = 0;
  slidepack::AdjustmentCurve scratch{};
  // From the tone on (the white point is never rejected), the module's own test: a slider whose
  // curve cannot be built is rejected.
  for (std::uint32_t i = 1; i < 7; ++i) {
    if (!slidepack::BuildCurve(sliders[i], &scratch)) {
      rejected |= 1u << i;
    }
  }
  return rejected;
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
  engine.adjuster.reset();
  engine.memo.reset();
  engine.generation = 0;
  engine.cube.clear();
  engine.cube.shrink_to_fit();
}

}  // extern "C"
