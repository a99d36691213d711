// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace slidepack::tooling {

// The packet forms, known by their size alone.
struct LatticeShape {
  const char* name;  // "grid", "coarse", "fine"
  int points;        // per axis
  int (*coordinate)(int index);
};

// Lattices of a packet of this size, in packet order; count 0 when the size is no packet's.
struct PacketShape {
  const char* form;  // "grid" or "interleaved"
  int count;
  LatticeShape lattices[2];
};
PacketShape ShapeOfPacket(std::size_t size);

// Where a node sits: its lattice, its indices and the colour the lattice feeds in.
struct NodeSite {
  const char* lattice;
  int index[3];
  std::uint8_t input[3];
};
// Every node of a packet of this size, in packet order; empty when the size is no packet's.
std::vector<NodeSite> NodeSites(std::size_t size);

// A readable dump: a header, then one node per line in packet order, "lattice r g b  input  output"
// with the lattice indices, the colour the lattice feeds in and the colour the packet holds.
// A node whose leading byte is not 0 is marked, since a driver would reject it.
std::string SliderLutText(const std::uint8_t* packet, std::size_t size);

}  // namespace slidepack::tooling
