// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>

// Constants of the white point stage: read-only data shared by all adjusters. Every value is part
// of the packet format and is kept exactly as it stands.
namespace slidepack {

// One white point per row; row k alone makes up the white at position k = 4 - slider / 12.5.
// Z rises strictly from row 0 to row 8. Only X and Z are read; Y is 1.0 throughout.
//                                                                 X        Y       Z         slider
inline constexpr std::array<std::array<double, 3>, 9> whitePointTable = {{
    {0.9763, 1.0, 0.7199},  // +50
    {0.9638, 1.0, 0.8241},  // (+37.5)
    {0.9656, 1.0, 0.9203},  // +25
    {0.9523, 1.0, 1.008},   // (+12.5)
    {0.9502, 1.0, 1.0875},  // 0: the reference white
    {0.9496, 1.0, 1.1598},  // (-12.5)
    {0.9495, 1.0, 1.2251},  // -25
    {0.9502, 1.0, 1.284},   // (-37.5)
    {0.951, 1.0, 1.3374},   // never read: position 8 takes the end white point
}};
inline constexpr int kEndWhitePointRow = 8;

// Stored whenever the position's integer part is 8 (slider -50 and below), in place of row 8.
inline constexpr double kEndWhiteX = 0.9523;
inline constexpr double kEndWhiteZ = 1.3855;

// The slider's position in the table: p = 4 - slider / 12.5.
inline constexpr double kCentrePosition = 4.0;
inline constexpr double kSliderStepsPerRow = 12.5;
// Slider values beyond these would need rows outside the table.
inline constexpr int kWhitePointSliderMin = -62;
inline constexpr int kWhitePointSliderMax = 62;

// The white under which a pixel enters CIELAB (Y is 1); row 4 of the table.
inline constexpr double kReferenceWhiteX = 0.9502;
inline constexpr double kReferenceWhiteZ = 1.0875;

// Normalised red, green, blue to X, Y, Z: EBU primaries with a D65 white, to four decimals, but the
// Z row keeps 0.1295 and 0.9394 where a fresh computation gives 0.1296 and 0.9393.
//                                                           red     green   blue
inline constexpr std::array<std::array<double, 3>, 3> kRgbToXyz = {{
    {0.4306, 0.3415, 0.1784},  // X
    {0.222, 0.7067, 0.0713},   // Y
    {0.0202, 0.1295, 0.9394},  // Z
}};

// X', Y, Z' back to red, green, blue. Not the exact inverse of kRgbToXyz: the blue row's X' entry
// is 0.0585 where inversion gives 0.0677, so forward and back is not the identity.
//                                                           X'       Y        Z'
inline constexpr std::array<std::array<double, 3>, 3> kXyzToRgb = {{
    {3.0627, -1.3928, -0.4759},  // red
    {-0.9689, 1.8756, 0.0417},   // green
    {0.0585, -0.2286, 1.069},    // blue
}};

inline constexpr double kChannelScale = 255.0;
inline constexpr double kCubeRootExponent = 0.3333333333333333;  // the double nearest 1/3
inline constexpr double kCubeExponent = 3.0;
inline constexpr double kAStarFactor = 500.0;
inline constexpr double kBStarFactor = 200.0;
// Y at or below this takes the linear lightness term kLinearSlope * Y + kLinearOffset.
inline constexpr double kLightnessThreshold = 0.008856;
inline constexpr double kLinearSlope = 7.787;
inline constexpr double kLinearOffset = 0.13793103448275862;  // 16/116
// The linear lightness term at kLightnessThreshold (not 6/29): above it xr and zr are cubes.
inline constexpr double kInverseThreshold = 0.2068927064827586;
inline constexpr double kInverseSlope = 0.1284191601386927;  // 1 / 7.787
// Protection weight: a lightness part from 0.6 up, and a neutrality part for spans below 0.2.
inline constexpr double kLightThreshold = 0.6;
inline constexpr double kLightSpan = 0.4;
inline constexpr double kNeutralThreshold = 0.8;
inline constexpr double kNeutralGain = 1.5;

// Per channel byte v, what the stage computes from v alone, each value the same IEEE operations
// as per pixel, done once at compile time. The channel's fraction v / 255.0:
inline constexpr std::array<double, 256> kChannelFractions = [] {
  std::array<double, 256> fractions{};
  for (std::size_t v = 0; v < fractions.size(); ++v) {
    fractions[v] = static_cast<double>(v) / kChannelScale;
  }
  return fractions;
}();
// The protection weight's lightness part t for a smallest channel v: (v / 255.0 - 0.6) / 0.4, at
// least 0.
inline constexpr std::array<double, 256> kLightnessParts = [] {
  std::array<double, 256> parts{};
  for (std::size_t v = 0; v < parts.size(); ++v) {
    const double t = (kChannelFractions[v] - kLightThreshold) / kLightSpan;
    parts[v] = t < 0.0 ? 0.0 : t;
  }
  return parts;
}();

}  // namespace slidepack
