// SPDX-License-Identifier: MIT
#pragma once
// Saturation stage: converts a colour to hue, saturation and intensity, passes the saturation
// through the saturation curve and converts back with the same hue and intensity. Both forms are
// built from the steps of hsi_color.h.
#include <array>
#include <cstddef>
#include <cstdint>

#include "color/adjustment_curve.h"
#include "color/hsi_color.h"

namespace slidepack {

struct SaturationStage {
  const AdjustmentCurve& curve;

  // One colour, in place, with the maths functions of Maths (see stage_maths.h).
  template <class Maths>
  void AdjustColour(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;

  // count colours held as three arrays of channels, at most kColours, each given exactly the bytes
  // of AdjustColour<RoundedMaths>, two colours to a Pair, the arc cosines of the block taken
  // together and then its cosines.
  static constexpr std::size_t kColours = 128;
  void AdjustBlock(std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue,
                   std::size_t count) const;
};

template <class Maths>
void SaturationStage::AdjustColour(std::uint8_t& red, std::uint8_t& green,
                                   std::uint8_t& blue) const {
  // All three channels are read before any is written.
  HsiColor color = HsiColor::FromRgb<Maths>(red, green, blue);
  color.MapSaturation(curve);
  const std::array<std::int32_t, 3> channels = color.ToRgbBeforeClamp<Maths>();
  red = hsi::ClampToChannel(channels[0]);
  green = hsi::ClampToChannel(channels[1]);
  blue = hsi::ClampToChannel(channels[2]);
}

}  // namespace slidepack
