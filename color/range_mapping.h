// SPDX-License-Identifier: MIT
#pragma once
// The range-limited adjuster's two mappings, shared by its one-colour and its block path. Signed
// integer arithmetic; divisions truncate toward zero, so -8160 / 223 is -36.
#include <algorithm>
#include <cstdint>

namespace slidepack::range_mapping {

// A channel of 32..255 stretched to 0..255: q, negative below 32 (down to -36 at 0).
inline int Stretch(std::uint8_t value) {
  return (value - 32) * 255 / 223;
}

// What the base pipeline is given for a stretched q: its part from 0 up.
inline std::uint8_t StretchedChannel(int q) {
  return static_cast<std::uint8_t>(std::max(q, 0));
}

// Puts back the part of the stretch that was cut off below 0, then squeezes into 32..255.
inline std::uint8_t Squeeze(int adjusted, int q) {
  const int d = adjusted - StretchedChannel(q) + q;
  const int out = d * 223 / 255 + 32;
  return static_cast<std::uint8_t>(out > 255 ? 255 : out);
}

}  // namespace slidepack::range_mapping
