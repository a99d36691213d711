// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace slidepack::tooling {

// The private chunk with which the tool's PNG strips (MakePngStripEncoder) say how they lie:
// ancillary, private, and unsafe to copy, so that an editor that changes the pixels drops it.
// Its data: the rows of a strip, 4 bytes big-endian.
inline constexpr char kPngStripChunk[5] = "spST";

// A PNG written in strips as MakePngStripEncoder writes them, which can be decoded a strip on each
// thread: 8-bit RGB or RGBA, not interlaced, one IDAT chunk a strip, each strip's deflate data
// starting a block of its own.
struct PngStripPlan {
  int width = 0;
  int height = 0;
  int channels = 0;
  int rowsPerStrip = 0;
  // Each strip's IDAT chunk: where its type starts (the CRC covers type and data), its length.
  std::vector<std::size_t> chunkAt;
  std::vector<std::size_t> chunkLength;
  std::uint32_t checksum = 0;  // the zlib stream's Adler-32
};

// Fills the plan and returns true when the file's chunks are laid out so (CRCs of the strips'
// chunks are checked by DecodePngStrip). False says nothing of whether it is a good PNG.
bool PlanPngStrips(const std::uint8_t* data, std::size_t size, PngStripPlan& plan);

// Decodes strip s into its rows (width x channels bytes each, `stride` apart), and gives the
// Adler-32 of its filtered bytes. False when anything is not as the plan says: the strip does not
// stand on its own, or is corrupt; the whole decoder then judges the file.
bool DecodePngStrip(const PngStripPlan& plan, const std::uint8_t* data, int strip,
                    std::uint8_t* rows, std::size_t stride, std::uint32_t& checksum);

// The stream's Adler-32 from its strips' (in order), to compare with plan.checksum.
std::uint32_t CombinedChecksum(const PngStripPlan& plan, const std::vector<std::uint32_t>& parts);

}  // namespace slidepack::tooling
