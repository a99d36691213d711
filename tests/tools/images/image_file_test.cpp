// SPDX-License-Identifier: MIT
// Photographs in: every PNG layout libpng writes and JPEG through libjpeg, and every broken file
// turned down with one line that names it.
#include "tools/images/image_file.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "support/test_images.h"
#include "tools/files/tool_error.h"

namespace slidepack::tooling {
namespace {

using testing::PngSpec;

constexpr int kWidth = 13;  // odd, so that packed rows of 1, 2 and 4 bits end mid-byte
constexpr int kHeight = 7;

struct PngCase {
  const char* name;
  int colorType;
  int bitDepth;
  bool interlaced;
  int expectedChannels;
  // The sample values the file holds for pixel (x, y), and the RGBA the reader must give.
  std::function<std::vector<std::uint16_t>(int x, int y)> samples;
  std::function<std::array<int, 4>(int x, int y)> expected;
  std::vector<std::uint8_t> palette = {};
  std::vector<std::uint8_t> trns = {};
};

int Scale16(int v) {
  return static_cast<int>(std::lround(v * 255.0 / 65535.0));
}

const std::vector<std::uint8_t> kPalette = {10, 20, 30, 200, 100, 0, 0, 128, 255, 255, 255, 255};

std::vector<PngCase> PngCases() {
  const auto grey = [](int depth) {
    return [depth](int x, int y) {
      return std::vector<std::uint16_t>{static_cast<std::uint16_t>((x + 3 * y) % (1 << depth))};
    };
  };
  const auto greyOut = [](int depth, int scale) {
    return [depth, scale](int x, int y) {
      const int v = ((x + 3 * y) % (1 << depth)) * scale;
      return std::array<int, 4>{v, v, v, 255};
    };
  };
  const auto rgb16 = [](int x, int y) {
    return std::vector<std::uint16_t>{static_cast<std::uint16_t>(x * 5000 + 127),
                                      static_cast<std::uint16_t>(y * 9000 + 128),
                                      static_cast<std::uint16_t>(65535 - x * 3001)};
  };
  const auto rgb16Out = [](int x, int y) {
    return std::array<int, 4>{Scale16(x * 5000 + 127), Scale16(y * 9000 + 128),
                              Scale16(65535 - x * 3001), 255};
  };
  const auto rgb8 = [](int x, int y) {
    return std::vector<std::uint16_t>{static_cast<std::uint16_t>(x * 19),
                                      static_cast<std::uint16_t>(y * 37),
                                      static_cast<std::uint16_t>((x * y) % 256)};
  };
  const auto rgb8Out = [](int x, int y) {
    return std::array<int, 4>{x * 19, y * 37, (x * y) % 256, 255};
  };
  return {
      {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, 3, grey(1), greyOut(1, 255)},
      {"grey2", PNG_COLOR_TYPE_GRAY, 2, false, 3, grey(2), greyOut(2, 85)},
      {"grey4", PNG_COLOR_TYPE_GRAY, 4, false, 3, grey(4), greyOut(4, 17)},
      {"grey8", PNG_COLOR_TYPE_GRAY, 8, false, 3, grey(8), greyOut(8, 1)},
      {"grey16", PNG_COLOR_TYPE_GRAY, 16, false, 3,
       [](int x, int y) {
         return std::vector<std::uint16_t>{static_cast<std::uint16_t>(x * 4999 + y * 31)};
       },
       [](int x, int y) {
         const int v = Scale16(x * 4999 + y * 31);
         return std::array<int, 4>{v, v, v, 255};
       }},
      {"grey8_alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 4,
       [](int x, int y) {
         return std::vector<std::uint16_t>{static_cast<std::uint16_t>(x * 10),
                                           static_cast<std::uint16_t>(y * 40)};
       },
       [](int x, int y) {
         return std::array<int, 4>{x * 10, x * 10, x * 10, y * 40};
       }},
      {"grey16_alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, 4,
       [](int x, int y) {
         return std::vector<std::uint16_t>{static_cast<std::uint16_t>(x * 5000),
                                           static_cast<std::uint16_t>(65535 - y * 7000)};
       },
       [](int x, int y) {
         const int v = Scale16(x * 5000);
         return std::array<int, 4>{v, v, v, Scale16(65535 - y * 7000)};
       }},
      {"grey8_trns",
       PNG_COLOR_TYPE_GRAY,
       8,
       false,
       4,
       [](int x, int) { return std::vector<std::uint16_t>{static_cast<std::uint16_t>(x)}; },
       [](int x, int) {
         return std::array<int, 4>{x, x, x, x == 5 ? 0 : 255};
       },
       {},
       {0, 5}},
      {"palette", PNG_COLOR_TYPE_PALETTE, 8, false, 3,
       [](int x, int y) {
         return std::vector<std::uint16_t>{static_cast<std::uint16_t>((x + y) % 4)};
       },
       [](int x, int y) {
         const int i = (x + y) % 4;
         return std::array<int, 4>{kPalette[3 * i], kPalette[3 * i + 1], kPalette[3 * i + 2], 255};
       },
       kPalette},
      {"palette2_trns",
       PNG_COLOR_TYPE_PALETTE,
       2,
       false,
       4,
       [](int x, int y) {
         return std::vector<std::uint16_t>{static_cast<std::uint16_t>((x + y) % 4)};
       },
       [](int x, int y) {
         const int i = (x + y) % 4;
         const int alpha[4] = {0, 128, 255, 255};
         return std::array<int, 4>{kPalette[3 * i], kPalette[3 * i + 1], kPalette[3 * i + 2],
                                   alpha[i]};
       },
       kPalette,
       {0, 128}},
      {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, 3, rgb8, rgb8Out},
      {"rgb8_interlaced", PNG_COLOR_TYPE_RGB, 8, true, 3, rgb8, rgb8Out},
      {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, 3, rgb16, rgb16Out},
      {"rgb16_trns",
       PNG_COLOR_TYPE_RGB,
       16,
       false,
       4,
       rgb16,
       [rgb16Out](int x, int y) {
         std::array<int, 4> out = rgb16Out(x, y);
         out[3] = (x == 2 && y == 3) ? 0 : 255;
         return out;
       },
       {},
       {0x27, 0x8F, 0x69, 0xF8, 0xE8, 0x8D}},  // the colour of pixel (2, 3)
      {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 4,
       [](int x, int y) {
         return std::vector<std::uint16_t>{static_cast<std::uint16_t>(x * 19), 7,
                                           static_cast<std::uint16_t>(y * 37),
                                           static_cast<std::uint16_t>(x * y)};
       },
       [](int x, int y) {
         return std::array<int, 4>{x * 19, 7, y * 37, x * y};
       }},
      {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, 4,
       [](int x, int y) {
         return std::vector<std::uint16_t>{static_cast<std::uint16_t>(x * 5000), 300,
                                           static_cast<std::uint16_t>(y * 9000),
                                           static_cast<std::uint16_t>(65535 - x * y * 700)};
       },
       [](int x, int y) {
         return std::array<int, 4>{Scale16(x * 5000), Scale16(300), Scale16(y * 9000),
                                   Scale16(65535 - x * y * 700)};
       }},
  };
}

class PngInput : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngInput, GivesEightBitRgbOrRgbaWithAlphaKept) {
  const PngCase& c = GetParam();
  PngSpec spec{kWidth, kHeight, c.colorType, c.bitDepth, c.interlaced, {}, c.palette, c.trns};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::vector<std::uint16_t> s = c.samples(x, y);
      spec.samples.insert(spec.samples.end(), s.begin(), s.end());
    }
  }
  const Image image = DecodeImage(testing::WritePng(spec), "case.png");
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  ASSERT_EQ(image.channels, c.expectedChannels);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* p = image.Row(y) + x * image.channels;
      const std::array<int, 4> want = c.expected(x, y);
      for (int ch = 0; ch < image.channels; ++ch) {
        ASSERT_EQ(p[ch], want[static_cast<std::size_t>(ch)])
            << "pixel " << x << "," << y << " channel " << ch;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PngInput, ::testing::ValuesIn(PngCases()),
                         [](const auto& param) { return std::string(param.param.name); });

