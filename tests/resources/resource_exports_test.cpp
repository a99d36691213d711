// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "slidepack/slidepack.h"
#include "tests/support/descriptors.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/recording_packager.h"

namespace slidepack::testing {
namespace {

PackagerDescriptor Job(std::int32_t categoryCode, std::int32_t levelCode, std::int32_t deviceType) {
  PackagerDescriptor d = MakeDescriptor(deviceType);
  d.categoryCode = categoryCode;
  d.levelCode = levelCode;
  return d;
}

using Buffer = std::array<std::uint8_t, 16>;

Buffer Untouched() {
  Buffer buffer;
  buffer.fill(0xAB);
  return buffer;
}

TEST(ResourceExports, NullPackagerHasNothingToDownload) {
  EXPECT_EQ(ResMgrDownloadResources(nullptr, nullptr), 0);  // the descriptor is not read
  const PackagerDescriptor d = Job(7, 4, 2);
  EXPECT_EQ(ResMgrDownloadResources(&d, nullptr), 0);
  EXPECT_EQ(ResMgrGetResourcePacketSize(nullptr), 0u);

  Buffer buffer = Untouched();
  EXPECT_EQ(ResMgrGetResourcePacket(buffer.data(), buffer.size(), nullptr), -1);
  EXPECT_EQ(ResMgrGetResourcePacket(buffer.data(), 0, nullptr), -1);
  EXPECT_EQ(ResMgrGetResourcePacket(nullptr, 0, nullptr), -1);
  EXPECT_EQ(buffer, Untouched());
}

// The module's packagers have no resource source: nothing to download, an empty packet, and a
// fill that succeeds for any buffer, null and size 0 included, without touching it.
TEST(ResourceExports, ModulePackagerAnswersZeroForEveryJob) {
  PackagerDescriptor made = MakeDescriptor();
  SlidepackPackager* packager = AllocatePackager(&made);
  ASSERT_NE(packager, nullptr);
  for (const PackagerDescriptor& d :
       {Job(1, 0, 0), Job(7, 4, 2), Job(8, 3, 6), Job(14, 4, -1), Job(11, 2, 0), Job(-1, 9, 3),
        Job(INT32_MAX, INT32_MIN, INT32_MAX)}) {
    EXPECT_EQ(ResMgrDownloadResources(&d, packager), 0) << d.categoryCode;
  }
  PackagerDescriptor wrongSize = Job(5, 1, 1);
  wrongSize.size = 0;  // only AllocatePackager looks at it
  EXPECT_EQ(ResMgrDownloadResources(&wrongSize, packager), 0);

  EXPECT_EQ(ResMgrGetResourcePacketSize(packager), 0u);
  for (std::uint32_t size : {0u, 1u, 16u}) {
    Buffer buffer = Untouched();
    EXPECT_EQ(ResMgrGetResourcePacket(buffer.data(), size, packager), 0) << size;
    EXPECT_EQ(buffer, Untouched()) << size;
  }
  EXPECT_EQ(ResMgrGetResourcePacket(nullptr, 0, packager), 0);
  EXPECT_EQ(ResMgrGetResourcePacket(nullptr, 0xFFFFFFFFu, packager), 0);
  DeallocatePackager(packager);
}

struct HandedKey {
  PackagerDescriptor job;
  bool unclassified;
  std::int32_t resourceClass;
  std::int32_t resourceSubclass;
  std::int32_t resourceLevel;
};

// One packager for the whole table: each call must hand over exactly one freshly made key, so an
// unclassified job after classified ones still shows the construction values (all zero).
TEST(ResMgrDownloadResources, HandsOverOneClassifiedKeyPerCall) {
  const HandedKey table[] = {
      {Job(7, 4, 2), false, 5, 0, 1},   {Job(7, 4, 3), false, 3, 0, 2},
      {Job(8, 0, -1), false, 2, 1, -2}, {Job(14, 1, 6), false, 8, 0, -1},
      {Job(16, 3, 0), false, 3, 1, 1},  {Job(11, 9, 0), true, 0, 0, 0},
      {Job(-1, -1, 2), true, 0, 0, 0},  {Job(17, 4, 1), true, 0, 0, 1},
  };
  RecordingPackager packager;
  int calls = 0;
  for (const HandedKey& row : table) {
    SCOPED_TRACE(row.job.categoryCode);
    const AllocationCounter allocations;
    EXPECT_EQ(ResMgrDownloadResources(&row.job, &packager), 0);
    EXPECT_EQ(allocations.count(), 0);
    ASSERT_EQ(packager.submitted, ++calls);
    const ResourceKey& key = packager.lastKey;
    EXPECT_EQ(key.sourceValue, 1u);  // no resource source
    EXPECT_EQ(key.unclassified, row.unclassified);
    EXPECT_EQ(key.resourceClass, row.resourceClass);
    EXPECT_EQ(key.resourceSubclass, row.resourceSubclass);
    EXPECT_EQ(key.resourceLevel, row.resourceLevel);
    EXPECT_EQ(key.exactTag, 0u);
    EXPECT_FALSE(key.reservedFlag1);
    EXPECT_FALSE(key.reservedFlag2);
    EXPECT_EQ(key.reservedValue, 0u);
  }
}

// The key is an automatic object of the call and the export catches inside it, so unwinding
// destroys the key before the answer; with no allocation in the call nothing can be left behind
// (the sanitizer build checks leaks and stale use as well).
TEST(ResourceExports, ContainAnExceptionFromSubmitKey) {
  for (auto failure :
       {RecordingPackager::Failure::kStdException, RecordingPackager::Failure::kForeignException}) {
    SCOPED_TRACE(static_cast<int>(failure));
    RecordingPackager packager(failure);
    const PackagerDescriptor d = Job(7, 4, 2);
    for (int call = 1; call <= 2; ++call) {
      const AllocationCounter allocations;
      EXPECT_EQ(ResMgrDownloadResources(&d, &packager), 0);
      EXPECT_EQ(allocations.count(), 0);
      EXPECT_EQ(packager.submitted, call);  // the throw came after the key was handed over
      EXPECT_EQ(packager.lastKey.resourceClass, 5);
    }
    // Size and fill are not virtual and cannot fail; they answer as before for this packager.
    EXPECT_EQ(ResMgrGetResourcePacketSize(&packager), 0u);
    Buffer buffer = Untouched();
    EXPECT_EQ(ResMgrGetResourcePacket(buffer.data(), buffer.size(), &packager), 0);
    EXPECT_EQ(buffer, Untouched());
  }
}

}  // namespace
}  // namespace slidepack::testing
