// SPDX-License-Identifier: MIT
// The device link as Little CMS reads it: class, colour spaces, description, and the lattice
// points giving back the packet's nodes.
#include "tools/luts/icc_device_link.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "support/descriptors.h"
#include "tools/files/tool_error.h"

namespace slidepack::tooling {
namespace {

std::vector<std::uint8_t> GridPacket(const testing::Sliders& sliders) {
  const PackagerDescriptor job = testing::MakeDescriptor(7, 0, sliders);
  std::vector<std::uint8_t> packet(SLIDEPACK_GRID_PACKET_SIZE);
  EXPECT_EQ(ResMgrGetSliderPacket(&job, packet.data(), SLIDEPACK_GRID_PACKET_SIZE), 0);
  return packet;
}

TEST(IccDeviceLink, LittleCmsSeesAnRgbToRgbLinkWithTheDescription) {
  const std::vector<std::uint8_t> packet = GridPacket({.tone = 20, .saturation = -15});
  const std::vector<std::uint8_t> icc =
      DeviceLinkFromGridPacket(packet.data(), packet.size(), "slidepack sliders: tone +20");
  cmsHPROFILE link = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(cmsGetDeviceClass(link), cmsSigLinkClass);
  EXPECT_EQ(cmsGetColorSpace(link), cmsSigRgbData);
  EXPECT_EQ(cmsGetPCS(link), cmsSigRgbData);
  EXPECT_GE(cmsGetEncodedICCversion(link), 0x04300000u);
  char text[200] = "";
  cmsGetProfileInfoASCII(link, cmsInfoDescription, "en", "US", text, sizeof text);
  EXPECT_STREQ(text, "slidepack sliders: tone +20");
  EXPECT_TRUE(cmsIsTag(link, cmsSigProfileSequenceDescTag));
  EXPECT_TRUE(cmsIsTag(link, cmsSigCopyrightTag));
  cmsCloseProfile(link);
}

TEST(IccDeviceLink, LatticePointsGiveThePacketsNodes) {
  const std::vector<std::uint8_t> packet =
      GridPacket({.whitePoint = 15, .tone = -10, .saturation = 30, .black = 5, .cyan = 20});
  const std::vector<std::uint8_t> icc = DeviceLinkFromGridPacket(packet.data(), packet.size(), "x");
  cmsHPROFILE link = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  ASSERT_NE(link, nullptr);
  cmsHTRANSFORM transform =
      cmsCreateTransform(link, TYPE_RGB_FLT, nullptr, TYPE_RGB_FLT, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(transform, nullptr);
  std::vector<float> in;
  for (int r = 0; r < 17; ++r) {
    for (int g = 0; g < 17; ++g) {
      for (int b = 0; b < 17; ++b) {
        in.insert(in.end(), {static_cast<float>(r) / 16.0f, static_cast<float>(g) / 16.0f,
                             static_cast<float>(b) / 16.0f});  // exactly on the grid
      }
    }
  }
  std::vector<float> out(in.size());
  cmsDoTransform(transform, in.data(), out.data(), 4913);
  for (std::size_t n = 0; n < 4913; ++n) {
    for (std::size_t c = 0; c < 3; ++c) {
      // Little CMS evaluates a 16-bit table in 16-bit steps: a few of them, 1/257 level each.
      ASSERT_NEAR(out[3 * n + c] * 255.0, packet[4 * n + 1 + c], 0.02) << "node " << n;
    }
  }
  cmsDeleteTransform(transform);
  cmsCloseProfile(link);
}

TEST(IccDeviceLink, NeedsTheGridForm) {
  const std::vector<std::uint8_t> interleaved(SLIDEPACK_INTERLEAVED_PACKET_SIZE);
  EXPECT_THROW(DeviceLinkFromGridPacket(interleaved.data(), interleaved.size(), "x"), ToolError);
}

}  // namespace
}  // namespace slidepack::tooling
