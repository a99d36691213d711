// SPDX-License-Identifier: MIT
// Drives the built module the way a driver does: loaded at run time, exports found by name.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/descriptors.h"
#include "tests/support/module_loader.h"

#ifndef SLIDEPACK_MODULE_PATH
#error "SLIDEPACK_MODULE_PATH must name the built module"
#endif

namespace slidepack::testing {
namespace {

// Shares one loaded module across the suite: it is created before the first test and deleted after
// the last, and SetUp checks it before each test. The tests reach the exports through api() and
// follow the order a caller uses: allocate or download, ask for the size, then fetch into a
// buffer. Bytes preset to 0xEE show which memory a call left alone.
class LoadedModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = new LoadedModule(SLIDEPACK_MODULE_PATH); }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  // A fatal failure here makes GoogleTest skip the test body, so api() is not used on a module
  // that failed to load.
  void SetUp() override { ASSERT_TRUE(module_->ok()) << module_->error(); }
  const ModuleExports& api() const { return module_->exports(); }

  static LoadedModule* module_;
};

LoadedModule* LoadedModuleTest::module_ = nullptr;

TEST_F(LoadedModuleTest, EntryPointAnswersEveryNotification) {
  for (std::uint32_t reason : {0u, 1u, 2u, 3u}) {
    EXPECT_EQ(api().DllMain(nullptr, reason, nullptr), 1);
  }
}

TEST_F(LoadedModuleTest, SliderProtocolEndToEnd) {
  PackagerDescriptor d = MakeDescriptor(7, 9, {.tone = 50});
  // Both 9 and 40 lie above the accepted ranges, so allocation must write 0 over them in this
  // record.
  d.auxIndex = 40;
  SlidepackPackager* packager = api().AllocatePackager(&d);
  ASSERT_NE(packager, nullptr);
  EXPECT_EQ(d.rangeMode, 0);
  EXPECT_EQ(d.auxIndex, 0);

  EXPECT_EQ(api().ResMgrDownloadSliders(&d), 1);
  const std::uint32_t size = api().ResMgrGetSliderPacketSize(&d);
  ASSERT_EQ(size, 19652u);
  // Eight guard bytes follow the packet, so a write past its end shows at buffer[size].
  std::vector<std::uint8_t> buffer(size + 8, 0xEE);
  // One byte too few is refused with -1, and the first byte stays as it was.
  EXPECT_EQ(api().ResMgrGetSliderPacket(&d, buffer.data(), size - 1), -1);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(api().ResMgrGetSliderPacket(&d, buffer.data(), size + 8), 0);
  // Grey (127, 127, 127) at byte 9824 under tone +50.
  EXPECT_EQ(buffer[9824], 0);
  // All three channels rise alike from 127 to 191, so the grey stays neutral.
  EXPECT_EQ(buffer[9825], 191);
  EXPECT_EQ(buffer[9826], 191);
  EXPECT_EQ(buffer[9827], 191);
  EXPECT_EQ(buffer[size], 0xEE);
  api().DeallocatePackager(packager);
}

TEST_F(LoadedModuleTest, ResourceProtocolWithAndWithoutPackager) {
  PackagerDescriptor d = MakeDescriptor(2);
  d.categoryCode = 7;
  d.levelCode = 4;
  SlidepackPackager* packager = api().AllocatePackager(&d);
  ASSERT_NE(packager, nullptr);
  EXPECT_EQ(api().ResMgrDownloadResources(&d, packager), 0);
  EXPECT_EQ(api().ResMgrGetResourcePacketSize(packager), 0u);
  // The packet is empty, so a null buffer with capacity 0 is enough.
  EXPECT_EQ(api().ResMgrGetResourcePacket(nullptr, 0, packager), 0);
  EXPECT_EQ(api().ResMgrDownloadResources(nullptr, nullptr), 0);
  EXPECT_EQ(api().ResMgrGetResourcePacketSize(nullptr), 0u);
  std::uint8_t byte = 0xEE;
  // Without a packager the download and size calls still return 0, but fetching fails with -1 and
  // writes nothing.
  EXPECT_EQ(api().ResMgrGetResourcePacket(&byte, 1, nullptr), -1);
  EXPECT_EQ(byte, 0xEE);
  api().DeallocatePackager(packager);
  api().DeallocatePackager(nullptr);
}

TEST_F(LoadedModuleTest, MediaSignatureProtocol) {
  EXPECT_EQ(api().ResMgrDownloadMediaSignatures(0), 0);
  EXPECT_EQ(api().ResMgrGetMediaSignaturesPacketSize(), 1u);
  std::uint8_t buffer[2] = {0xEE, 0xEE};
  EXPECT_EQ(api().ResMgrGetMediaSignaturesPacket(0, buffer, 0), -1);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(api().ResMgrGetMediaSignaturesPacket(0, buffer, 2), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], 0xEE);
}

TEST_F(LoadedModuleTest, AllocateRejectsWrongSize) {
  PackagerDescriptor d = MakeDescriptor(0, 7);
  // The size is checked before any correction: rangeMode 7, which a successful call would reset to
  // 0, is still 7.
  d.size = 35;
  EXPECT_EQ(api().AllocatePackager(&d), nullptr);
  EXPECT_EQ(d.rangeMode, 7);
}

}  // namespace
}  // namespace slidepack::testing
