// SPDX-License-Identifier: MIT
// Standard C++ only, no other library: the browser playground compiles this file as it stands.
#include "cube_format.h"

#include "tools/packets/grid_placement.h"

namespace slidepack::tooling {
namespace {

constexpr int kPoints = 17;
constexpr std::size_t kGridPacketSize = 4 * kPoints * kPoints * kPoints;

// level / 255 with six decimals, rounded up in the last: a reader that truncates value x 255 to a
// level, as ffmpeg does, then still gets a node's own level back from the node, and readers that
// round get it too. Done in integers, so no locale's decimal separator can slip in.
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

// numerator / denominator (at most 1) with eight decimals, rounded to the nearest.
void AppendFraction(std::string& text, unsigned long long numerator,
                    unsigned long long denominator) {
  const unsigned long long scaled = (numerator * 200000000ull + denominator) / (2 * denominator);
  text += static_cast<char>('0' + scaled / 100000000ull);
  text += '.';
  char digits[8];
  unsigned long long rest = scaled % 100000000ull;
  for (int i = 7; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + rest % 10u);
    rest /= 10u;
  }
  text.append(digits, 8);
}

void AppendTitle(std::string& text, const std::string& title) {
  text += "TITLE \"";
  for (char c : title) {
    text += c == '"' ? '\'' : (c == '\n' || c == '\r') ? ' ' : c;
  }
  text += "\"\n";
}

// The nodes, red changing fastest (the packet has blue fastest: a transposed order).
void AppendNodes(std::string& text, const std::uint8_t* packet) {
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
}

}  // namespace

std::string CubeWithShaperFromGridPacket(const std::uint8_t* packet, std::size_t size,
                                         const std::string& title) {
  if (size != kGridPacketSize) {
    return {};
  }
  // OpenColorIO's reader of this form takes no TITLE line: the title goes in a comment.
  std::string text = "# ";
  for (char c : title) {
    text += (c == '\n' || c == '\r') ? ' ' : c;
  }
  text += "\n";
  text +=
      "LUT_1D_SIZE 256\nLUT_1D_INPUT_RANGE 0.0 1.0\nLUT_3D_SIZE 17\nLUT_3D_INPUT_RANGE 0.0 1.0\n";
  // Level k of 255 goes to (i + (k - low) / step) / 16, where low = 255 i / 16 truncated is the
  // level the module fed the adjuster for node i and step the cell's width: the lattice levels
  // land on the grid points exactly, the ones between go linearly.
  for (int level = 0; level < 256; ++level) {
    const GridPlacement place = PlaceOnGrid(level);
    std::string entry;
    AppendFraction(entry, static_cast<unsigned long long>(place.node * place.width + place.offset),
                   static_cast<unsigned long long>(16 * place.width));
    text += entry + ' ' + entry + ' ' + entry + '\n';
  }
  AppendNodes(text, packet);
  return text;
}

std::string CubeFromGridPacket(const std::uint8_t* packet, std::size_t size,
                               const std::string& title) {
  if (size != kGridPacketSize) {
    return {};
  }
  std::string text;
  AppendTitle(text, title);
  text += "LUT_3D_SIZE 17\nDOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n";
  AppendNodes(text, packet);
  return text;
}

}  // namespace slidepack::tooling
