// SPDX-License-Identifier: MIT
// The --json summaries' shared pieces and the play summary, for any session a caller hands in:
// the playground's worker hands in what the module answered it, whatever that was.
#include <gtest/gtest.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/packets/play_summary.h"
#include "tools/packets/slider_lut_text.h"
#include "tools/packets/summary_json.h"

namespace {

using slidepack::tooling::PacketJson;
using slidepack::tooling::ShapeOfPacket;

TEST(SummaryJson, PacketOfAnySizeHasAFormBesideItsSizeAndNodes) {
  struct Case {
    std::size_t size;
    const char* form;
  };
  // A size that is no packet's has the empty form, as the page shows it, never a failure.
  const Case cases[] = {{4964, "interleaved"}, {19652, "grid"}, {0, ""}, {100, ""}, {4963, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const nlohmann::ordered_json packet = PacketJson(ShapeOfPacket(c.size), c.size, "digest");
    EXPECT_EQ(packet.dump(),
              nlohmann::ordered_json(
                  {{"form", c.form}, {"size", c.size}, {"nodes", c.size / 4}, {"sha256", "digest"}})
                  .dump());
  }
}

TEST(PlaySummary, NamesWhatAllocatePackagerCorrectedAndTheFilesWritten) {
  slidepack::tooling::PlaySession session;
  session.given.size = 36;
  session.given.rangeMode = 7;
  session.given.auxIndex = 40;
  session.given.levelCode = 3;
  session.corrected = session.given;
  session.corrected.rangeMode = 0;
  session.corrected.auxIndex = 0;
  session.corrected.levelCode = 4;  // not a field the module corrects: never listed
  session.packet.resize(4964);

  const nlohmann::ordered_json both =
      slidepack::tooling::PlaySummaryJson(session, "9.8.7", "digest", "packet.bin", "");
  EXPECT_EQ(both["corrections"].dump(),
            R"([{"field":"rangeMode","from":7,"to":0},{"field":"auxIndex","from":40,"to":0}])");
  EXPECT_EQ(both["descriptor"]["rangeMode"], 7) << "the record as given";
  EXPECT_EQ(both["packet"]["output"], "packet.bin");
  EXPECT_TRUE(both["jobRecordOutput"].is_null());

  session.corrected.rangeMode = 7;
  const nlohmann::ordered_json one =
      slidepack::tooling::PlaySummaryJson(session, "9.8.7", "digest", "", "job.bin");
  EXPECT_EQ(one["corrections"].dump(), R"([{"field":"auxIndex","from":40,"to":0}])");
  EXPECT_TRUE(one["packet"]["output"].is_null());
  EXPECT_EQ(one["jobRecordOutput"], "job.bin");
}

}  // namespace
