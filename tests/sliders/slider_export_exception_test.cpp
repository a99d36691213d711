// SPDX-License-Identifier: MIT
// An exception raised inside the adjuster, through the real ResMgrGetSliderPacket as a driver
// calls it. The program is linked with --wrap on MakeColorAdjuster, so the export's own call of
// the factory comes here and can be handed an adjuster that throws at a chosen node; nothing in
// the module is changed for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "color/color_adjuster.h"
#include "slidepack/slidepack.h"
#include "tests/support/descriptors.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/throwing_adjuster.h"

namespace {

bool throwingAdjusters = false;
std::int32_t factoryRangeMode = -100;

}  // namespace

// The mangled name of slidepack::MakeColorAdjuster(std::int32_t); the link fails if it changes.
extern "C" slidepack::ColorAdjuster* __real__ZN9slidepack17MakeColorAdjusterEi(std::int32_t);
extern "C" slidepack::ColorAdjuster* __wrap__ZN9slidepack17MakeColorAdjusterEi(
    std::int32_t rangeMode) {
  if (!throwingAdjusters) {
    return __real__ZN9slidepack17MakeColorAdjusterEi(rangeMode);
  }
  factoryRangeMode = rangeMode;
  return slidepack::testing::ThrowingAdjuster::Make(rangeMode);
}

namespace slidepack::testing {
namespace {

constexpr std::uint8_t kUnwritten = 0xEE;
constexpr std::uint32_t kSlack = 8;  // bytes beyond the packet, which no fill may touch

struct ThrowCase {
  std::int32_t device;
  int throwAtNode;  // 0: the adjuster never throws
  ThrowingAdjuster::Throws throws;
};

class AdjusterThrowsInsideTheExport : public ::testing::TestWithParam<ThrowCase> {
 protected:
  void TearDown() override { throwingAdjusters = false; }
};

TEST_P(AdjusterThrowsInsideTheExport, FillAnswersMinusOneKeepsTheNodesBeforeAndFreesTheAdjuster) {
  const ThrowCase c = GetParam();
  const PackagerDescriptor d = MakeDescriptor(c.device, 3, {13, -7, 25, 5, -3, 9, -11});
  const std::uint32_t size = ResMgrGetSliderPacketSize(&d);
  std::vector<std::uint8_t> reference(size + kSlack, kUnwritten);
  ASSERT_EQ(ResMgrGetSliderPacket(&d, reference.data(), size + kSlack), 0);

  ThrowingAdjuster::Reset(c.throwAtNode, c.throws);
  throwingAdjusters = true;
  std::vector<std::uint8_t> buffer(size + kSlack, kUnwritten);
  const AllocationCounter counter;
  const std::int32_t result = ResMgrGetSliderPacket(&d, buffer.data(), size + kSlack);
  throwingAdjusters = false;
  EXPECT_EQ(counter.live(), 0) << "blocks left allocated";

  EXPECT_EQ(ThrowingAdjuster::made, 1);
  EXPECT_EQ(ThrowingAdjuster::destroyed, 1);
  EXPECT_EQ(factoryRangeMode, 3);
  if (c.throwAtNode == 0) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(buffer, reference);
    return;
  }
  EXPECT_EQ(result, -1);
  // The nodes before the failing one are written as in the whole packet; nothing after.
  const std::size_t written = 4 * static_cast<std::size_t>(c.throwAtNode - 1);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], i < written ? reference[i] : kUnwritten) << "byte " << i;
  }
}

using Throws = ThrowingAdjuster::Throws;
INSTANTIATE_TEST_SUITE_P(
    Table, AdjusterThrowsInsideTheExport,
    ::testing::Values(ThrowCase{0, 0, Throws::kRuntimeError},  // the wrapped factory's control
                      ThrowCase{0, 1, Throws::kRuntimeError}, ThrowCase{0, 2, Throws::kBadAlloc},
                      ThrowCase{0, 729, Throws::kInt},           // last node of the first lattice
                      ThrowCase{0, 730, Throws::kRuntimeError},  // first of the second
                      ThrowCase{0, 1241, Throws::kBadAlloc},     // the last node
                      ThrowCase{7, 0, Throws::kRuntimeError}, ThrowCase{7, 1, Throws::kInt},
                      ThrowCase{7, 2457, Throws::kRuntimeError}, ThrowCase{7, 4913, Throws::kInt}));

}  // namespace
}  // namespace slidepack::testing
