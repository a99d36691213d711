// SPDX-License-Identifier: MIT
#include "tools/packets/play_summary.h"

#include "tools/packets/job_description.h"
#include "tools/packets/slider_lut_text.h"
#include "tools/packets/summary_json.h"

namespace slidepack::tooling {
namespace {

// Builds the JSON summary of one session and works out which descriptor fields differ between the
// given and the corrected record. PlaySummaryJson gets its list of differences from Corrections.
// Its descriptor and warnings both come from the given record, so corrected values appear only in
// that list.
struct CorrectedField {
  const char* name;
  std::int32_t PackagerDescriptor::*field;
};
constexpr CorrectedField kCorrectedFields[] = {{"rangeMode", &PackagerDescriptor::rangeMode},
                                               {"auxIndex", &PackagerDescriptor::auxIndex}};

nlohmann::ordered_json FileName(const std::string& name) {
  return name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(name);
}

}  // namespace

std::vector<FieldCorrection> Corrections(const PlaySession& session) {
  std::vector<FieldCorrection> corrections;
  for (const CorrectedField& f : kCorrectedFields) {
    if (session.corrected.*f.field != session.given.*f.field) {
      corrections.push_back({f.name, session.given.*f.field, session.corrected.*f.field});
    }
  }
  return corrections;
}

nlohmann::ordered_json PlaySummaryJson(const PlaySession& session, const std::string& version,
                                       const std::string& sha256, const std::string& output,
                                       const std::string& jobRecordOutput) {
  nlohmann::ordered_json summary;
  summary["command"] = "play";
  summary["version"] = version;
  summary["descriptor"] = DescriptorJson(session.given);
  // Made an array first, so that a session without corrections gives [] and not a missing key.
  summary["corrections"] = nlohmann::ordered_json::array();
  for (const FieldCorrection& c : Corrections(session)) {
    summary["corrections"].push_back({{"field", c.field}, {"from", c.from}, {"to", c.to}});
  }
  // A reference into summary, whose members ordered_json keeps in a vector: adding a key to
  // summary can move them, so answers is filled before packet is added.
  nlohmann::ordered_json& answers = summary["answers"];
  // The first answer only tells a packager from null, so it becomes true or false; the loop writes
  // the others as numbers.
  answers[kPlayQuestions[0]] = session.answers[0] != 0;
  for (std::size_t i = 1; i < kPlayQuestions.size(); ++i) {
    answers[kPlayQuestions[i]] = session.answers[i];
  }
  nlohmann::ordered_json& packet = summary["packet"];
  packet = PacketJson(ShapeOfPacket(session.packet.size()), session.packet.size(), sha256);
  packet["slidersTakeEffect"] = session.slidersTakeEffect;
  packet["output"] = FileName(output);
  summary["jobRecordOutput"] = FileName(jobRecordOutput);
  summary["warnings"] = WarningsJson(SliderWarnings(session.given));
  return summary;
}

}  // namespace slidepack::tooling
