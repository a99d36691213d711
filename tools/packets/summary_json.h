// SPDX-License-Identifier: MIT
// Pieces of the --json summaries that play, inspect and preview share, and the playground's
// engine gives the page (docs/tool.md: "The --json summary").
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "slidepack/slidepack.h"
#include "tools/packets/job_description.h"
#include "tools/packets/slider_lut_text.h"

namespace slidepack::tooling {

// Every field of the record by its name, the reserved bytes as an array of five numbers.
nlohmann::ordered_json DescriptorJson(const PackagerDescriptor& job);
// {"form", "size", "nodes", "sha256"}; the form is "" for a size that is no packet's.
nlohmann::ordered_json PacketJson(const PacketShape& shape, std::size_t size,
                                  const std::string& sha256);
// [{"field", "value", "effect", "message"}, ...]
nlohmann::ordered_json WarningsJson(const std::vector<SliderWarning>& warnings);

// The summary as printed: indented, one object. Bytes of file names that are not UTF-8 become
// U+FFFD instead of stopping the run.
std::string SummaryText(const nlohmann::ordered_json& summary);

}  // namespace slidepack::tooling
