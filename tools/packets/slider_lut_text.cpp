// SPDX-License-Identifier: MIT
#include "slider_lut_text.h"

#include <cstdio>

namespace slidepack::tooling {
namespace {

// Maps a packet's byte size to its lattices, then lists the node positions or prints the nodes as
// text. ShapeOfPacket decides by size alone, without looking at the bytes. NodeSites and
// SliderLutText walk the lattices in the same order, blue fastest, so site n describes the four
// bytes at 4 * n.
int Grid(int v) {
  return (255 * v) / 16;
}
int Coarse(int v) {
  return (255 * v) / 8;
}
// Eight levels from 16 to 239, falling between the coarse ones: v = 1 gives 223 / 7 = 31, plus 16,
// so 47, between 31 and 63.
int Fine(int v) {
  return (223 * v) / 7 + 16;
}

constexpr std::size_t kGridSize = 19652;
// Four bytes per node, 9^3 coarse and 8^3 fine: 4 * (729 + 512).
constexpr std::size_t kInterleavedSize = 4964;

}  // namespace

PacketShape ShapeOfPacket(std::size_t size) {
  if (size == kGridSize) {
    return {"grid", 1, {{"grid", 17, &Grid}, {nullptr, 0, nullptr}}};
  }
  if (size == kInterleavedSize) {
    return {"interleaved", 2, {{"coarse", 9, &Coarse}, {"fine", 8, &Fine}}};
  }
  // With count 0 the loops in NodeSites never run, so an unknown size yields no sites.
  return {nullptr, 0, {{nullptr, 0, nullptr}, {nullptr, 0, nullptr}}};
}

std::vector<NodeSite> NodeSites(std::size_t size) {
  const PacketShape shape = ShapeOfPacket(size);
  std::vector<NodeSite> sites;
  sites.reserve(size / 4);
  for (int l = 0; l < shape.count; ++l) {
    const LatticeShape& lattice = shape.lattices[l];
    for (int r = 0; r < lattice.points; ++r) {
      for (int g = 0; g < lattice.points; ++g) {
        for (int b = 0; b < lattice.points; ++b) {
          sites.push_back({lattice.name,
                           {r, g, b},
                           {static_cast<std::uint8_t>(lattice.coordinate(r)),
                            static_cast<std::uint8_t>(lattice.coordinate(g)),
                            static_cast<std::uint8_t>(lattice.coordinate(b))}});
        }
      }
    }
  }
  return sites;
}

std::string SliderLutText(const std::uint8_t* packet, std::size_t size) {
  const PacketShape shape = ShapeOfPacket(size);
  std::string text;
  char line[128];
  if (shape.count == 0) {
    std::snprintf(line, sizeof line, "# not a slider packet: %zu bytes\n", size);
    return line;
  }
  std::snprintf(line, sizeof line, "# slider packet, %s form, %zu bytes, %zu nodes\n", shape.form,
                size, size / 4);
  text += line;
  text += "# lattice  r  g  b    input r g b    output r g b\n";
  // Runs on across lattices without a reset: in the interleaved form the fine nodes start at byte
  // 4 * 729 = 2916.
  const std::uint8_t* node = packet;
  for (int l = 0; l < shape.count; ++l) {
    const LatticeShape& lattice = shape.lattices[l];
    for (int r = 0; r < lattice.points; ++r) {
      for (int g = 0; g < lattice.points; ++g) {
        for (int b = 0; b < lattice.points; ++b, node += 4) {
          std::snprintf(line, sizeof line, "%-7s %2d %2d %2d    %3d %3d %3d    %3d %3d %3d%s\n",
                        lattice.name, r, g, b, lattice.coordinate(r), lattice.coordinate(g),
                        lattice.coordinate(b), node[1], node[2], node[3],
                        node[0] != 0 ? "    ! leading byte not 0" : "");
          text += line;
        }
      }
    }
  }
  return text;
}

}  // namespace slidepack::tooling
