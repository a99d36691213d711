// SPDX-License-Identifier: MIT
// One driver session for one job, as `slidepack play` and the playground both sum it up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "slidepack/slidepack.h"

namespace slidepack::tooling {

// The driver's questions in the order it asks them: each kind of data query, size, fill.
inline constexpr std::array<const char*, 10> kPlayQuestions = {
    "AllocatePackager",
    "ResMgrDownloadResources",
    "ResMgrGetResourcePacketSize",
    "ResMgrGetResourcePacket",
    "ResMgrDownloadMediaSignatures",
    "ResMgrGetMediaSignaturesPacketSize",
    "ResMgrGetMediaSignaturesPacket",
    "ResMgrDownloadSliders",
    "ResMgrGetSliderPacketSize",
    "ResMgrGetSliderPacket",
};

// What a session found: the record as given and as AllocatePackager left it, every answer (in
// kPlayQuestions order; AllocatePackager's is 1 for a packager, 0 for null), the slider packet,
// and whether the sliders changed it from the packet of the same record with every slider 0.
struct PlaySession {
  PackagerDescriptor given{};
  PackagerDescriptor corrected{};
  std::array<std::int64_t, kPlayQuestions.size()> answers{};
  std::vector<std::uint8_t> packet;
  bool slidersTakeEffect = false;
};

// A field AllocatePackager changed in place.
struct FieldCorrection {
  const char* field;
  std::int32_t from;
  std::int32_t to;
};
// The corrections, rangeMode's first: the only fields AllocatePackager corrects.
std::vector<FieldCorrection> Corrections(const PlaySession& session);

// The summary `slidepack play --json` prints: the version and the packet's SHA-256 as the caller
// has them, the packet's and the job record's output files ("" for none: null) and the warnings
// for the given record's sliders.
nlohmann::ordered_json PlaySummaryJson(const PlaySession& session, const std::string& version,
                                       const std::string& sha256, const std::string& output,
                                       const std::string& jobRecordOutput);

}  // namespace slidepack::tooling
