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

struct VersionCase {
  IccVersion version;
  cmsUInt32Number encoded;  // the header's version field
  cmsTagTypeSignature descriptionType;
  cmsTagTypeSignature tableType;
};

constexpr VersionCase kVersions[] = {
    {IccVersion::kV2, 0x02400000u, cmsSigTextDescriptionType, cmsSigLut16Type},
    {IccVersion::kV4, 0x04300000u, cmsSigMultiLocalizedUnicodeType, cmsSigLutAtoBType},
};

std::uint32_t BigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The type a tag is stored as, read from the tag table itself.
cmsTagTypeSignature StoredType(const std::vector<std::uint8_t>& icc, std::uint32_t signature) {
  const std::uint32_t count = BigEndian32(icc, 128);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 132 + 12 * static_cast<std::size_t>(i);
    if (BigEndian32(icc, entry) == signature) {
      return static_cast<cmsTagTypeSignature>(BigEndian32(icc, BigEndian32(icc, entry + 4)));
    }
  }
  return static_cast<cmsTagTypeSignature>(0);
}

TEST(IccDeviceLink, LittleCmsSeesAnRgbToRgbLinkOfEachVersionWithTheDescription) {
  const std::vector<std::uint8_t> packet = GridPacket({.tone = 20, .saturation = -15});
  for (const VersionCase& c : kVersions) {
    const std::vector<std::uint8_t> icc = DeviceLinkFromGridPacket(
        packet.data(), packet.size(), "slidepack sliders: tone +20", c.version);
    cmsHPROFILE link = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(cmsGetDeviceClass(link), cmsSigLinkClass);
    EXPECT_EQ(cmsGetColorSpace(link), cmsSigRgbData);
    EXPECT_EQ(cmsGetPCS(link), cmsSigRgbData);
    EXPECT_EQ(cmsGetEncodedICCversion(link), c.encoded);
    EXPECT_EQ(StoredType(icc, cmsSigProfileDescriptionTag), c.descriptionType);
    EXPECT_EQ(StoredType(icc, cmsSigAToB0Tag), c.tableType);
    char text[200] = "";
    cmsGetProfileInfoASCII(link, cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_STREQ(text, "slidepack sliders: tone +20");
    EXPECT_TRUE(cmsIsTag(link, cmsSigProfileSequenceDescTag));
    EXPECT_TRUE(cmsIsTag(link, cmsSigCopyrightTag));
    cmsCloseProfile(link);
  }
}

void KeepError(cmsContext context, cmsUInt32Number, const char* text) {
  static_cast<std::vector<std::string>*>(cmsGetContextUserData(context))->push_back(text);
}

std::string Ascii(const cmsMLU* text) {
  char out[200] = "";
  cmsMLUgetASCII(text, "en", "US", out, sizeof out);
  return out;
}

// Each tag the link holds, whatever it is, reads back without a complaint; the profile sequence
// names the printer's RGB before and after the setting as its two models.
TEST(IccDeviceLink, LittleCmsReadsEveryTagOfEachVersionBack) {
  const std::vector<std::uint8_t> packet = GridPacket({.tone = 20, .saturation = 15});
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(c.version == IccVersion::kV2 ? "v2" : "v4");
    std::vector<std::string> errors;
    cmsContext context = cmsCreateContext(nullptr, &errors);
    ASSERT_NE(context, nullptr);
    cmsSetLogErrorHandlerTHR(context, KeepError);
    const std::vector<std::uint8_t> icc = DeviceLinkFromGridPacket(
        packet.data(), packet.size(), "slidepack sliders: tone +20", c.version);
    cmsHPROFILE link =
        cmsOpenProfileFromMemTHR(context, icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    ASSERT_NE(link, nullptr);
    const cmsInt32Number count = cmsGetTagCount(link);
    EXPECT_EQ(count, 4);
    for (cmsInt32Number i = 0; i < count; ++i) {
      const cmsTagSignature tag = cmsGetTagSignature(link, static_cast<cmsUInt32Number>(i));
      EXPECT_NE(cmsReadTag(link, tag), nullptr) << "tag " << std::hex << tag;
    }
    const auto* sequence =
        static_cast<const cmsSEQ*>(cmsReadTag(link, cmsSigProfileSequenceDescTag));
    ASSERT_NE(sequence, nullptr);
    ASSERT_EQ(sequence->n, 2u);
    EXPECT_EQ(Ascii(sequence->seq[0].Manufacturer), "");
    EXPECT_EQ(Ascii(sequence->seq[0].Model), "printer RGB");
    EXPECT_EQ(Ascii(sequence->seq[1].Model), "printer RGB after the slider setting");
    EXPECT_EQ(StoredType(icc, cmsSigProfileSequenceDescTag), cmsSigProfileSequenceDescType);
    EXPECT_EQ(errors, std::vector<std::string>{});
    cmsCloseProfile(link);
    cmsDeleteContext(context);
  }
}

// Every lattice colour, 255 i / 16 truncated on each axis, as 8-bit levels and as floats.
TEST(IccDeviceLink, EveryLatticeColourGivesItsNodeInEachVersion) {
  const std::vector<std::uint8_t> packet =
      GridPacket({.whitePoint = 15, .tone = -10, .saturation = 30, .black = 5, .cyan = 20});
  std::vector<std::uint8_t> levels;
  std::vector<cmsUInt16Number> words;
  std::vector<float> floats;
  for (int r = 0; r < 17; ++r) {
    for (int g = 0; g < 17; ++g) {
      for (int b = 0; b < 17; ++b) {
        for (const int i : {r, g, b}) {
          levels.push_back(static_cast<std::uint8_t>(255 * i / 16));
          words.push_back(static_cast<cmsUInt16Number>(255 * i / 16 * 257));
          floats.push_back(static_cast<float>(255 * i / 16) / 255.0f);
        }
      }
    }
  }
  for (const VersionCase& c : kVersions) {
    const std::vector<std::uint8_t> icc =
        DeviceLinkFromGridPacket(packet.data(), packet.size(), "x", c.version);
    cmsHPROFILE link = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    ASSERT_NE(link, nullptr);
    // In floats, and in 8 and 16 bits evaluated as the profile says: Little CMS's default
    // optimisations resample any table onto a grid of their own, which no profile controls.
    cmsHTRANSFORM bytes = cmsCreateTransform(link, TYPE_RGB_8, nullptr, TYPE_RGB_8,
                                             INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM sixteen = cmsCreateTransform(link, TYPE_RGB_16, nullptr, TYPE_RGB_16,
                                               INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM reals =
        cmsCreateTransform(link, TYPE_RGB_FLT, nullptr, TYPE_RGB_FLT, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(bytes, nullptr);
    ASSERT_NE(sixteen, nullptr);
    ASSERT_NE(reals, nullptr);
    std::vector<std::uint8_t> outBytes(levels.size());
    std::vector<cmsUInt16Number> outWords(words.size());
    std::vector<float> outReals(floats.size());
    cmsDoTransform(bytes, levels.data(), outBytes.data(), 4913);
    cmsDoTransform(sixteen, words.data(), outWords.data(), 4913);
    cmsDoTransform(reals, floats.data(), outReals.data(), 4913);
    for (std::size_t n = 0; n < 4913; ++n) {
      for (std::size_t ch = 0; ch < 3; ++ch) {
        const int node = packet[4 * n + 1 + ch];
        ASSERT_EQ(outBytes[3 * n + ch], node) << "v" << (c.version == IccVersion::kV2 ? 2 : 4)
                                              << " 8-bit, node " << n << " channel " << ch;
        // A 16-bit result within half a level of the node: n x 257 to the nearest 8-bit level.
        ASSERT_EQ((outWords[3 * n + ch] + 128) / 257, node)
            << "v" << (c.version == IccVersion::kV2 ? 2 : 4) << " 16-bit, node " << n;
        // Little CMS evaluates a 16-bit table in 16-bit steps: a few of them, 1/257 level each.
        ASSERT_NEAR(outReals[3 * n + ch] * 255.0, node, 0.02)
            << "v" << (c.version == IccVersion::kV2 ? 2 : 4) << " float, node " << n;
      }
    }
    cmsDeleteTransform(bytes);
    cmsDeleteTransform(sixteen);
    cmsDeleteTransform(reals);
    cmsCloseProfile(link);
  }
}

// The same sliders and date give the same bytes; the date is in the header, and the profile ID
// is the MD5 of the profile with flags, intent and ID zeroed, so Little CMS computes the same.
TEST(IccDeviceLink, SameBytesEveryRunWithTheDateGivenAndTheProfileId) {
  const std::vector<std::uint8_t> packet = GridPacket({.tone = 20});
  for (const VersionCase& c : kVersions) {
    const std::vector<std::uint8_t> first =
        DeviceLinkFromGridPacket(packet.data(), packet.size(), "x", c.version, 1700000000);
    const std::vector<std::uint8_t> second =
        DeviceLinkFromGridPacket(packet.data(), packet.size(), "x", c.version, 1700000000);
    EXPECT_EQ(first, second);
    // 2023-11-14 22:13:20 UTC
    const std::vector<std::uint8_t> date(first.begin() + 24, first.begin() + 36);
    EXPECT_EQ(date, (std::vector<std::uint8_t>{0x07, 0xE7, 0, 11, 0, 14, 0, 22, 0, 13, 0, 20}));
    cmsHPROFILE link =
        cmsOpenProfileFromMem(first.data(), static_cast<cmsUInt32Number>(first.size()));
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(cmsMD5computeID(link));
    cmsUInt8Number id[16];
    cmsGetHeaderProfileID(link, id);
    EXPECT_EQ(std::vector<std::uint8_t>(id, id + 16),
              std::vector<std::uint8_t>(first.begin() + 84, first.begin() + 100));
    cmsCloseProfile(link);
    const std::vector<std::uint8_t> fixed =
        DeviceLinkFromGridPacket(packet.data(), packet.size(), "x", c.version);
    EXPECT_EQ(std::vector<std::uint8_t>(fixed.begin() + 24, fixed.begin() + 30),
              (std::vector<std::uint8_t>{0x07, 0xD0, 0, 1, 0, 1}));  // 2000-01-01
  }
}

TEST(IccDeviceLink, NeedsTheGridForm) {
  const std::vector<std::uint8_t> interleaved(SLIDEPACK_INTERLEAVED_PACKET_SIZE);
  EXPECT_THROW(DeviceLinkFromGridPacket(interleaved.data(), interleaved.size(), "x"), ToolError);
}

}  // namespace
}  // namespace slidepack::tooling
