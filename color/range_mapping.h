// SPDX-License-Identifier: MIT
#pragma once
// The range-limited adjuster's step before and after the base pipeline, channel by channel: used
// by its AdjustPixel and, across a block, around the blocks of its batch path. Signed integer
// arithmetic; divisions truncate toward zero, so -8160 / 223 is -36.
#include <algorithm>
#include <cstdint>

namespace slidepack::range_mapping {

// Stretches a channel from 32..255 to 0..255 in place and returns the whole stretch q, which goes
// below 0 for channels below 32 (down to -36 at 0); the base pipeline is given its part from 0 up.
inline int Stretch(std::uint8_t& channel) {
  const int q = (channel - 32) * 255 / 223;
  channel = static_cast<std::uint8_t>(std::max(q, 0));
  return q;
}

// Puts back the part of the stretch q that was cut off below 0, then squeezes the adjusted
// channel into 32..255 in place.
inline void Squeeze(std::uint8_t& channel, int q) {
  const int d = channel - std::max(q, 0) + q;
  const int out = d * 223 / 255 + 32;
  channel = static_cast<std::uint8_t>(out > 255 ? 255 : out);
}

}  // namespace slidepack::range_mapping
