// SPDX-License-Identifier: MIT
#include "icc_device_link.h"

#include <lcms2.h>
#include <nettle/md5.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <initializer_list>
#include <new>

#include "tools/files/tool_error.h"
#include "tools/images/little_cms.h"
#include "tools/packets/grid_placement.h"

namespace slidepack::tooling {
namespace {

constexpr int kPoints = 17;
constexpr std::size_t kGridPacketSize = 4 * kPoints * kPoints * kPoints;

void RememberError(cmsContext context, cmsUInt32Number, const char* text) {
  auto* message = static_cast<std::string*>(cmsGetContextUserData(context));
  if (message->empty()) {
    *message = text;
  }
}

cmsMLU* Text(cmsContext context, const std::string& text) {
  cmsMLU* mlu = cmsMLUalloc(context, 1);
  if (mlu != nullptr && !cmsMLUsetASCII(mlu, "en", "US", text.c_str())) {
    cmsMLUfree(mlu);
    return nullptr;
  }
  return mlu;
}

// Owns what Little CMS hands out, so that every way out releases it.
struct LinkParts {
  cmsContext context = nullptr;
  cmsHPROFILE profile = nullptr;
  cmsPipeline* pipeline = nullptr;
  cmsToneCurve* identity = nullptr;
  cmsToneCurve* placement = nullptr;
  cmsMLU* description = nullptr;
  cmsMLU* copyright = nullptr;
  cmsSEQ* sequence = nullptr;
  ~LinkParts() {
    if (sequence)
      cmsFreeProfileSequenceDescription(sequence);
    if (copyright)
      cmsMLUfree(copyright);
    if (description)
      cmsMLUfree(description);
    if (identity)
      cmsFreeToneCurve(identity);
    if (placement)
      cmsFreeToneCurve(placement);
    if (pipeline)
      cmsPipelineFree(pipeline);
    if (profile)
      cmsCloseProfile(profile);
    if (context)
      cmsDeleteContext(context);
  }
};

// The input curve that puts each level where the module took it from: level 255 i / 16 truncated
// (0, 15, 31, ... 255) is exactly grid point i, and the levels between go linearly, so a reader
// gives every lattice colour its node. One entry per 8-bit level, which is where an 8-bit
// reader's input falls (v x 257 of 65535).
std::array<cmsUInt16Number, 256> PlacementCurve() {
  std::array<cmsUInt16Number, 256> curve{};
  for (int level = 0; level < 256; ++level) {
    const GridPlacement place = PlaceOnGrid(level);
    // (node + offset / width) / 16 of 65535, rounded to the nearest.
    const long numerator = (static_cast<long>(place.node) * place.width + place.offset) * 65535L;
    const long denominator = 16L * place.width;
    curve[static_cast<std::size_t>(level)] =
        static_cast<cmsUInt16Number>((2 * numerator + denominator) / (2 * denominator));
  }
  return curve;
}

void PutBigEndian16(std::uint8_t* at, unsigned value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

void Append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// An ASCII text as a v2 textDescriptionType, no longer than its fields: the ASCII text with its
// null, the same as Unicode (UCS-2, big-endian, with its null), an empty ScriptCode text.
void AppendTextDescription(std::vector<std::uint8_t>& out, const std::string& text) {
  const auto count = static_cast<std::uint32_t>(text.size() + 1);
  Append32(out, cmsSigTextDescriptionType);
  Append32(out, 0);  // reserved
  Append32(out, count);
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  Append32(out, 0);  // Unicode language code
  Append32(out, count);
  for (const char c : text) {
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(c));
  }
  out.insert(out.end(), {0, 0});
  out.insert(out.end(), 2 + 1 + 67, 0);  // ScriptCode code, count and its 67 bytes
}

// A v2 profileSequenceDescType: per profile no device signatures, attributes or technology, an
// empty manufacturer text and the stage as the model text.
std::vector<std::uint8_t> V2ProfileSequence(const char* const (&stages)[2]) {
  std::vector<std::uint8_t> out;
  Append32(out, cmsSigProfileSequenceDescType);
  Append32(out, 0);  // reserved
  Append32(out, 2);
  for (const char* stage : stages) {
    out.insert(out.end(), 4 + 4 + 8 + 4, 0);  // manufacturer, model, attributes, technology
    AppendTextDescription(out, "");
    AppendTextDescription(out, stage);
  }
  return out;
}

bool Build(LinkParts& parts, const std::uint8_t* packet, const std::string& description,
           IccVersion version) {
  cmsContext context = parts.context;
  parts.profile = cmsCreateProfilePlaceholder(context);
  if (parts.profile == nullptr) {
    return false;
  }
  cmsHPROFILE profile = parts.profile;
  // 2.4 is the last v2 (and the first with a profile ID); 4.3 the v4 Little CMS knows.
  cmsSetProfileVersion(profile, version == IccVersion::kV2 ? 2.4 : 4.3);
  cmsSetDeviceClass(profile, cmsSigLinkClass);
  cmsSetColorSpace(profile, cmsSigRgbData);
  cmsSetPCS(profile, cmsSigRgbData);
  cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);