std::vector<std::uint8_t> RgbSamples(const Image& image) {
  std::vector<std::uint8_t> samples;
  for (std::size_t i = 0; i < image.PixelCount(); ++i) {
    const std::uint8_t* p = image.pixels.data() + i * image.channels;
    samples.insert(samples.end(), p, p + 3);
  }
  return samples;
}

TEST(JpegInput, RgbAndGreyComeInAsRgbCloseToWhatWasWritten) {
  const Image photo = testing::SyntheticPhoto(40, 24, 3);
  const Image rgb = DecodeImage(testing::WriteJpeg(40, 24, JCS_RGB, RgbSamples(photo)), "a.jpg");
  ASSERT_EQ(rgb.channels, 3);
  ASSERT_EQ(rgb.width, 40);
  ASSERT_EQ(rgb.height, 24);
  int worst = 0;
  for (std::size_t i = 0; i < photo.pixels.size(); ++i) {
    worst = std::max(worst, std::abs(photo.pixels[i] - rgb.pixels[i]));
  }
  EXPECT_LE(worst, 24);  // quality 95 of a noisy picture

  std::vector<std::uint8_t> greys(40 * 24);
  for (std::size_t i = 0; i < greys.size(); ++i) {
    greys[i] = static_cast<std::uint8_t>(i % 200);
  }
  const Image grey = DecodeImage(testing::WriteJpeg(40, 24, JCS_GRAYSCALE, greys), "g.jpg");
  ASSERT_EQ(grey.channels, 3);
  for (std::size_t i = 0; i < grey.PixelCount(); ++i) {
    const std::uint8_t* p = grey.pixels.data() + 3 * i;
    ASSERT_EQ(p[0], p[1]);
    ASSERT_EQ(p[1], p[2]);
  }
}

