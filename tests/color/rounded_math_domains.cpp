// SPDX-License-Identifier: MIT
// Evaluates the rounded power, arc cosine and cosine on every argument that the white point and
// saturation stages can give them (all 16,777,216 input colours) and prints, per use, the number
// of calls and the SHA-256 of the results. Built for every platform; two platforms' outputs must
// be identical. With --library it also counts how often the C library's function differs.
// Usage: slidepack_rounded_math_domains [--library] [--stride N]  (N: every Nth red level)
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "color/rounded_math.h"
#include "color/white_point_table.h"
#include "tests/support/sha256.h"

namespace {

using slidepack::testing::Sha256;
namespace rounded = slidepack::rounded;

// Collects one use's results. The hash depends on the order of the Record calls, so the loop order
// in main is part of what two platforms' outputs compare.
struct Use {
  explicit Use(const char* useName) : name(useName) {}

  const char* name;
  Sha256 hash;
  std::int64_t calls = 0;
  std::int64_t libraryDiffers = 0;

  // Hashes the raw bytes of the double, so a difference in the last bit changes the digest.
  // Without --library callers pass value twice and the difference count stays 0.
  void Record(double value, double library) {
    hash.Update(&value, sizeof value);
    ++calls;
    // Compares bit patterns, not values: 0.0 and -0.0 count as different, which == would miss.
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, &value, sizeof a);
    std::memcpy(&b, &library, sizeof b);
    libraryDiffers += a != b ? 1 : 0;
  }
};

// The order of the additions fixes the rounding of the sum, and so the arguments that reach the
// functions under test.
double RowTimes(const std::array<double, 3>& row, double first, double second, double third) {
  double sum = row[0] * first;
  sum = sum + row[1] * second;
  sum = sum + row[2] * third;
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace slidepack;
  bool library = false;
  int stride = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--library") == 0) {
      library = true;
    } else if (std::strcmp(argv[i], "--stride") == 0 && i + 1 < argc) {
      // atoi gives 0 for text that is no number, which becomes 1 below. A final --stride without a
      // value falls through to the usage message.
      stride = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: slidepack_rounded_math_domains [--library] [--stride N]\n");
      return 2;
    }
  }
  // A stride of 0 would never advance red, and the sweep would not end.
  if (stride < 1) {
    stride = 1;
  }
  // The loop below picks entries by index, so their order must match uses[0] to uses[6].
  std::array<Use, 7> uses{Use("pow X/Xn"),  Use("pow Y"),    Use("pow Z/Zn"), Use("pow fX'^3"),
                          Use("pow fZ'^3"), Use("acos hue"), Use("cos h")};
  Use cosComplement("cos 60-h");
  // Returns the rounded result even with --library, so later arguments and the hashes are the same
  // with or without that option.
  auto pow = [&](Use& use, double x, double y) {
    const double value = rounded::Pow(x, y);
    use.Record(value, library ? std::pow(x, y) : value);
    return value;
  };

  for (int red = 0; red < 256; red += stride) {
    for (int green = 0; green < 256; ++green) {
      for (int blue = 0; blue < 256; ++blue) {
        // The white point stage's arguments (its steps 1 to 7).
        const double r = red / kChannelScale;
        const double g = green / kChannelScale;
        const double b = blue / kChannelScale;
        const double x = RowTimes(kRgbToXyz[0], r, g, b);
        const double y = RowTimes(kRgbToXyz[1], r, g, b);
        const double z = RowTimes(kRgbToXyz[2], r, g, b);
        const double fX = pow(uses[0], x / kReferenceWhiteX, kCubeRootExponent);
        const double fY = pow(uses[1], y, kCubeRootExponent);
        const double fZ = pow(uses[2], z / kReferenceWhiteZ, kCubeRootExponent);
        const double aStar = (fX - fY) * kAStarFactor;
        const double bStar = (fY - fZ) * kBStarFactor;
        const double fL = y > kLightnessThreshold ? fY : kLinearSlope * y + kLinearOffset;
        // Scaling and unscaling may round, so this need not equal fX - fY + fL exactly; keep the
        // detour.
        const double fXPrime = aStar / kAStarFactor + fL;
        const double fZPrime = fL - bStar / kBStarFactor;
        if (fXPrime > kInverseThreshold) {
          pow(uses[3], fXPrime, kCubeExponent);
        }
        if (fZPrime > kInverseThreshold) {
          pow(uses[4], fZPrime, kCubeExponent);
        }

        // The saturation stage's arguments (its steps 5 and 11).
        const int d = (red - green) * (red - green) + (red - blue) * (green - blue);
        const double root = std::sqrt(static_cast<double>(d));
        double hue = 0.0;
        if (root != 0.0) {
          const double cosine = static_cast<double>(2 * red - green - blue) * 0.5 / root;
          const double angle = rounded::Acos(cosine);
          uses[5].Record(angle, library ? std::acos(cosine) : angle);
          hue = angle * 57.3;
        }
        // The arc cosine covers only half the circle. (200, 50, 100) gives the same 19.108,
        // mirrored here to 340.892.
        if (blue > green) {
          hue = 360.0 - hue;
        }
        double h = hue;
        // Folds hue into its sector: 340.892 becomes 100.892, while exactly 120 or 240 stays in
        // the lower sector.
        if (hue > 240.0) {
          h = hue - 240.0;
        } else if (hue > 120.0) {
          h = hue - 120.0;
        }
        const double first = h / 57.3;
        const double second = (60.0 - h) / 57.3;
        const double a = rounded::Cos(first);
        const double c = rounded::Cos(second);
        uses[6].Record(a, library ? std::cos(first) : a);
        cosComplement.Record(c, library ? std::cos(second) : c);
      }
    }
  }
  auto print = [&](Use& use) {
    std::printf("%-10s %9lld calls %s", use.name, static_cast<long long>(use.calls),
                use.hash.HexDigest().c_str());
    if (library) {
      std::printf("  C library differs %lld", static_cast<long long>(use.libraryDiffers));
    }
    std::printf("\n");
  };
  for (Use& use : uses) {
    print(use);
  }
  print(cosComplement);
  return 0;
}
