// SPDX-License-Identifier: MIT
#include "tools/packets/summary_json.h"

#include <cstdint>

namespace slidepack::tooling {

// Builds the JSON pieces of a summary and turns a whole summary into text. Keys stay in the order
// they are added, so the order of the statements is the order of the output.
nlohmann::ordered_json DescriptorJson(const PackagerDescriptor& job) {
  nlohmann::ordered_json record;
  record["size"] = job.size;
  for (const IntegerField& field : tooling::IntegerFieldsInRecordOrder()) {
    record[field.record] = job.*field.field;
  }
  for (const SliderField& slider : tooling::kSliderFields) {
    record[slider.record] = job.*slider.field;
  }
  record["reserved"] = nlohmann::ordered_json::array();
  for (const std::uint8_t byte : job.reserved) {
    record["reserved"].push_back(byte);
  }
  return record;
}

nlohmann::ordered_json PacketJson(const PacketShape& shape, std::size_t size,
                                  const std::string& sha256) {
  nlohmann::ordered_json packet;
  // A null form must not reach the JSON string, which cannot be built from a null pointer.
  packet["form"] = shape.form != nullptr ? shape.form : "";
  packet["size"] = size;
  // A node takes 4 bytes: 19652 bytes give 4913 nodes, which is 17 x 17 x 17.
  packet["nodes"] = size / 4;
  packet["sha256"] = sha256;
  return packet;
}

nlohmann::ordered_json WarningsJson(const std::vector<SliderWarning>& warnings) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SliderWarning& warning : warnings) {
    list.push_back({{"field", warning.field},
                    {"value", warning.value},
                    {"effect", warning.effect},
                    {"message", warning.message}});
  }
  return list;
}

std::string SummaryText(const nlohmann::ordered_json& summary) {
  // Without replace, dump throws on a byte that is not valid UTF-8.
  return summary.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace slidepack::tooling
