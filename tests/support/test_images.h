// SPDX-License-Identifier: MIT
// Small images made in the tests themselves: PNG files of every kind libpng writes, JPEG files of
// every colour space, and a synthetic photograph.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/images/image.h"

namespace slidepack::testing {

// A PNG of the given colour type and bit depth, written with libpng's full API. samples: the
// rows' samples as they go into the file, one value per sample (bit depths below 8 packed by
// libpng), width * channels per row. palette: RGB triples for a palette image; trns: the tRNS
// chunk's bytes (palette alphas, or a 16-bit grey or RGB key), empty for none.
struct PngSpec {
  int width = 0;
  int height = 0;
  int colorType = 0;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<std::uint16_t> samples;
  std::vector<std::uint8_t> palette;
  std::vector<std::uint8_t> trns;
};
std::vector<std::uint8_t> WritePng(const PngSpec& spec);

// A JPEG of 8-bit samples in the given libjpeg colour space (JCS_RGB, JCS_GRAYSCALE, JCS_CMYK),
// quality 95, no chroma subsampling.
std::vector<std::uint8_t> WriteJpeg(int width, int height, int colorSpace,
                                    const std::vector<std::uint8_t>& samples);

// A progressive JPEG (libjpeg's simple progression: DC scans first, then AC bands), no chroma
// subsampling, of smooth gradients with a little pattern, made row by row, so that a large one
// costs little to make.
std::vector<std::uint8_t> WriteProgressiveJpeg(int width, int height);

// Something like a photograph: smooth gradients, a few soft shapes and a little noise, so that
// colours repeat a lot but tens of thousands are distinct. Deterministic for a seed.
tooling::Image SyntheticPhoto(int width, int height, std::uint32_t seed, int channels = 3);

// A PNG header claiming this size, with no pixels after it (a valid IHDR, CRC and all).
std::vector<std::uint8_t> PngHeaderOnly(std::uint32_t width, std::uint32_t height);

// The bytes of a file; the file's whole contents as bytes; a temporary directory that goes away.
std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

class TemporaryDirectory {
 public:
  TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  ~TemporaryDirectory();
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace slidepack::testing
