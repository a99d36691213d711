// SPDX-License-Identifier: MIT
// Evaluates the rounded power, arc cosine and cosine on every argument that the white point and
// saturation stages can give them (all 16,777,216 input colours, or every Nth red level with
// --stride N) and prints, per use, the number of calls. With --out DIR it also writes DIR/math.txt
// (the stride and the calls per use) and DIR/math.bin: every result's 8 bytes as computed, in
// memory order (little-endian on every target), colour after colour and, within a colour, in
// the order the stages call them. Built for every platform; what two platforms write must be
// identical, and the Linux side hashes and compares it (scripts/compare-targets.sh). With
// --library it also counts how often the C library's function differs. Every argument also goes
// through the block forms of maths/block_math.h, a row of 256 colours at a time, and the program
// fails if any of their results differs from the one-argument function's in a single bit.
// Usage: slidepack_rounded_math_domains [--library] [--stride N] [--out DIR]
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "color/white_point_table.h"
#include "maths/block_math.h"
#include "maths/rounded_math.h"
#include "tests/support/result_file.h"

namespace {

using slidepack::testing::ResultFile;
namespace rounded = slidepack::rounded;

struct Use {
  explicit Use(const char* useName) : name(useName) {}

  const char* name;
  std::int64_t calls = 0;
  std::int64_t libraryDiffers = 0;

  void Record(ResultFile* results, double value, double library) {
    if (results != nullptr) {
      results->Write(&value, sizeof value);
    }
    ++calls;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, &value, sizeof a);
    std::memcpy(&b, &library, sizeof b);
    libraryDiffers += a != b ? 1 : 0;
  }
};

// The arguments of one function in a row of colours with the one-argument results, checked
// against the block form's results for the same arguments.
struct BlockCheck {
  std::vector<double> arguments;
  std::vector<double> expected;
  std::vector<double> results;
  std::int64_t differing = 0;

  void Add(double argument, double value) {
    arguments.push_back(argument);
    expected.push_back(value);
  }

  template <class Block>
  void Check(Block block) {
    results.assign(arguments.size(), 0.0);
    block(arguments.data(), results.data(), arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      differing += std::memcmp(&results[i], &expected[i], sizeof(double)) != 0 ? 1 : 0;
    }
    arguments.clear();
    expected.clear();
  }
};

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
  std::string out;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--library") == 0) {
      library = true;
    } else if (std::strcmp(argv[i], "--stride") == 0 && i + 1 < argc) {
      stride = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: slidepack_rounded_math_domains [--library] [--stride N] [--out DIR]\n");
      return 2;
    }
  }
  if (stride < 1 || stride > 255) {
    std::fprintf(stderr, "slidepack_rounded_math_domains: --stride must be 1..255\n");
    return 2;
  }
  std::unique_ptr<ResultFile> results;
  if (!out.empty()) {
    results = std::make_unique<ResultFile>(out + "/math.bin");
  }
  ResultFile* const stream = results.get();
  std::array<Use, 7> uses{Use("pow X/Xn"),  Use("pow Y"),    Use("pow Z/Zn"), Use("pow fX'^3"),
                          Use("pow fZ'^3"), Use("acos hue"), Use("cos h")};
  Use cosComplement("cos 60-h");
  BlockCheck cubeRoots;
  BlockCheck cubes;
  BlockCheck arcCosines;
  BlockCheck cosines;
  auto pow = [&](Use& use, double x, double y) {
    const double value = rounded::Pow(x, y);
    use.Record(stream, value, library ? std::pow(x, y) : value);
    (y == 3.0 ? cubes : cubeRoots).Add(x, value);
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
          uses[5].Record(stream, angle, library ? std::acos(cosine) : angle);
          arcCosines.Add(cosine, angle);
          hue = angle * 57.3;
        }
        if (blue > green) {
          hue = 360.0 - hue;
        }
        double h = hue;
        if (hue > 240.0) {
          h = hue - 240.0;
        } else if (hue > 120.0) {
          h = hue - 120.0;
        }
        const double first = h / 57.3;
        const double second = (60.0 - h) / 57.3;
        const double a = rounded::Cos(first);
        const double c = rounded::Cos(second);
        uses[6].Record(stream, a, library ? std::cos(first) : a);
        cosComplement.Record(stream, c, library ? std::cos(second) : c);
        cosines.Add(first, a);
        cosines.Add(second, c);
      }
      cubeRoots.Check([](const double* x, double* r, std::size_t n) {
        rounded::PowBlock(x, kCubeRootExponent, r, n);
      });
      cubes.Check(
          [](const double* x, double* r, std::size_t n) { rounded::PowBlock(x, 3.0, r, n); });
      arcCosines.Check(rounded::AcosBlock);
      cosines.Check(rounded::CosBlock);
    }
  }
  const std::int64_t blockDiffers =
      cubeRoots.differing + cubes.differing + arcCosines.differing + cosines.differing;
  std::printf(
      "block forms differ %lld (cube roots %lld, cubes %lld, arc cosines %lld, cosines "
      "%lld)\n",
      static_cast<long long>(blockDiffers), static_cast<long long>(cubeRoots.differing),
      static_cast<long long>(cubes.differing), static_cast<long long>(arcCosines.differing),
      static_cast<long long>(cosines.differing));
  std::string summary = "stride " + std::to_string(stride) + "\n";
  auto print = [&](const Use& use) {
    std::printf("%-10s %9lld calls", use.name, static_cast<long long>(use.calls));
    if (library) {
      std::printf("  C library differs %lld", static_cast<long long>(use.libraryDiffers));
    }
    std::printf("\n");
    summary += std::string(use.name) + " " + std::to_string(use.calls) + "\n";
  };
  for (const Use& use : uses) {
    print(use);
  }
  print(cosComplement);
  if (blockDiffers != 0) {
    std::fprintf(stderr, "slidepack_rounded_math_domains: the block forms differ\n");
    return 1;
  }
  if (!results) {
    return 0;
  }
  const bool written = results->Close();
  ResultFile listing(out + "/math.txt");
  listing.Print(summary);
  const bool listed = listing.Close();
  return written && listed ? 0 : 1;
}