  // The CLUT's first input varies slowest, as red does in the packet: the nodes go in as they are.
  std::array<cmsUInt16Number, 3 * kPoints * kPoints * kPoints> table{};
  for (std::size_t n = 0; n < table.size() / 3; ++n) {
    for (std::size_t c = 0; c < 3; ++c) {
      table[3 * n + c] = static_cast<cmsUInt16Number>(packet[4 * n + 1 + c] * 257);
    }
  }
  const std::array<cmsUInt16Number, 256> placement = PlacementCurve();
  parts.identity = cmsBuildGamma(context, 1.0);
  parts.placement = cmsBuildTabulatedToneCurve16(context, 256, placement.data());
  parts.pipeline = cmsPipelineAlloc(context, 3, 3);
  if (parts.identity == nullptr || parts.placement == nullptr || parts.pipeline == nullptr) {
    return false;
  }
  cmsToneCurve* inputCurves[3] = {parts.placement, parts.placement, parts.placement};
  cmsToneCurve* outputCurves[3] = {parts.identity, parts.identity, parts.identity};
  // Input curves (lutAtoBType's A curves, lut16Type's input tables), the CLUT, output curves: the
  // input curves place the lattice levels on the grid points, identities keep the nodes' values.
  cmsStage* a = cmsStageAllocToneCurves(context, 3, inputCurves);
  cmsStage* clut = cmsStageAllocCLut16bit(context, kPoints, 3, 3, table.data());
  cmsStage* b = cmsStageAllocToneCurves(context, 3, outputCurves);
  if (a == nullptr || clut == nullptr || b == nullptr) {
    for (cmsStage* stage : {a, clut, b}) {
      if (stage != nullptr) {
        cmsStageFree(stage);
      }
    }
    return false;
  }
  // Once inserted, a stage belongs to the pipeline; insertion fails only on a null stage.
  cmsPipelineInsertStage(parts.pipeline, cmsAT_END, a);
  cmsPipelineInsertStage(parts.pipeline, cmsAT_END, clut);
  cmsPipelineInsertStage(parts.pipeline, cmsAT_END, b);