TEST(ImageOutput, PngKeepsEveryPixelAndAlphaJpegDropsAlpha) {
  for (int channels : {3, 4}) {
    const Image photo = testing::SyntheticPhoto(31, 17, 9, channels);
    const Image back = DecodeImage(EncodeImage(photo, ImageFormat::kPng), "x.png");
    EXPECT_EQ(back.channels, channels);
    EXPECT_EQ(back.pixels, photo.pixels);
    const Image jpeg = DecodeImage(EncodeImage(photo, ImageFormat::kJpeg), "x.jpg");
    EXPECT_EQ(jpeg.channels, 3);
    EXPECT_EQ(jpeg.width, 31);
  }
}

TEST(ImageOutput, FormatFollowsTheName) {
  EXPECT_EQ(ImageFormatForName("out.png"), ImageFormat::kPng);
  EXPECT_EQ(ImageFormatForName("OUT.PNG"), ImageFormat::kPng);
  EXPECT_EQ(ImageFormatForName("-"), ImageFormat::kPng);
  EXPECT_EQ(ImageFormatForName("dir.d/out.jpg"), ImageFormat::kJpeg);
  EXPECT_EQ(ImageFormatForName("out.JPEG"), ImageFormat::kJpeg);
  for (const char* name : {"out.tif", "out.png.gz", "png", ".png", "out"}) {
    EXPECT_THROW(ImageFormatForName(name), ToolError) << name;
  }
}

// A broken file must give one line that names it and says what is wrong, never a crash.
struct BadInput {
  const char* name;
  std::function<std::vector<std::uint8_t>()> bytes;
  const char* expected;
};

std::vector<std::uint8_t> GoodPng() {
  const Image photo = testing::SyntheticPhoto(64, 48, 5);
  return EncodeImage(photo, ImageFormat::kPng);
}

std::vector<std::uint8_t> GoodJpeg() {
  const Image photo = testing::SyntheticPhoto(64, 48, 5);
  return EncodeImage(photo, ImageFormat::kJpeg);
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The offset of a PNG chunk's data.
std::size_t ChunkData(const std::vector<std::uint8_t>& png, const char* type) {
  for (std::size_t i = 8; i + 8 <= png.size();) {
    const std::size_t length =
        static_cast<std::size_t>(png[i]) << 24 | png[i + 1] << 16 | png[i + 2] << 8 | png[i + 3];
    if (std::equal(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(i + 4))) {
      return i + 8;
    }
    i += 12 + length;
  }
  return 0;
}

// A JPEG whose frame header claims width x height.
std::vector<std::uint8_t> JpegClaiming(int width, int height) {
  std::vector<std::uint8_t> jpeg = GoodJpeg();
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  }
  return jpeg;
}

