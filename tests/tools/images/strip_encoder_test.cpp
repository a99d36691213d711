// SPDX-License-Identifier: MIT
// Pictures encoded in strips: PNG keeps every pixel, JPEG decodes to what one libjpeg pass over
// the whole picture gives, and a JPEG of whole-row restart intervals splits into strips that
// decode to its own rows.
#include "tools/images/strip_encoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "support/test_images.h"
#include "tools/images/image_file.h"
#include "tools/images/jpeg_strips.h"
#include "tools/images/png_strips.h"

namespace slidepack::tooling {
namespace {

std::vector<std::uint8_t> Rgb(const Image& image) {
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < image.PixelCount(); ++i) {
    const std::uint8_t* p = image.pixels.data() + i * static_cast<std::size_t>(image.channels);
    rgb.insert(rgb.end(), p, p + 3);
  }
  return rgb;
}

struct Size {
  int width;
  int height;
  int channels;
};

// Sizes with several strips and a short last one, one strip only, and rows that end mid-MCU.
const Size kSizes[] = {{1100, 1000, 3}, {1500, 777, 4}, {2000, 300, 3}, {37, 29, 3}, {8, 8, 4}};

TEST(StripEncoder, PngKeepsEveryPixelWhereverTheStripsFall) {
  for (const Size& size : kSizes) {
    const Image photo = testing::SyntheticPhoto(size.width, size.height, 3, size.channels);
    const std::unique_ptr<StripEncoder> encoder =
        MakeStripEncoder(ImageFormat::kPng, size.width, size.height, size.channels);
    // Out of order, as threads finish them.
    for (int s = encoder->Strips() - 1; s >= 0; --s) {
      encoder->EncodeStrip(s, photo.Row(encoder->FirstRow(s)),
                           static_cast<std::size_t>(size.width) * size.channels);
    }
    const Image back = DecodeImage(encoder->Finish(), "strips.png");
    EXPECT_EQ(back.channels, size.channels) << size.width;
    EXPECT_EQ(back.pixels, photo.pixels) << size.width << "x" << size.height;
  }
}

TEST(StripEncoder, JpegDecodesToWhatOneWholeEncodingGives) {
  for (const Size& size : kSizes) {
    const Image photo = testing::SyntheticPhoto(size.width, size.height, 5, size.channels);
    const std::vector<std::uint8_t> strips = EncodeImage(photo, ImageFormat::kJpeg);
    const std::vector<std::uint8_t> whole =
        testing::WriteJpeg(size.width, size.height, JCS_RGB, Rgb(photo));
    EXPECT_EQ(DecodeImage(strips, "strips.jpg").pixels, DecodeImage(whole, "whole.jpg").pixels)
        << size.width << "x" << size.height;
  }
}

TEST(JpegStrips, TheToolsJpegSplitsIntoStripsOfItsOwnRows) {
  const Image photo = testing::SyntheticPhoto(300, 203, 7);
  const std::vector<std::uint8_t> jpeg = EncodeImage(photo, ImageFormat::kJpeg);
  const Image whole = DecodeImage(jpeg, "whole.jpg");
  JpegStripPlan plan;
  ASSERT_TRUE(PlanJpegStrips(jpeg.data(), jpeg.size(), plan));
  EXPECT_EQ(plan.rowsPerInterval, 8);
  ASSERT_EQ(plan.intervalStart.size(), 26u);  // 203 rows in rows of 8
  // Strips of 3 intervals, the last one short, put together again.
  PixelBytes rows;
  for (std::size_t first = 0; first < plan.intervalStart.size(); first += 3) {
    const std::size_t last = std::min(plan.intervalStart.size(), first + 3);
    const Image part = DecodeImage(JpegOfIntervals(plan, jpeg.data(), first, last), "part.jpg");
    EXPECT_EQ(part.height, static_cast<int>(std::min<std::size_t>(24, 203 - first * 8)));
    rows.insert(rows.end(), part.pixels.begin(), part.pixels.end());
  }
  EXPECT_EQ(rows, whole.pixels);
}

TEST(JpegStrips, OtherJpegsAreLeftToTheWholeDecoder) {
  const Image photo = testing::SyntheticPhoto(64, 64, 9);
  JpegStripPlan plan;
  const std::vector<std::uint8_t> noRestarts = testing::WriteJpeg(64, 64, JCS_RGB, Rgb(photo));
  EXPECT_FALSE(PlanJpegStrips(noRestarts.data(), noRestarts.size(), plan));
  std::vector<std::uint8_t> cut = EncodeImage(photo, ImageFormat::kJpeg);
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(PlanJpegStrips(cut.data(), cut.size(), plan));
  std::vector<std::uint8_t> strayMarker = EncodeImage(photo, ImageFormat::kJpeg);
  strayMarker[strayMarker.size() - 40] = 0xFF;
  strayMarker[strayMarker.size() - 39] = 0xC4;
  EXPECT_FALSE(PlanJpegStrips(strayMarker.data(), strayMarker.size(), plan));
  EXPECT_FALSE(PlanJpegStrips(nullptr, 0, plan));
}

// A chunk's data and CRC, found by type.
std::uint8_t* ChunkData(std::vector<std::uint8_t>& png, const char* type, int nth = 0) {
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(png.data() + at + 4, type, 4) == 0 && nth-- == 0) {
      return png.data() + at + 8;
    }
    at += 12 + length;
  }
  return nullptr;
}

