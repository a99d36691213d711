// SPDX-License-Identifier: MIT
// Writes the browser test's photograph: a made-up landscape (sky with a sun and clouds, hazy
// mountains, a lake, a meadow, a red cabin, flowers) with film grain, so that it has the smooth
// gradients and the many distinct colours of a real photograph. The same bytes on every run.
// With --distinct it writes the worst case for a preview instead: every pixel a different colour.
// Written through the tool's imaging library; with --cmyk, the same landscape as a CMYK JPEG
// (Adobe's marker, as a prepress program writes it) through the tests' own libjpeg writer, since
// the tool writes no CMYK.
// Usage: slidepack_test_photograph [--jpeg | --distinct | --cmyk] OUT [WIDTH HEIGHT]
//        (PNG unless --jpeg or --cmyk; default 1600 x 1250, 2 megapixels)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "support/test_images.h"
#include "tools/files/output_file.h"
#include "tools/images/image.h"
#include "tools/images/image_file.h"

namespace {

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x85ebca6bu;
  h ^= h >> 16;
  return h;
}

double Lattice(int x, int y, std::uint32_t seed) {
  return Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed) / 4294967296.0;
}

// Smooth value noise in 0..1 and its sum over octaves.
double Noise(double x, double y, std::uint32_t seed) {
  const int ix = static_cast<int>(std::floor(x));
  const int iy = static_cast<int>(std::floor(y));
  const double fx = x - ix;
  const double fy = y - iy;
  const double sx = fx * fx * (3 - 2 * fx);
  const double sy = fy * fy * (3 - 2 * fy);
  const double top = Lattice(ix, iy, seed) * (1 - sx) + Lattice(ix + 1, iy, seed) * sx;
  const double bottom = Lattice(ix, iy + 1, seed) * (1 - sx) + Lattice(ix + 1, iy + 1, seed) * sx;
  return top * (1 - sy) + bottom * sy;
}

double Fbm(double x, double y, std::uint32_t seed, int octaves) {
  double sum = 0;
  double amplitude = 0.5;
  double total = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amplitude * Noise(x, y, seed + static_cast<std::uint32_t>(i));
    total += amplitude;
    x *= 2.03;
    y *= 2.03;
    amplitude *= 0.5;
  }
  return sum / total;
}

struct Colour {
  double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Colour Scale(Colour c, double k) {
  return {c.r * k, c.g * k, c.b * k};
}

// The scene at (u, v) in 0..1, v downwards; sizes scale with the picture.
Colour Scene(double u, double v, double aspect) {
  const double horizon = 0.52;
  const double mountain = 0.34 + 0.12 * Fbm(u * 3.0, 0.5, 11, 5) + 0.04 * std::sin(u * 7.0);
  const double lakeEnd = 0.66;
  auto sky = [&](double sv) {
    Colour c = Mix({28, 74, 160}, {196, 214, 232}, std::pow(sv / horizon, 1.4));
    const double du = (u - 0.72) * aspect;
    const double dv = sv - 0.2;
    const double d = std::sqrt(du * du + dv * dv);
    c = Mix(c, {255, 244, 214}, 0.55 * std::exp(-d * 9.0));
    c = Mix(c, {255, 252, 240}, d < 0.045 ? 1.0 : 0.0);
    const double cloud = Fbm(u * 4.0 * aspect, sv * 9.0, 23, 6);
    return Mix(c, {246, 246, 250}, (cloud - 0.52) * 3.2 * (1.0 - sv / horizon * 0.6));
  };
  auto upper = [&](double uv) {
    if (uv < mountain) {
      return sky(uv);
    }
    const double depth = (uv - mountain) / (horizon - mountain);
    const double rock = Fbm(u * 18.0, uv * 30.0, 37, 5);
    Colour c = Mix({92, 104, 128}, {58, 76, 70}, depth);
    c = Scale(c, 0.8 + 0.4 * rock);
    return Mix(c, {170, 186, 206}, 0.45 * (1.0 - depth));  // haze
  };
  if (v < horizon) {
    return upper(v);
  }
  if (v < lakeEnd) {
    // The lake mirrors the sky and the mountains, darker, broken by ripples.
    const double ripple = 0.006 * std::sin(v * 700.0 + 8.0 * Fbm(u * 16.0, v * 50.0, 41, 3));
    const Colour mirrored = upper(std::max(0.0, 2 * horizon - v + ripple));
    return Mix(Scale(mirrored, 0.7), {18, 46, 62}, (v - horizon) / (lakeEnd - horizon) * 0.7);
  }
  // The meadow, lighter far away, with a red cabin and flowers.
  const double near = (v - lakeEnd) / (1.0 - lakeEnd);
  const double grass = Fbm(u * 60.0 * (0.3 + near), v * 80.0, 53, 5);
  Colour c = Mix({118, 150, 62}, {38, 74, 24}, near);
  c = Scale(c, 0.7 + 0.6 * grass);
  if (u > 0.18 && u < 0.34 && v > 0.71 && v < 0.82) {
    const double plank = std::fmod(v * 220.0, 1.0) < 0.12 ? 0.7 : 1.0;
    c = Scale(Colour{168, 42, 32}, plank * (0.9 + 0.2 * Fbm(u * 90, v * 40, 61, 3)));
    if (u > 0.24 && u < 0.28 && v > 0.75) {
      c = {52, 34, 24};  // the door
    }
  }
  if (v > 0.66 && v <= 0.71 && std::fabs(u - 0.26) < 0.1 * (v - 0.66) / 0.05) {
    c = Scale(Colour{78, 66, 62}, 0.85 + 0.3 * Fbm(u * 120, v * 120, 67, 2));  // the roof
  }
  const std::uint32_t cell =
      Hash(static_cast<std::uint32_t>(u * 400), static_cast<std::uint32_t>(v * 300), 71);
  if (near > 0.2 && cell % 97 == 0) {
    c = cell % 2 ? Colour{236, 200, 40} : Colour{214, 40, 64};
  }
  return c;
}

std::uint8_t Grain(double value, std::uint32_t x, std::uint32_t y, std::uint32_t channel) {
  const double noise = (Hash(x, y, 101 + channel) % 1001) / 1000.0 +
                       (Hash(x, y, 211 + channel) % 1001) / 1000.0 - 1.0;  // triangular, -1..1
  return static_cast<std::uint8_t>(std::clamp(std::lround(value + 8.0 * noise), 0L, 255L));
}

// Pixel i gets colour (i * an odd number) modulo 2^24: a different colour for each of up to 2^24
// pixels, scattered over the whole cube.
std::vector<std::uint8_t> EveryColourOnce(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(width) * height; ++i) {
    const std::uint32_t colour = (i * 0x9E3779u) & 0xFFFFFFu;
    rgb[3 * i] = static_cast<std::uint8_t>(colour >> 16);
    rgb[3 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
    rgb[3 * i + 2] = static_cast<std::uint8_t>(colour);
  }
  return rgb;
}

std::vector<std::uint8_t> Render(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  const double aspect = static_cast<double>(width) / height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Colour c = Scene((x + 0.5) / width, (y + 0.5) / height, aspect);
      std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
      const auto ux = static_cast<std::uint32_t>(x);
      const auto uy = static_cast<std::uint32_t>(y);
      p[0] = Grain(c.r, ux, uy, 0);
      p[1] = Grain(c.g, ux, uy, 1);
      p[2] = Grain(c.b, ux, uy, 2);
    }
  }
  return rgb;
}

