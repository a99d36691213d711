// SPDX-License-Identifier: MIT
// The --json summaries' shared pieces, which live with the packets (the playground uses them too).
#pragma once

#include "tools/packets/summary_json.h"

namespace slidepack::cli {

using tooling::DescriptorJson;
using tooling::PacketJson;
using tooling::SummaryText;
using tooling::WarningsJson;

}  // namespace slidepack::cli
