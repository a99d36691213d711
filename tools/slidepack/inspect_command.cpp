// SPDX-License-Identifier: MIT
// slidepack inspect: what a slider packet file holds, and how it differs from another one.
#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "slidepack/version.h"
#include "summary_json.h"
#include "tools/files/input_file.h"
#include "tools/files/output_file.h"
#include "tools/files/sha256.h"
#include "tools/files/tool_error.h"
#include "tools/images/delta_e.h"
#include "tools/packets/slider_lut_text.h"

namespace slidepack::cli {
namespace {

using nlohmann::ordered_json;

// Reads one packet file, or two with --diff, and reports how far the colours moved from their
// lattice colours and how far the two packets are apart. ReadPacket validates a file and pairs its
// nodes with their lattice sites; Inspect does the measuring and gathers the results in an
// Inspection. The JSON and text functions only format that result, so both reports rest on the
// same numbers. RunInspect prints one of them and turns the comparison into the exit status.
constexpr std::size_t kListedDifferences = 10;
// Indexed by the channel number c of the loops below; the names serve both as JSON keys and as row
// labels in the text.
constexpr const char* kChannels[3] = {"red", "green", "blue"};

// An empty other means that no comparison was asked for; Inspect tests for just that.
struct InspectOptions {
  std::string file;
  std::string other;
  bool json = false;
};

// Node i is bytes 4i to 4i+3 of the packet and sites[i] is its place in the lattice, so bytes and
// sites must stay in the same order and cover the same nodes.
struct Packet {
  std::string path;
  std::vector<std::uint8_t> bytes;
  tooling::PacketShape shape;
  std::vector<tooling::NodeSite> sites;
  std::string sha256;
};

// A packet file: the form is known from the size alone, and every node starts with a 0 byte.
Packet ReadPacket(const std::string& path) {
  constexpr std::size_t kLargest = SLIDEPACK_GRID_PACKET_SIZE;
  tooling::InputFile input = tooling::ReadInputFile(path, "slider packet", kLargest);
  // Later code takes the size as proof of the form, so just these two pass: 4964 / 4 = 1241 nodes
  // interleaved, 19652 / 4 = 4913 = 17x17x17 nodes in the grid.
  if (input.size != SLIDEPACK_INTERLEAVED_PACKET_SIZE && input.size != SLIDEPACK_GRID_PACKET_SIZE) {
    throw tooling::UsageError(path + " has " + std::to_string(input.size) +
                              " bytes: not a slider packet (4964 bytes interleaved, 19652 grid)");
  }
  Packet packet{path, std::move(input.bytes), tooling::ShapeOfPacket(input.size), {}, {}};
  packet.sites = tooling::NodeSites(packet.bytes.size());
  // The size alone would let another file of the same length through. Checking the leading bytes
  // here also lets the rest of the code compare colours only.
  for (std::size_t i = 0; i < packet.sites.size(); ++i) {
    if (packet.bytes[4 * i] != 0) {
      const tooling::NodeSite& site = packet.sites[i];
      throw tooling::UsageError(
          path + ": node " + std::to_string(i) + " (" + site.lattice + " " +
          std::to_string(site.index[0]) + " " + std::to_string(site.index[1]) + " " +
          std::to_string(site.index[2]) + ") starts with byte " +
          std::to_string(packet.bytes[4 * i]) + ", not 0: not a slider packet");
    }
  }
  packet.sha256 = tooling::Sha256Hex(packet.bytes.data(), packet.bytes.size());
  return packet;
}

std::string Site(const tooling::NodeSite& site) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %d %d %d (%d %d %d)", site.lattice, site.index[0],
                site.index[1], site.index[2], site.input[0], site.input[1], site.input[2]);
  return text;
}

// Pairs that begin with a string become object members, while the lists of three numbers become
// arrays.
ordered_json SiteJson(const tooling::NodeSite& site, std::size_t node) {
  return {{"node", node},
          {"lattice", site.lattice},
          {"index", {site.index[0], site.index[1], site.index[2]}},
          {"input", {site.input[0], site.input[1], site.input[2]}}};
}

// Skips the node's leading 0 byte: node 2 is read from bytes 9, 10 and 11. The node must be below
// the packet's node count, as there is no check here.
std::array<std::uint8_t, 3> Colour(const Packet& packet, std::size_t node) {
  const std::uint8_t* p = &packet.bytes[4 * node + 1];
  return {p[0], p[1], p[2]};
}

// Per channel, the packet's change of each lattice colour: mean and largest (by magnitude).
struct ChannelChange {
  double mean = 0;
  int largest = 0;
  std::size_t largestAt = 0;
};

