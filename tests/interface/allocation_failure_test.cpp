// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include "slidepack/slidepack.h"
#include "tests/support/descriptors.h"
#include "tests/support/failing_allocator.h"

namespace slidepack::testing {
namespace {

TEST(AllocationFailure, AllocatePackagerGivesNull) {
  PackagerDescriptor d = MakeDescriptor();
  FailingAllocations failing(0);
  EXPECT_EQ(AllocatePackager(&d), nullptr);
  EXPECT_EQ(failing.attempts(), 1);
}

TEST(AllocationFailure, SliderFillGivesMinusOneAndWritesNothing) {
  for (std::int32_t rangeMode : {0, 1}) {
    const PackagerDescriptor d = MakeDescriptor(7, rangeMode, {.tone = 10});
    std::vector<std::uint8_t> buffer(SLIDEPACK_GRID_PACKET_SIZE, 0xCD);
    {
      FailingAllocations failing(0);
      EXPECT_EQ(ResMgrGetSliderPacket(&d, buffer.data(), static_cast<std::uint32_t>(buffer.size())),
                -1);
      EXPECT_EQ(failing.attempts(), 1);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.size(), 0xCD), buffer);
  }
}

TEST(AllocationFailure, SliderFillAllocatesOnlyItsAdjuster) {
  const PackagerDescriptor d = MakeDescriptor(0, 0, {.tone = 10, .black = 5});
  std::vector<std::uint8_t> buffer(SLIDEPACK_INTERLEAVED_PACKET_SIZE);
  AllocationCounter counter;
  EXPECT_EQ(ResMgrGetSliderPacket(&d, buffer.data(), static_cast<std::uint32_t>(buffer.size())), 0);
  EXPECT_EQ(counter.count(), 1);
}

}  // namespace
}  // namespace slidepack::testing
