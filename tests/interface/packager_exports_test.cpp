// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "slidepack/slidepack.h"
#include "tests/support/descriptors.h"
#include "tests/support/module_loader.h"

namespace slidepack::testing {
namespace {

// One row of the table: the values put in the caller's record before AllocatePackager, and the
// values expected there afterwards. Equal in and out values mean the field must be left alone.
struct Correction {
  std::int32_t rangeModeIn;
  std::int32_t rangeModeOut;
  std::int32_t auxIndexIn;
  std::int32_t auxIndexOut;
};

class AllocatePackagerCorrects : public ::testing::TestWithParam<Correction> {};

TEST_P(AllocatePackagerCorrects, OutOfRangeFieldsInTheCallersRecord) {
  const Correction c = GetParam();
  PackagerDescriptor d = MakeDescriptor(3, c.rangeModeIn);
  d.auxIndex = c.auxIndexIn;
  // The corrections are written back through the pointer, so each case needs a fresh record.
  SlidepackPackager* packager = AllocatePackager(&d);
  ASSERT_NE(packager, nullptr);
  EXPECT_EQ(d.rangeMode, c.rangeModeOut);
  EXPECT_EQ(d.auxIndex, c.auxIndexOut);
  EXPECT_EQ(d.deviceType, 3);  // nothing else is touched
  DeallocatePackager(packager);
}

// Each limit is tested from both sides: range mode 4 stays and 5 becomes 0, auxiliary index 31
// stays and 32 becomes 0. Only the upper end is corrected; negative values, down to INT32_MIN,
// must come back as they were.
INSTANTIATE_TEST_SUITE_P(Table, AllocatePackagerCorrects,
                         ::testing::Values(Correction{4, 4, 31, 31}, Correction{5, 0, 32, 0},
                                           Correction{100, 0, -7, -7}, Correction{-1, -1, 0, 0},
                                           Correction{1, 1, INT32_MAX, 0},
                                           Correction{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}));

// Range mode 100 and auxiliary index 99 would both become 0 in a record of the right size, so an
// unchanged record shows that a wrong size is refused before any correction. 35 and 37 catch a
// check that only sets a minimum or a maximum.
TEST(AllocatePackager, WrongSizeGivesNullAndChangesNothing) {
  for (std::uint32_t size : {0u, 35u, 37u, 0xFFFFFFFFu}) {
    PackagerDescriptor d = MakeDescriptor(0, 100);
    d.size = size;
    d.auxIndex = 99;
    const PackagerDescriptor before = d;
    EXPECT_EQ(AllocatePackager(&d), nullptr) << size;
    EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0) << size;
  }
}

// Both packagers are alive when compared; if the first were released earlier, the allocator could
// hand out its address again.
TEST(AllocatePackager, EachCallGivesItsOwnPackager) {
  PackagerDescriptor d = MakeDescriptor();
  SlidepackPackager* first = AllocatePackager(&d);
  SlidepackPackager* second = AllocatePackager(&d);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  DeallocatePackager(first);
  DeallocatePackager(second);
  DeallocatePackager(nullptr);  // ignored
}

// Drivers reach the entry through GetProcAddress with the type the loader gives it.
static_assert(std::is_same_v<decltype(&::DllMain), decltype(ModuleExports::DllMain)>,
              "the module entry's pointer type is the one drivers use");

// 0 to 3 are the Windows loader's process and thread notifications; 99 is none of them.
TEST(DllMain, SucceedsForEveryNotification) {
  for (std::uint32_t reason : {0u, 1u, 2u, 3u, 99u}) {
    EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1) << reason;
  }
}

TEST(MediaSignatures, NeverNeedADownloadAndAreOneByte) {
  for (std::uint32_t ignored : {0u, 1u, 0xDEADBEEFu}) {
    EXPECT_EQ(ResMgrDownloadMediaSignatures(ignored), 0);
  }
  EXPECT_EQ(ResMgrGetMediaSignaturesPacketSize(), 1u);
  // Asked twice, since the answer must not change between calls.
  EXPECT_EQ(ResMgrGetMediaSignaturesPacketSize(), 1u);
}

TEST(MediaSignatures, FillWritesOnlyTheFirstByte) {
  for (std::uint32_t ignored : {0u, 7u, 0xFFFFFFFFu}) {
    std::array<std::uint8_t, 8> buffer;
    buffer.fill(0xAB);
    // The pointer is valid here, so the -1 comes from the zero size alone.
    EXPECT_EQ(ResMgrGetMediaSignaturesPacket(ignored, buffer.data(), 0), -1);
    EXPECT_EQ(buffer,
              (std::array<std::uint8_t, 8>{0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}));

    EXPECT_EQ(ResMgrGetMediaSignaturesPacket(ignored, buffer.data(), 1), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 0xAB);

    // Restores the first byte, which the previous fill set to 0; otherwise a call that wrote
    // nothing would pass.
    buffer.fill(0xAB);
    EXPECT_EQ(ResMgrGetMediaSignaturesPacket(ignored, buffer.data(), 8), 0);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 8>{0, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB}));
  }
}

}  // namespace
}  // namespace slidepack::testing
