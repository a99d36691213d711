// SPDX-License-Identifier: MIT
// The colour memo the tool and the playground share: every pixel its colour's adjustment, each
// colour through the adjuster once (however its hash falls), another setting's entries never
// taken, and RGB or RGBA read from one buffer and written to another.
#include "tools/preview/color_memo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "color/color_adjuster.h"

namespace slidepack::tooling {
namespace {

std::unique_ptr<ColorAdjuster> Adjuster() {
  auto adjuster = std::make_unique<ColorAdjuster>();
  adjuster->SetSliders(30, 20, 30, -15, 10, -10, 5);
  return adjuster;
}

// The colours whose hash slot is the same as colour 0's, the first `count` of them: a block
// of these puts every colour on one slot.
std::vector<std::uint32_t> CollidingColours(std::size_t count) {
  std::vector<std::uint32_t> colours;
  for (std::uint32_t key = 0; colours.size() < count; ++key) {
    if (((key * 2654435761u) >> 21 & 2047) == 0) {
      colours.push_back(key);
    }
  }
  return colours;
}

std::vector<std::uint8_t> Pixels(const std::vector<std::uint32_t>& colours, std::size_t count,
                                 std::size_t stride) {
  std::vector<std::uint8_t> pixels(count * stride);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t colour = colours[i % colours.size()];
    std::uint8_t* p = pixels.data() + i * stride;
    p[0] = static_cast<std::uint8_t>(colour >> 16);
    p[1] = static_cast<std::uint8_t>(colour >> 8);
    p[2] = static_cast<std::uint8_t>(colour);
    if (stride == 4) {
      p[3] = static_cast<std::uint8_t>(i * 7);
    }
  }
  return pixels;
}

void ExpectAdjusted(const std::vector<std::uint8_t>& input, const std::vector<std::uint8_t>& output,
                    std::size_t stride) {
  const auto adjuster = Adjuster();
  for (std::size_t i = 0; i < input.size(); i += stride) {
    std::uint8_t r = input[i], g = input[i + 1], b = input[i + 2];
    adjuster->AdjustPixel(r, g, b);
    ASSERT_EQ(output[i], r) << i / stride;
    ASSERT_EQ(output[i + 1], g) << i / stride;
    ASSERT_EQ(output[i + 2], b) << i / stride;
    if (stride == 4) {
      ASSERT_EQ(output[i + 3], input[i + 3]) << "the fourth byte of pixel " << i / stride;
    }
  }
}

TEST(MemoWorker, EachColourOnceEvenWhenTheirHashesFallTogether) {
  struct Case {
    const char* name;
    std::size_t colours;
    std::size_t pixels;
    std::size_t stride;
    bool table;
    bool inPlace;
  };
  const Case cases[] = {
      {"colliding colours, RGB in place, through the table", 300, 5000, 3, true, true},
      {"colliding colours, RGBA into another buffer, no table", 300, 900, 4, false, false},
      {"a block's worth of colliding colours, RGBA in place", MemoWorker::kBlock, 3000, 4, true,
       true},
      {"one colour, into another buffer", 1, 4000, 3, true, false},
  };
  const auto adjuster = Adjuster();
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> input = Pixels(CollidingColours(c.colours), c.pixels, c.stride);
    std::vector<std::uint8_t> output = c.inPlace ? input : std::vector<std::uint8_t>(input.size());
    std::vector<std::uint32_t> table(c.table ? kMemoColors : 0);
    auto worker = std::make_unique<MemoWorker>();
    const std::size_t computed =
        worker->Adjust(*adjuster, c.table ? table.data() : nullptr, MemoStamp(1),
                       c.inPlace ? output.data() : input.data(), output.data(), c.pixels, c.stride);
    // Without a table each block meets its colours anew.
    const std::size_t blocks = (c.pixels + MemoWorker::kBlock - 1) / MemoWorker::kBlock;
    EXPECT_EQ(computed, c.table ? c.colours : c.colours * blocks) << c.name;
    ExpectAdjusted(input, output, c.stride);
    if (HasFatalFailure()) {
      FAIL() << c.name;
    }
  }
}

// A table that served another setting: its entries are not this setting's answers.
TEST(MemoWorker, TakesOnlyItsOwnSettingsEntries) {
  const auto adjuster = Adjuster();
  std::vector<std::uint32_t> table(kMemoColors);
  const std::vector<std::uint8_t> input = Pixels(CollidingColours(50), 2000, 3);
  for (std::size_t i = 0; i < input.size(); i += 3) {
    const std::uint32_t key =
        std::uint32_t{input[i]} << 16 | std::uint32_t{input[i + 1]} << 8 | input[i + 2];
    table[key] = MemoStamp(7) | 0x123456u;  // another setting's answer, and wrong for this one
  }
  auto worker = std::make_unique<MemoWorker>();
  std::vector<std::uint8_t> output = input;
  EXPECT_EQ(
      worker->Adjust(*adjuster, table.data(), MemoStamp(8), output.data(), output.data(), 2000, 3),
      50u);
  ExpectAdjusted(input, output, 3);
  std::vector<std::uint8_t> again = input;
  EXPECT_EQ(
      worker->Adjust(*adjuster, table.data(), MemoStamp(8), again.data(), again.data(), 2000, 3),
      0u)
      << "the setting's own answers come from the table";
  EXPECT_EQ(again, output);
}

}  // namespace
}  // namespace slidepack::tooling
