// SPDX-License-Identifier: MIT
#include "sliders/slider_lut.h"

#include <cstddef>
#include <new>

#include "color/color_adjuster.h"

namespace slidepack {
namespace {

// Writes one lattice: points^3 nodes, red outermost, one AdjustPixel call per node. Byte-sized
// counters suffice: no lattice has more than 17 points a side.
template <std::uint8_t (*Coordinate)(int)>
std::uint8_t* WriteLattice(ColorAdjuster& adjuster, std::uint8_t* out, std::uint8_t points) {
  for (std::uint8_t r = 0; r < points; ++r) {
    for (std::uint8_t g = 0; g < points; ++g) {
      for (std::uint8_t b = 0; b < points; ++b) {
        std::uint8_t red = Coordinate(r);
        std::uint8_t green = Coordinate(g);
        std::uint8_t blue = Coordinate(b);
        adjuster.AdjustPixel(red, green, blue);
        out[0] = 0;
        out[1] = red;
        out[2] = green;
        out[3] = blue;
        out += kNodeSize;
      }
    }
  }
  return out;
}

// Gathers the lattice colours in node order, a block at a time, adjusts each block with one
// AdjustPlanes call and writes its nodes straight after those of the block before: still one
// forward pass over the packet, with the block on the stack.
class BlockWriter {
 public:
  BlockWriter(ColorAdjuster& adjuster, std::uint8_t* out) : adjuster_(adjuster), out_(out) {}

  void Add(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    red_[pending_] = red;
    green_[pending_] = green;
    blue_[pending_] = blue;
    if (++pending_ == kColours) {
      Flush();
    }
  }

  void Flush() {
    adjuster_.AdjustPlanes(red_, green_, blue_, pending_);
    for (std::size_t i = 0; i < pending_; ++i) {
      out_[0] = 0;
      out_[1] = red_[i];
      out_[2] = green_[i];
      out_[3] = blue_[i];
      out_ += kNodeSize;
    }
    pending_ = 0;
  }

 private:
  static constexpr std::size_t kColours = 128;
  ColorAdjuster& adjuster_;
  std::uint8_t* out_;
  std::uint8_t red_[kColours];
  std::uint8_t green_[kColours];
  std::uint8_t blue_[kColours];
  std::size_t pending_ = 0;
};

template <std::uint8_t (*Coordinate)(int)>
void AddLattice(BlockWriter& writer, std::uint8_t points) {
  for (std::uint8_t r = 0; r < points; ++r) {
    for (std::uint8_t g = 0; g < points; ++g) {
      for (std::uint8_t b = 0; b < points; ++b) {
        writer.Add(Coordinate(r), Coordinate(g), Coordinate(b));
      }
    }
  }
}

}  // namespace

// The device types whose printers take the 17x17x17 grid; every other takes the interleaved form.
constexpr std::int32_t kGridDeviceTypes[] = {7, 10, 11, 12, 13, 14, 15};

SliderLutForm SliderLutFormFor(std::int32_t deviceType) {
  for (const std::int32_t grid : kGridDeviceTypes) {
    if (deviceType == grid) {
      return SliderLutForm::kGrid;
    }
  }
  return SliderLutForm::kInterleaved;
}

std::uint32_t SliderPacketSize(SliderLutForm form) {
  return form == SliderLutForm::kGrid ? SLIDEPACK_GRID_PACKET_SIZE
                                      : SLIDEPACK_INTERLEAVED_PACKET_SIZE;
}

// Both walks take the batch path where the adjuster says it runs blocks (the module's own two,
// with a floating-point stage on), whose AdjustPlanes gives every node AdjustPixel's bytes and
// cannot throw. Any other adjuster gets one AdjustPixel call per node in node order, each node
// written as soon as it is adjusted, so that a throw at a node leaves exactly the nodes before it
// written.
std::int32_t BuildGridLut(ColorAdjuster& adjuster, std::uint8_t* buffer) {
  try {
    if (adjuster.AdjustsInBlocks()) {
      BlockWriter writer(adjuster, buffer);
      AddLattice<GridCoordinate>(writer, kGridPoints);
      writer.Flush();
    } else {
      WriteLattice<GridCoordinate>(adjuster, buffer, kGridPoints);
    }
  } catch (...) {
    return -1;
  }
  return 0;
}

std::int32_t BuildInterleavedLut(ColorAdjuster& adjuster, std::uint8_t* buffer) {
  try {
    if (adjuster.AdjustsInBlocks()) {
      // The second lattice's nodes follow the first's directly, so blocks run across the seam.
      BlockWriter writer(adjuster, buffer);
      AddLattice<CoarseCoordinate>(writer, kCoarsePoints);
      AddLattice<FineCoordinate>(writer, kFinePoints);
      writer.Flush();
    } else {
      std::uint8_t* out = WriteLattice<CoarseCoordinate>(adjuster, buffer, kCoarsePoints);
      WriteLattice<FineCoordinate>(adjuster, out, kFinePoints);
    }
  } catch (...) {
    return -1;
  }
  return 0;
}

ColorAdjuster* MakeColorAdjuster(std::int32_t rangeMode) {
  if (rangeMode == 1) {
    return new (std::nothrow) RangeLimitedColorAdjuster();
  }
  return new (std::nothrow) ColorAdjuster();
}

std::int32_t LoadSliders(ColorAdjuster& adjuster, const PackagerDescriptor& descriptor) {
  return adjuster.SetSliders(descriptor.saturationSlider, descriptor.toneSlider,
                             descriptor.whitePointSlider, descriptor.blackSlider,
                             descriptor.cyanSlider, descriptor.magentaSlider,
                             descriptor.yellowSlider);
}

std::int32_t FillSliderPacket(const PackagerDescriptor& descriptor, std::uint8_t* buffer,
                              std::uint32_t bufferSize, AdjusterFactory makeAdjuster) {
  ColorAdjuster* adjuster = makeAdjuster(descriptor.rangeMode);
  if (adjuster == nullptr) {
    return -1;
  }
  // A rejected slider is no failure here: the adjuster then passes colours through unchanged.
  LoadSliders(*adjuster, descriptor);
  const SliderLutForm form = SliderLutFormFor(descriptor.deviceType);
  if (bufferSize < SliderPacketSize(form)) {
    delete adjuster;
    return -1;
  }
  const std::int32_t result = form == SliderLutForm::kGrid ? BuildGridLut(*adjuster, buffer)
                                                           : BuildInterleavedLut(*adjuster, buffer);
  delete adjuster;
  return result;
}

}  // namespace slidepack
