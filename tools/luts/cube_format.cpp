// SPDX-License-Identifier: MIT
// Standard C++ only, no other library: the browser playground compiles this file as it stands.
#include "cube_format.h"

namespace slidepack::tooling {
namespace {

constexpr int kPoints = 17;
constexpr std::size_t kGridPacketSize = 4 * kPoints * kPoints * kPoints;

// level / 255 with six decimals, rounded up in the last: readers that truncate value x 255 to a
// level, as ffmpeg does, then still get the level back, and readers that round get it too. Done
// in integers, so no locale's decimal separator can slip in.
void AppendLevel(std::string& text, std::uint8_t level) {
  const unsigned millionths = (level * 1000000u + 254u) / 255u;
  text += static_cast<char>('0' + millionths / 1000000u);
  text += '.';
  char digits[6];
  unsigned rest = millionths % 1000000u;
  for (int i = 5; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + rest % 10u);
    rest /= 10u;
  }
  text.append(digits, 6);
}

}  // namespace

std::string CubeFromGridPacket(const std::uint8_t* packet, std::size_t size,
                               const std::string& title) {
  if (size != kGridPacketSize) {
    return {};
  }
  std::string text = "TITLE \"";
  for (char c : title) {
    text += c == '"' ? '\'' : (c == '\n' || c == '\r') ? ' ' : c;
  }
  text += "\"\nLUT_3D_SIZE 17\nDOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n";
  text.reserve(text.size() + kGridPacketSize / 4 * 27);
  for (int b = 0; b < kPoints; ++b) {
    for (int g = 0; g < kPoints; ++g) {
      for (int r = 0; r < kPoints; ++r) {
        const std::uint8_t* node = packet + 4 * (r * kPoints * kPoints + g * kPoints + b);
        AppendLevel(text, node[1]);
        text += ' ';
        AppendLevel(text, node[2]);
        text += ' ';
        AppendLevel(text, node[3]);
        text += '\n';
      }
    }
  }
  return text;
}

}  // namespace slidepack::tooling
