// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "slidepack/slidepack.h"

namespace slidepack {

class ColorAdjuster;

// The two forms of the slider packet. Nodes are 4 bytes: 0, then adjusted red, green, blue; red
// is the slowest index and blue the fastest.
enum class SliderLutForm { kInterleaved, kGrid };

inline constexpr std::uint32_t kNodeSize = 4;
inline constexpr int kGridPoints = 17;
inline constexpr int kCoarsePoints = 9;  // first lattice of the interleaved form
inline constexpr int kFinePoints = 8;    // second lattice, near the centres of the first's cells
inline constexpr std::uint32_t kCoarseLatticeBytes =
    kNodeSize * kCoarsePoints * kCoarsePoints * kCoarsePoints;

SliderLutForm SliderLutFormFor(std::int32_t deviceType);
std::uint32_t SliderPacketSize(SliderLutForm form);

// Lattice coordinates: the colour fed to the adjuster for index v on each axis.
constexpr std::uint8_t GridCoordinate(int v) {
  return static_cast<std::uint8_t>((255 * v) >> 4);
}
constexpr std::uint8_t CoarseCoordinate(int v) {
  return static_cast<std::uint8_t>((255 * v) >> 3);
}
constexpr std::uint8_t FineCoordinate(int v) {
  return static_cast<std::uint8_t>(223 * v / 7 + 16);
}

// The lattice walks: every node adjusted once, in node order, and written front to back; the
// module's own adjusters through AdjustPlanes a block of nodes at a time while a floating-point
// stage is on, any other one through one AdjustPixel call per node. Return 0, or -1 when adjusting
// a node threw, in which case the nodes before it stay written and none after it.
std::int32_t BuildGridLut(ColorAdjuster& adjuster, std::uint8_t* buffer);
std::int32_t BuildInterleavedLut(ColorAdjuster& adjuster, std::uint8_t* buffer);

// The adjuster a fill uses; null when no memory could be had. Replaceable so the fill's handling
// of a failing adjuster can be shown.
using AdjusterFactory = ColorAdjuster* (*)(std::int32_t rangeMode);
ColorAdjuster* MakeColorAdjuster(std::int32_t rangeMode);

// Loads the job's seven sliders into the adjuster (descriptor bytes 26, 25, 24, 27..30, the order
// SetSliders takes), exactly as the fill does; returns SetSliders' answer, which the fill ignores.
std::int32_t LoadSliders(ColorAdjuster& adjuster, const PackagerDescriptor& descriptor);

// The whole slider fill, with the adjuster coming from the given factory.
std::int32_t FillSliderPacket(const PackagerDescriptor& descriptor, std::uint8_t* buffer,
                              std::uint32_t bufferSize, AdjusterFactory makeAdjuster);

}  // namespace slidepack