// The picture as CMYK (no black, each ink the complement of its channel).
std::vector<std::uint8_t> EncodeCmykJpeg(const slidepack::tooling::Image& image) {
  std::vector<std::uint8_t> inks(image.pixels.size() / 3 * 4);
  for (std::size_t i = 0; i < image.pixels.size() / 3; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      inks[4 * i + c] = static_cast<std::uint8_t>(255 - image.pixels[3 * i + c]);
    }
    inks[4 * i + 3] = 0;
  }
  return slidepack::testing::WriteJpeg(image.width, image.height, JCS_CMYK, inks);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool jpeg = argc > 1 && std::strcmp(argv[1], "--jpeg") == 0;
  const bool distinct = argc > 1 && std::strcmp(argv[1], "--distinct") == 0;
  const bool cmyk = argc > 1 && std::strcmp(argv[1], "--cmyk") == 0;
  if (jpeg || distinct || cmyk) {
    ++first;
  }
  if (argc != first + 1 && argc != first + 3) {
    std::fprintf(stderr,
                 "usage: slidepack_test_photograph [--jpeg | --distinct | --cmyk] OUT "
                 "[WIDTH HEIGHT]\n");
    return 2;
  }
  int width = 1600;
  int height = 1250;
  if (argc == first + 3) {
    width = std::atoi(argv[first + 1]);
    height = std::atoi(argv[first + 2]);
    if (width < 16 || height < 16 || width > 8192 || height > 8192) {
      std::fprintf(stderr, "slidepack_test_photograph: 16..8192 pixels on each side\n");
      return 2;
    }
  }
  const std::vector<std::uint8_t> pixels =
      distinct ? EveryColourOnce(width, height) : Render(width, height);
  const slidepack::tooling::Image image{width, height, 3, {pixels.begin(), pixels.end()}};
  try {
    if (cmyk) {
      slidepack::tooling::WriteOutputFile(argv[first], EncodeCmykJpeg(image));
      return 0;
    }
    // The tool's own encoders: libpng, and libjpeg-turbo at quality 95.
    const auto format =
        jpeg ? slidepack::tooling::ImageFormat::kJpeg : slidepack::tooling::ImageFormat::kPng;
    slidepack::tooling::WriteOutputFile(argv[first],
                                        slidepack::tooling::EncodeImage(image, format));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "slidepack_test_photograph: %s\n", error.what());
    return 1;
  }
  return 0;
}