TEST(PngStrips, TheToolsPngSplitsIntoStripsOfItsOwnRows) {
  for (const int channels : {3, 4}) {
    const Image photo = testing::SyntheticPhoto(1200, 1000, 13, channels);
    const std::vector<std::uint8_t> png = EncodeImage(photo, ImageFormat::kPng);
    PngStripPlan plan;
    ASSERT_TRUE(PlanPngStrips(png.data(), png.size(), plan));
    EXPECT_EQ(plan.channels, channels);
    ASSERT_GT(plan.chunkAt.size(), 2u);
    Image back;
    ASSERT_TRUE(AllocateImage(back, plan.width, plan.height, plan.channels));
    std::vector<std::uint32_t> checksums(plan.chunkAt.size());
    // Last strip first: each stands on its own.
    for (int s = static_cast<int>(plan.chunkAt.size()) - 1; s >= 0; --s) {
      ASSERT_TRUE(DecodePngStrip(plan, png.data(), s, back.Row(s * plan.rowsPerStrip),
                                 1200 * static_cast<std::size_t>(channels),
                                 checksums[static_cast<std::size_t>(s)]));
    }
    EXPECT_EQ(CombinedChecksum(plan, checksums), plan.checksum);
    EXPECT_EQ(back.pixels, photo.pixels);
  }
}

TEST(PngStrips, OtherPngsAndBrokenStripsAreLeftToTheWholeDecoder) {
  const Image photo = testing::SyntheticPhoto(1200, 1000, 17);
  PngStripPlan plan;
  // libpng's own file: one stream cut into chunks anywhere.
  testing::PngSpec spec{1200, 1000, 2, 8, false, {}, {}, {}};
  for (const std::uint8_t sample : photo.pixels) {
    spec.samples.push_back(sample);
  }
  const std::vector<std::uint8_t> libpng = testing::WritePng(spec);
  EXPECT_FALSE(PlanPngStrips(libpng.data(), libpng.size(), plan));
  // A chunk that bears on the pixels (transparency) before the strips.
  std::vector<std::uint8_t> png = EncodeImage(photo, ImageFormat::kPng);
  std::vector<std::uint8_t> renamed = png;
  std::memcpy(ChunkData(renamed, "sRGB") - 4, "tRNS", 4);
  EXPECT_FALSE(PlanPngStrips(renamed.data(), renamed.size(), plan));
  // A text chunk amid the IDATs: the image data is then not one run of chunks.
  std::vector<std::uint8_t> split = png;
  const std::size_t second =
      static_cast<std::size_t>(ChunkData(split, "IDAT", 1) - split.data()) - 8;
  std::vector<std::uint8_t> text = {0, 0, 0, 3, 't', 'E', 'X', 't', 'a', 0, 'b'};
  const uLong crc = crc32(0, text.data() + 4, 7);
  for (const int shift : {24, 16, 8, 0}) {
    text.push_back(static_cast<std::uint8_t>(crc >> shift));
  }
  split.insert(split.begin() + static_cast<std::ptrdiff_t>(second), text.begin(), text.end());
  EXPECT_FALSE(PlanPngStrips(split.data(), split.size(), plan));
  // A strip whose bytes were changed: its CRC no longer matches.
  ASSERT_TRUE(PlanPngStrips(png.data(), png.size(), plan));
  ChunkData(png, "IDAT", 1)[100] ^= 0x10;
  std::vector<std::uint8_t> rows(plan.rowsPerStrip * std::size_t{3600});
  std::uint32_t checksum = 0;
  EXPECT_FALSE(DecodePngStrip(plan, png.data(), 1, rows.data(), 3600, checksum));
  EXPECT_TRUE(DecodePngStrip(plan, png.data(), 2, rows.data(), 3600, checksum));
  png.resize(png.size() / 2);
  EXPECT_FALSE(PlanPngStrips(png.data(), png.size(), plan));
}

// Hostile bytes: the tool's own files with bytes changed, cut or both, read as the strip readers
// read them. Each either stands, or is left to the whole decoder; none reads outside the file
// (the sanitizer build checks that).
TEST(StripReaders, ChangedAndCutFilesAreReadSafely) {
  const Image photo = testing::SyntheticPhoto(640, 1700, 19);
  const std::vector<std::uint8_t> files[] = {EncodeImage(photo, ImageFormat::kPng),
                                             EncodeImage(photo, ImageFormat::kJpeg)};
  std::uint32_t state = 2024;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (const std::vector<std::uint8_t>& file : files) {
    for (int trial = 0; trial < 150; ++trial) {
      std::vector<std::uint8_t> bytes = file;
      // Changes near the headers and strip boundaries matter most: half of them land in the
      // first kilobytes.
      for (int change = 0; change < 1 + trial % 3; ++change) {
        const std::size_t span =
            trial % 2 == 0 ? std::min<std::size_t>(bytes.size(), 4096) : bytes.size();
        bytes[next() % span] = static_cast<std::uint8_t>(next());
      }
      if (trial % 5 == 0) {
        bytes.resize(next() % bytes.size());
      }
      PngStripPlan png;
      if (PlanPngStrips(bytes.data(), bytes.size(), png)) {
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(png.rowsPerStrip) * png.width *
                                       png.channels);
        std::uint32_t checksum = 0;
        for (int s = 0; s < static_cast<int>(png.chunkAt.size()); ++s) {
          DecodePngStrip(png, bytes.data(), s, rows.data(),
                         static_cast<std::size_t>(png.width) * png.channels, checksum);
        }
      }
      JpegStripPlan jpeg;
      if (PlanJpegStrips(bytes.data(), bytes.size(), jpeg)) {
        for (std::size_t first = 0; first < jpeg.intervalStart.size(); first += 8) {
          const std::size_t last = std::min(jpeg.intervalStart.size(), first + 8);
          try {
            DecodeImage(JpegOfIntervals(jpeg, bytes.data(), first, last), "part.jpg");
          } catch (const std::exception&) {
            // the whole decoder's verdict stands; only reading safely is asked here
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace slidepack::tooling