// The changes are signed, packet minus lattice, so in the mean a rise at one node cancels a fall
// at another. ReadPacket admits no empty packet, so the division has a nonzero count.
std::array<ChannelChange, 3> Changes(const Packet& packet) {
  std::array<ChannelChange, 3> changes{};
  std::array<long long, 3> sums{};
  for (std::size_t i = 0; i < packet.sites.size(); ++i) {
    const auto colour = Colour(packet, i);
    for (int c = 0; c < 3; ++c) {
      const int change = colour[c] - packet.sites[i].input[c];
      sums[c] += change;
      // Magnitudes are compared but the signed change is kept: -12 replaces +9, and a later +12
      // does not replace -12, so a tie stays with the earliest node. A channel that does not
      // change reports 0 at node 0.
      if (std::abs(change) > std::abs(changes[c].largest)) {
        changes[c].largest = change;
        changes[c].largestAt = i;
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    changes[c].mean = static_cast<double>(sums[c]) / static_cast<double>(packet.sites.size());
  }
  return changes;
}

// A node of one packet and the node of the other that holds the same lattice colour.
struct NodePair {
  std::size_t node;
  std::size_t other;
};

// Node by node in one form. Across forms, the lattice colours both hold: the grid has every
// coarse colour and every fine one but those with a fine level 0 (16), 1072 in all.
std::vector<NodePair> SharedNodes(const Packet& a, const Packet& b) {
  std::vector<NodePair> pairs;
  // Equal size means equal form, and then both packets list their sites in the same order, so the
  // node numbers match directly.
  if (a.bytes.size() == b.bytes.size()) {
    for (std::size_t i = 0; i < a.sites.size(); ++i) {
      pairs.push_back({i, i});
    }
    return pairs;
  }
  const auto key = [](const tooling::NodeSite& site) {
    return std::array<std::uint8_t, 3>{site.input[0], site.input[1], site.input[2]};
  };
  // Across forms the same colour sits at different node numbers, so the other packet's nodes are
  // looked up by lattice colour.
  std::map<std::array<std::uint8_t, 3>, std::size_t> inOther;
  for (std::size_t j = 0; j < b.sites.size(); ++j) {
    inOther.emplace(key(b.sites[j]), j);
  }
  // Walking a in order keeps the pairs sorted by its node number, which decides which differences
  // are listed first. Colours missing from b are left out.
  for (std::size_t i = 0; i < a.sites.size(); ++i) {
    const auto found = inOther.find(key(a.sites[i]));
    if (found != inOther.end()) {
      pairs.push_back({i, found->second});
    }
  }
  return pairs;
}

// Holds the count of differing nodes, the largest difference in a single channel, and the first
// few differing pairs for the reports.
struct Difference {
  std::size_t differing = 0;
  int largest = 0;
  std::vector<NodePair> first;
};

// A node counts once however many channels differ: 10 20 30 against 12 20 25 adds one to the count
// and gives a largest difference of 5.
Difference Compare(const Packet& a, const Packet& b, const std::vector<NodePair>& pairs) {
  Difference difference;
  for (const NodePair& pair : pairs) {
    const auto ca = Colour(a, pair.node);
    const auto cb = Colour(b, pair.other);
    if (ca == cb) {
      continue;
    }
    ++difference.differing;
    for (int c = 0; c < 3; ++c) {
      difference.largest = std::max(difference.largest, std::abs(ca[c] - cb[c]));
    }
    // Only the list is capped; the count and the largest difference still cover every pair.
    if (difference.first.size() < kListedDifferences) {
      difference.first.push_back(pair);
    }
  }
  return difference;
}

// The packet's colours against the lattice colours they were made from.
tooling::DeltaE2000 ChangeDeltaE(const Packet& packet) {
  std::vector<std::uint8_t> inputs;
  for (const tooling::NodeSite& site : packet.sites) {
    for (int c = 0; c < 3; ++c) {
      inputs.push_back(static_cast<std::uint8_t>(site.input[c]));
    }
  }
  // The packet's colours are read in place, starting past the first 0 byte and stepping 4 bytes a
  // node; the lattice colours were packed without gaps, hence the step of 3. Both run in node
  // order.
  return tooling::MeasureDeltaE2000(packet.bytes.data() + 1, 4, inputs.data(), 3,
                                    packet.sites.size());
}

// Copies both sides out in pair order, because across forms the paired nodes do not lie at
// matching offsets and no fixed step would keep them together.
tooling::DeltaE2000 DiffDeltaE(const Packet& a, const Packet& b,
                               const std::vector<NodePair>& pairs) {
  std::vector<std::uint8_t> ours;
  std::vector<std::uint8_t> theirs;
  for (const NodePair& pair : pairs) {
    for (const std::uint8_t v : Colour(a, pair.node)) {
      ours.push_back(v);
    }
    for (const std::uint8_t v : Colour(b, pair.other)) {
      theirs.push_back(v);
    }
  }
  return tooling::MeasureDeltaE2000(ours.data(), 3, theirs.data(), 3, pairs.size());
}

ordered_json DeltaEJson(const tooling::DeltaE2000& d) {
  return {{"mean", d.mean}, {"percentile95", d.percentile95}, {"largest", d.largest}};
}

std::string DeltaEText(const tooling::DeltaE2000& d) {
  char text[120];
  std::snprintf(text, sizeof text, "mean %.3f, 95th percentile %.3f, largest %.3f", d.mean,
                d.percentile95, d.largest);
  return text;
}

std::string Triple(const std::array<std::uint8_t, 3>& colour) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d %3d %3d", colour[0], colour[1], colour[2]);
  return text;
}

// What inspect found: the packet's change of the lattice colours and, with --diff, how it
// differs from the other packet.
struct Inspection {
  Packet packet;
  std::array<ChannelChange, 3> changes;
  tooling::DeltaE2000 change;
  std::unique_ptr<Packet> other;  // null without --diff
  bool sameForm = false;
  std::vector<NodePair> pairs;  // the nodes of both that hold the same lattice colour
  Difference difference;
  bool identical = false;
  tooling::DeltaE2000 apart;
};

Inspection Inspect(const InspectOptions& options) {
  // The values follow the order of Inspection's fields, so a field added or moved there must be
  // matched here.
  Inspection found{ReadPacket(options.file), {}, {}, nullptr, false, {}, {}, false, {}};
  const Packet& packet = found.packet;
  found.changes = Changes(packet);
  if (!options.other.empty()) {
    found.other = std::make_unique<Packet>(ReadPacket(options.other));
    const Packet& other = *found.other;
    found.sameForm = other.bytes.size() == packet.bytes.size();
    // Packets of two forms are never identical, but the colours they share can still agree.
    found.pairs = SharedNodes(packet, other);
    found.difference = Compare(packet, other, found.pairs);
    // Since ReadPacket has checked that each node starts with 0, equal colours at every node of
    // one form mean equal bytes throughout.
    found.identical = found.sameForm && found.difference.differing == 0;
  }
  found.change = ChangeDeltaE(packet);
  if (found.other != nullptr) {
    found.apart = DiffDeltaE(packet, *found.other, found.pairs);
  }
  return found;
}

// Needs found.other to be set. Across forms, differingNodes can be 0 while identical is false.
ordered_json DiffJson(const Inspection& found) {
  const Packet& packet = found.packet;
  const Packet& other = *found.other;
  ordered_json diff;
  diff["file"] = other.path;
  diff["packet"] = PacketJson(other.shape, other.bytes.size(), other.sha256);
  diff["sameForm"] = found.sameForm;
  diff["identical"] = found.identical;
  diff["comparedNodes"] = found.pairs.size();
  diff["differingNodes"] = found.difference.differing;
  diff["largestDifference"] = found.difference.largest;
  diff["deltaE2000"] = DeltaEJson(found.apart);
  diff["firstDifferences"] = ordered_json::array();
  for (const NodePair& pair : found.difference.first) {
    // The node number and indices are those of the first packet; in a packet of the other form the
    // same colour has another number.
    ordered_json entry = SiteJson(packet.sites[pair.node], pair.node);
    const auto ca = Colour(packet, pair.node);
    const auto cb = Colour(other, pair.other);
    entry["packet"] = {ca[0], ca[1], ca[2]};
    entry["other"] = {cb[0], cb[1], cb[2]};
    diff["firstDifferences"].push_back(entry);
  }
  return diff;
}

std::string InspectionJson(const Inspection& found) {
  const Packet& packet = found.packet;
  ordered_json summary;
  summary["command"] = "inspect";
  summary["version"] = SLIDEPACK_VERSION_STRING;
  summary["file"] = packet.path;
  summary["packet"] = PacketJson(packet.shape, packet.bytes.size(), packet.sha256);
  // ordered_json keeps its members in a vector, so adding another key to summary can invalidate
  // this reference. It must not be used after the loop.
  ordered_json& channels = summary["channels"];
  for (int c = 0; c < 3; ++c) {
    const ChannelChange& change = found.changes[c];
    channels[kChannels[c]] = {
        {"mean", change.mean},
        {"largest", change.largest},
        {"largestAt", SiteJson(packet.sites[change.largestAt], change.largestAt)}};
  }
  summary["deltaE2000"] = DeltaEJson(found.change);
  // The key is present even without --diff, with the value null, so readers need not test for it.
  summary["diff"] = found.other != nullptr ? DiffJson(found) : nullptr;
  summary["warnings"] = ordered_json::array();
  return SummaryText(summary);
}

// Paths and hashes are appended to the string directly; only text of bounded length goes through
// the fixed line buffer, where snprintf would cut off a long path.
std::string ChangeText(const Inspection& found) {
  const Packet& packet = found.packet;
  char line[160];
  std::string text = "file            " + packet.path + "\n";
  std::snprintf(line, sizeof line, "slider packet   %s form, %zu bytes, %zu nodes\n",
                packet.shape.form, packet.bytes.size(), packet.sites.size());
  text += line;
  text += "sha256          " + packet.sha256 + "\n";
  text += "change against the lattice colours (packet minus lattice):\n";
  for (int c = 0; c < 3; ++c) {
    const ChannelChange& change = found.changes[c];
    std::snprintf(line, sizeof line, "  %-6s mean %+8.3f   largest %+4d at %s\n", kChannels[c],
                  change.mean, change.largest, Site(packet.sites[change.largestAt]).c_str());
    text += line;
  }
  text += "  CIEDE2000 (as sRGB) " + DeltaEText(found.change) + "\n";
  return text;
}

// The nodes that differ first, a line each: where, the colour fed in, and both packets' colours.
std::string FirstDifferencesText(const Inspection& found) {
  std::string text = "  node  lattice r  g  b    input          this           other\n";
  char line[160];
  for (const NodePair& pair : found.difference.first) {
    const tooling::NodeSite& site = found.packet.sites[pair.node];
    // The strings from Triple last until the snprintf call ends, so their c_str() pointers are
    // valid while it reads them.
    std::snprintf(line, sizeof line, "  %4zu  %-7s %2d %2d %2d    %s    %s    %s\n", pair.node,
                  site.lattice, site.index[0], site.index[1], site.index[2],
                  Triple({site.input[0], site.input[1], site.input[2]}).c_str(),
                  Triple(Colour(found.packet, pair.node)).c_str(),
                  Triple(Colour(*found.other, pair.other)).c_str());
    text += line;
  }
  return text;
}

// Needs found.other to be set. The outcome is one of three: identical, the same at all shared
// colours, or differing, and only the last prints the colour distance and the list of nodes.
std::string DiffText(const Inspection& found) {
  const Packet& packet = found.packet;
  const Packet& other = *found.other;
  char line[160];
  std::string text = "compared with   " + other.path + " (sha256 " + other.sha256 + ")\n";
  if (!found.sameForm) {
    std::snprintf(line, sizeof line, "differ          in form: %s (%zu bytes) and %s (%zu bytes)\n",
                  packet.shape.form, packet.bytes.size(), other.shape.form, other.bytes.size());
    text += line;
  }
  const char* compared = found.sameForm ? "nodes" : "shared lattice colours";
  if (found.identical) {
    text += "identical       every node the same\n";
  } else if (found.difference.differing == 0) {
    std::snprintf(line, sizeof line, "same colours    at all %zu %s\n", found.pairs.size(),
                  compared);
    text += line;
  } else {
    std::snprintf(line, sizeof line, "differ          %zu of %zu %s, largest difference %d\n",
                  found.difference.differing, found.pairs.size(), compared,
                  found.difference.largest);
    text += line;
    text += "  CIEDE2000 (as sRGB) " + DeltaEText(found.apart) + "\n";
    text += FirstDifferencesText(found);
  }
  return text;
}

std::string InspectionText(const Inspection& found) {
  return found.other != nullptr ? ChangeText(found) + DiffText(found) : ChangeText(found);
}

int RunInspect(const InspectOptions& options) {
  const Inspection found = Inspect(options);
  tooling::WriteStandardOutput(options.json ? InspectionJson(found) : InspectionText(found));
  // With --diff, two forms give the failure status even when all their shared colours agree,
  // because identical also requires the same form. Without --diff a packet that could be read
  // gives success.
  return found.other != nullptr && !found.identical ? tooling::kExitFailure : tooling::kExitSuccess;
}

}  // namespace

void AddInspectCommand(CLI::App& app, int& status) {
  // The callback's copy of the pointer keeps the options alive until parsing; status is held by
  // reference, so the caller's variable must last as long.
  auto options = std::make_shared<InspectOptions>();
  CLI::App* command = app.add_subcommand(
      "inspect",
      "what a slider packet file holds: its form, node count and per channel the "
      "mean and largest change of the lattice colours; with --diff, how it differs "
      "from another packet (exit status 1 when it does)");
  command->add_option("FILE", options->file, "the slider packet (4964 or 19652 bytes)")->required();
  command->add_option("--diff", options->other, "compare with this packet node by node")
      ->type_name("OTHER");
  command->add_flag("--json", options->json, "print one JSON object instead of the text report");
  command->callback([options, &status] { status = RunInspect(*options); });
}

}  // namespace slidepack::cli
