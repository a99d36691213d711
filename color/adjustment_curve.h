// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace slidepack {

// Maps a level 0..255 to a new level; built once per slider value, read per pixel.
using AdjustmentCurve = std::array<std::uint8_t, 256>;

// The curve sliders accept -50..+50; 0 gives the identity.
inline constexpr int kSliderMin = -50;
inline constexpr int kSliderMax = 50;

// Base curves on a scale where 65536 stands for level 256: the full bend of a slider at +50
// (positive) and -50 (negative). They mirror each other: pos[i] + neg[255 - i] == 65536.
extern const std::array<std::uint32_t, 256> positiveCurveBase;
extern const std::array<std::uint32_t, 256> negativeCurveBase;

// Fills the curve for one slider value. Returns false, leaving the curve untouched, when the
// slider lies outside -50..+50 or the curve pointer is null.
bool BuildCurve(std::int8_t slider, AdjustmentCurve* curve);

}  // namespace slidepack