std::vector<BadInput> BadInputs() {
  return {
      {"empty", [] { return std::vector<std::uint8_t>{}; }, "empty, not a PNG or JPEG image"},
      {"text", [] { return std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}; },
       "not a PNG or JPEG image"},
      {"gif", [] { return std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}; },
       "not a PNG or JPEG image"},
      {"png_signature_only", [] { return Cut(GoodPng(), 8); }, "not a readable PNG"},
      {"png_truncated_in_header", [] { return Cut(GoodPng(), 20); }, "not a readable PNG"},
      {"png_truncated_in_pixels", [] { return Cut(GoodPng(), GoodPng().size() / 2); },
       "not a readable PNG"},
      {"png_without_its_end", [] { return Cut(GoodPng(), GoodPng().size() - 12); },
       "not a readable PNG"},
      {"png_pixel_data_corrupt",
       [] {
         std::vector<std::uint8_t> png = GoodPng();
         png[ChunkData(png, "IDAT") + 40] ^= 0x55;
         return png;
       },
       "not a readable PNG"},
      {"png_header_corrupt",
       [] {
         std::vector<std::uint8_t> png = GoodPng();
         png[ChunkData(png, "IHDR") + 8] = 7;  // bit depth 7
         return png;
       },
       "not a readable PNG"},
      {"png_too_large", [] { return testing::PngHeaderOnly(1000000, 1000000); },
       "1000000 x 1000000 pixels, too large to hold in memory (a preview needs 14.6 TiB;"},
      {"jpeg_marker_only", [] { return Cut(GoodJpeg(), 3); }, "not a readable JPEG"},
      {"jpeg_truncated_in_header", [] { return Cut(GoodJpeg(), 100); }, "not a readable JPEG"},
      {"jpeg_truncated_in_pixels", [] { return Cut(GoodJpeg(), GoodJpeg().size() / 2); },
       "not a readable JPEG"},
      {"jpeg_scan_corrupt",
       [] {
         std::vector<std::uint8_t> jpeg = GoodJpeg();  // a stray marker amid the pixel data
         jpeg[jpeg.size() / 2] = 0xFF;
         jpeg[jpeg.size() / 2 + 1] = 0xD5;
         return jpeg;
       },
       "not a readable JPEG"},
      {"jpeg_too_large", [] { return JpegClaiming(65000, 65000); },
       "65000 x 65000 pixels, too large to hold in memory"},
      {"jpeg_cmyk",
       [] { return testing::WriteJpeg(8, 8, JCS_CMYK, std::vector<std::uint8_t>(8 * 8 * 4, 9)); },
       "a CMYK JPEG"},
  };
}

class BadImageInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadImageInput, IsTurnedDownInOneLineNamingTheFile) {
  const BadInput& c = GetParam();
  try {
    DecodeImage(c.bytes(), "photo.x");
    FAIL() << "accepted";
  } catch (const ToolError& error) {
    const std::string message = error.what();
    EXPECT_EQ(error.status(), kExitUsage);
    EXPECT_EQ(message.rfind("photo.x: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, BadImageInput, ::testing::ValuesIn(BadInputs()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ImageFile, TurnsDownWhatIsNoRegularFile) {
  testing::TemporaryDirectory folder;
  EXPECT_THROW(
      {
        try {
          ReadImageFile(folder.path());
        } catch (const ToolError& error) {
          EXPECT_NE(std::string(error.what()).find("is a directory"), std::string::npos);
          throw;
        }
      },
      ToolError);
  const std::string fifo = folder.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(ReadImageFile(fifo), ToolError);  // and returns at once, with no writer
  EXPECT_THROW(ReadImageFile(folder.Path("missing.png")), ToolError);
  testing::WriteBytes(folder.Path("good.png"), GoodPng());
  EXPECT_EQ(ReadImageFile(folder.Path("good.png")).width, 64);
}

}  // namespace
}  // namespace slidepack::tooling