  parts.description = Text(context, description);
  parts.copyright = Text(context, "No copyright; made by slidepack, free to use.");
  // A device link names the profiles it joins: the printer's RGB before and after the setting.
  const char* const stages[2] = {"printer RGB", "printer RGB after the slider setting"};
  if (parts.description == nullptr || parts.copyright == nullptr ||
      !cmsWriteTag(profile, cmsSigProfileDescriptionTag, parts.description) ||
      !cmsWriteTag(profile, cmsSigCopyrightTag, parts.copyright) ||
      !cmsWriteTag(profile, cmsSigAToB0Tag, parts.pipeline)) {
    return false;
  }
  if (version == IccVersion::kV2) {
    // Written by hand: Little CMS pads each text it embeds here to four bytes, which neither it
    // nor Argyll skips when reading, so the second text is read from the padding.
    const std::vector<std::uint8_t> sequence = V2ProfileSequence(stages);
    return cmsWriteRawTag(profile, cmsSigProfileSequenceDescTag, sequence.data(),
                          static_cast<cmsUInt32Number>(sequence.size()));
  }
  parts.sequence = cmsAllocProfileSequenceDescription(context, 2);
  if (parts.sequence == nullptr) {
    return false;
  }
  for (int i = 0; i < 2; ++i) {
    cmsPSEQDESC& entry = parts.sequence->seq[i];
    entry.deviceMfg = 0;
    entry.deviceModel = 0;
    entry.attributes = 0;
    entry.technology = static_cast<cmsTechnologySignature>(0);
    // The sequence holds only the manufacturer's and the model's texts: the stage is the model.
    entry.Manufacturer = Text(context, "");
    entry.Model = Text(context, stages[i]);
    entry.Description = Text(context, stages[i]);
    if (!entry.Manufacturer || !entry.Model || !entry.Description) {
      return false;
    }
  }
  return cmsWriteTag(profile, cmsSigProfileSequenceDescTag, parts.sequence);
}

// The header's creation date (bytes 24..35: year, month, day, hour, minute, second, UTC) set to
// the given time, and the profile ID (bytes 84..99) to the MD5 of the profile with the flags,
// the rendering intent and the ID itself taken as 0, as the ICC computes it.
void StampHeader(std::vector<std::uint8_t>& profile, std::int64_t created) {
  const std::time_t seconds = static_cast<std::time_t>(created);
  std::tm utc{};
  if (gmtime_r(&seconds, &utc) == nullptr || utc.tm_year + 1900 < 0 || utc.tm_year + 1900 > 65535) {
    throw UsageError("the profile date " + std::to_string(created) +
                     " (SOURCE_DATE_EPOCH) is not a date an ICC header can hold");
  }
  const unsigned fields[6] = {
      static_cast<unsigned>(utc.tm_year + 1900), static_cast<unsigned>(utc.tm_mon + 1),
      static_cast<unsigned>(utc.tm_mday),        static_cast<unsigned>(utc.tm_hour),
      static_cast<unsigned>(utc.tm_min),         static_cast<unsigned>(utc.tm_sec)};
  for (int i = 0; i < 6; ++i) {
    PutBigEndian16(profile.data() + 24 + 2 * i, fields[i]);
  }
  std::vector<std::uint8_t> hashed = profile;
  std::fill(hashed.begin() + 44, hashed.begin() + 48, 0);
  std::fill(hashed.begin() + 64, hashed.begin() + 68, 0);
  std::fill(hashed.begin() + 84, hashed.begin() + 100, 0);
  md5_ctx context;
  md5_init(&context);
  md5_update(&context, hashed.size(), hashed.data());
  std::uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&context, MD5_DIGEST_SIZE, digest);
  std::copy(digest, digest + MD5_DIGEST_SIZE, profile.begin() + 84);
}

}  // namespace

std::vector<std::uint8_t> DeviceLinkFromGridPacket(const std::uint8_t* packet, std::size_t size,
                                                   const std::string& description,
                                                   IccVersion version, std::int64_t created) {
  if (size != kGridPacketSize) {
    throw RunError("a device link needs the grid-form packet (19652 bytes), not " +
                   std::to_string(size) + " bytes");
  }
  std::string message;
  LinkParts parts;
  // The memory handler counts only when the context is made with it.
  parts.context = cmsCreateContext(CheckedMutexPlugin(), &message);
  if (parts.context == nullptr) {
    throw std::bad_alloc();
  }
  cmsSetLogErrorHandlerTHR(parts.context, RememberError);
  const unsigned failedBefore = LittleCmsFailedAllocations();
  // A profile made while one of Little CMS's allocations failed may lack a stage or a tag.
  const auto checkMemory = [&] {
    if (LittleCmsFailedAllocations() != failedBefore) {
      throw std::bad_alloc();
    }
  };
  cmsUInt32Number bytes = 0;
  if (!Build(parts, packet, description, version) ||
      !cmsSaveProfileToMem(parts.profile, nullptr, &bytes)) {
    checkMemory();
    throw RunError("Little CMS could not make the device link" +
                   (message.empty() ? "" : ": " + message));
  }
  checkMemory();
  std::vector<std::uint8_t> profile(bytes);
  if (!cmsSaveProfileToMem(parts.profile, profile.data(), &bytes)) {
    checkMemory();
    throw RunError("Little CMS could not write the device link" +
                   (message.empty() ? "" : ": " + message));
  }
  checkMemory();
  profile.resize(bytes);
  if (profile.size() < 128) {
    throw RunError("Little CMS wrote no profile header");
  }
  StampHeader(profile, created);
  return profile;
}

}  // namespace slidepack::tooling
