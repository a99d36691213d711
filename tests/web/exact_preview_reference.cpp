// SPDX-License-Identifier: MIT
// The browser test's reference: a photograph with every pixel passed once through a ColorAdjuster
// (or a RangeLimitedColorAdjuster for range mode 1) loaded with the job's sliders, exactly as a
// slider packet node is made, with no memo and nothing shared with the playground's engine.
// Reads PNG through libpng and JPEG through libjpeg-turbo, writes an RGBA PNG (alpha kept).
// Usage: slidepack_exact_preview_reference IN OUT.png [--range-mode N] [--white-point S]
//        [--tone S] [--saturation S] [--black S] [--cyan S] [--magenta S] [--yellow S]
#include <png.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "color/color_adjuster.h"

namespace {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "slidepack_exact_preview_reference: %s\n", message.c_str());
  std::exit(1);
}

Image ReadPng(const std::vector<std::uint8_t>& bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    Fail(png.message);
  }
  png.format = PNG_FORMAT_RGBA;
  Image image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    Fail(png.message);
  }
  return image;
}

Image ReadJpeg(const std::vector<std::uint8_t>& bytes) {
  const std::unique_ptr<void, int (*)(tjhandle)> decoder(tjInitDecompress(), tjDestroy);
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourspace = 0;
  if (!decoder || tjDecompressHeader3(decoder.get(), bytes.data(), bytes.size(), &width, &height,
                                      &subsampling, &colourspace) != 0) {
    Fail("not a JPEG file libjpeg-turbo can read");
  }
  Image image{width, height, std::vector<std::uint8_t>(std::size_t{4} * width * height)};
  if (tjDecompress2(decoder.get(), bytes.data(), bytes.size(), image.rgba.data(), width, 0, height,
                    TJPF_RGBA, 0) != 0) {
    Fail(tjGetErrorStr2(decoder.get()));
  }
  return image;
}

void WritePng(const char* path, Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&png, path, 0, image.rgba.data(), 0, nullptr)) {
    Fail(png.message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: slidepack_exact_preview_reference IN OUT.png [--OPTION N]...\n");
    return 2;
  }
  std::map<std::string, int> job = {{"--range-mode", 0}, {"--white-point", 0}, {"--tone", 0},
                                    {"--saturation", 0}, {"--black", 0},       {"--cyan", 0},
                                    {"--magenta", 0},    {"--yellow", 0}};
  for (int i = 3; i < argc; i += 2) {
    if (job.count(argv[i]) == 0) {
      Fail(std::string("unknown option ") + argv[i]);
    }
    job[argv[i]] = std::atoi(argv[i + 1]);
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  if (bytes.size() < 4) {
    Fail(std::string("cannot read ") + argv[1]);
  }
  Image image = bytes[0] == 0xFF && bytes[1] == 0xD8 ? ReadJpeg(bytes) : ReadPng(bytes);

  // The variant as the slider fill chooses it, made and loaded as the fill makes and loads it.
  std::unique_ptr<slidepack::ColorAdjuster> adjuster;
  if (job["--range-mode"] == 1) {
    adjuster = std::make_unique<slidepack::RangeLimitedColorAdjuster>();
  } else {
    adjuster = std::make_unique<slidepack::ColorAdjuster>();
  }
  auto slider = [&](const char* option) { return static_cast<std::int8_t>(job[option]); };
  adjuster->SetSliders(slider("--saturation"), slider("--tone"), slider("--white-point"),
                       slider("--black"), slider("--cyan"), slider("--magenta"),
                       slider("--yellow"));
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    adjuster->AdjustPixel(image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]);
  }
  WritePng(argv[2], image);
  return 0;
}
