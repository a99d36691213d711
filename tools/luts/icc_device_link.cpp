// SPDX-License-Identifier: MIT
#include "icc_device_link.h"

#include <lcms2.h>

#include <array>
#include <initializer_list>

#include "tools/files/tool_error.h"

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
    if (pipeline)
      cmsPipelineFree(pipeline);
    if (profile)
      cmsCloseProfile(profile);
    if (context)
      cmsDeleteContext(context);
  }
};

bool Build(LinkParts& parts, const std::uint8_t* packet, const std::string& description) {
  cmsContext context = parts.context;
  parts.profile = cmsCreateProfilePlaceholder(context);
  if (parts.profile == nullptr) {
    return false;
  }
  cmsHPROFILE profile = parts.profile;
  cmsSetProfileVersion(profile, 4.3);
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
  parts.identity = cmsBuildGamma(context, 1.0);
  parts.pipeline = cmsPipelineAlloc(context, 3, 3);
  if (parts.identity == nullptr || parts.pipeline == nullptr) {
    return false;
  }
  cmsToneCurve* curves[3] = {parts.identity, parts.identity, parts.identity};
  // lutAtoBType wants A curves, the CLUT and B curves; identities keep the table's meaning.
  cmsStage* a = cmsStageAllocToneCurves(context, 3, curves);
  cmsStage* clut = cmsStageAllocCLut16bit(context, kPoints, 3, 3, table.data());
  cmsStage* b = cmsStageAllocToneCurves(context, 3, curves);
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
  // A device link names the profiles it joins; here the printer's RGB before and after.
  parts.sequence = cmsAllocProfileSequenceDescription(context, 2);
  if (parts.description == nullptr || parts.copyright == nullptr || parts.sequence == nullptr) {
    return false;
  }
  const char* const stages[2] = {"printer RGB", "printer RGB after the slider setting"};
  for (int i = 0; i < 2; ++i) {
    cmsPSEQDESC& entry = parts.sequence->seq[i];
    entry.deviceMfg = 0;
    entry.deviceModel = 0;
    entry.attributes = 0;
    entry.technology = static_cast<cmsTechnologySignature>(0);
    entry.Manufacturer = Text(context, "");
    entry.Model = Text(context, "");
    entry.Description = Text(context, stages[i]);
    if (!entry.Manufacturer || !entry.Model || !entry.Description) {
      return false;
    }
  }
  return cmsWriteTag(profile, cmsSigProfileDescriptionTag, parts.description) &&
         cmsWriteTag(profile, cmsSigCopyrightTag, parts.copyright) &&
         cmsWriteTag(profile, cmsSigAToB0Tag, parts.pipeline) &&
         cmsWriteTag(profile, cmsSigProfileSequenceDescTag, parts.sequence) &&
         cmsMD5computeID(profile);
}

}  // namespace

std::vector<std::uint8_t> DeviceLinkFromGridPacket(const std::uint8_t* packet, std::size_t size,
                                                   const std::string& description) {
  if (size != kGridPacketSize) {
    throw RunError("a device link needs the grid-form packet (19652 bytes), not " +
                   std::to_string(size) + " bytes");
  }
  std::string message;
  LinkParts parts;
  parts.context = cmsCreateContext(nullptr, &message);
  if (parts.context == nullptr) {
    throw RunError("Little CMS could not start");
  }
  cmsSetLogErrorHandlerTHR(parts.context, RememberError);
  cmsUInt32Number bytes = 0;
  if (!Build(parts, packet, description) || !cmsSaveProfileToMem(parts.profile, nullptr, &bytes)) {
    throw RunError("Little CMS could not make the device link" +
                   (message.empty() ? "" : ": " + message));
  }
  std::vector<std::uint8_t> profile(bytes);
  if (!cmsSaveProfileToMem(parts.profile, profile.data(), &bytes)) {
    throw RunError("Little CMS could not write the device link" +
                   (message.empty() ? "" : ": " + message));
  }
  profile.resize(bytes);
  return profile;
}

}  // namespace slidepack::tooling
