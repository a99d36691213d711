// SPDX-License-Identifier: MIT
// Photographs in: every PNG layout libpng writes and JPEG through libjpeg, and every broken file
// turned down with one line that names it.
#include "tools/images/image_file.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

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

// The sample formulas below fit their types only at this size: x runs to 12 and y to 6, so x * 19
// peaks at 228 and y * 40 at 240. One more row would make y * 40 reach 280, which no longer fits
// an 8-bit sample.
constexpr int kWidth = 13;  // odd, so that packed rows of 1, 2 and 4 bits end mid-byte
constexpr int kHeight = 7;

// One PNG layout to write and read back. The name becomes the suffix of the test's name, so it has
// to be unique and made of letters, digits and underscores.
struct PngCase {
  const char* name;
  int colorType;
  int bitDepth;
  bool interlaced;
  // 4 where the layout has an alpha channel or a tRNS chunk, else 3. The test compares this many
  // channels, so the 255 that the 3-channel cases give as alpha is not looked at.
  int expectedChannels;
  // The sample values the file holds for pixel (x, y), and the RGBA the reader must give.
  std::function<std::vector<std::uint16_t>(int x, int y)> samples;
  std::function<std::array<int, 4>(int x, int y)> expected;
  // RGB triples, one per palette index; left empty for layouts without a palette.
  std::vector<std::uint8_t> palette = {};
  // The tRNS chunk's bytes, whose meaning depends on the colour type: one 16-bit grey value, three
  // 16-bit colour values, or one alpha per palette entry from index 0 on.
  std::vector<std::uint8_t> trns = {};
};

// Rounds to the nearest 8-bit value instead of keeping the high byte. 65535 / 255 is 257, so 255
// gives 0.99 and becomes 1, where a shift by 8 would give 0; 128 gives 0.498 and becomes 0.
int Scale16(int v) {
  return static_cast<int>(std::lround(v * 255.0 / 65535.0));
}

// Four entries: (10, 20, 30), (200, 100, 0), (0, 128, 255) and white. The palette cases take
// indices modulo 4, so 3 * i + 2 stays inside these 12 bytes.
const std::vector<std::uint8_t> kPalette = {10, 20, 30, 200, 100, 0, 0, 128, 255, 255, 255, 255};

// Each case states the same formula twice, once as the samples to write and once as the RGBA to
// expect, so a change to one side needs the same change to the other.
std::vector<PngCase> PngCases() {
  // The modulo keeps the sample within the bit depth: at depth 2, pixel (3, 1) gives 6 % 4 = 2. At
  // depth 8 the largest value is 12 + 18 = 30, so nothing wraps there.
  const auto grey = [](int depth) {
    return [depth](int x, int y) {
      return std::vector<std::uint16_t>{static_cast<std::uint16_t>((x + 3 * y) % (1 << depth))};
    };
  };
  // The scale is 255 / (2^depth - 1), which spreads the samples over the full 8-bit range: 255,
  // 85, 17 and 1 for depths 1, 2, 4 and 8. At depth 2 a sample of 2 must come out as 170 and a
  // sample of 3 as 255.
  const auto greyOut = [](int depth, int scale) {
    return [depth, scale](int x, int y) {
      const int v = ((x + 3 * y) % (1 << depth)) * scale;
      return std::array<int, 4>{v, v, v, 255};
    };
  };
  // The rgb16_trns case spells out this function's value at (2, 3) as bytes: 10127, 27128 and
  // 59533 are 0x278F, 0x69F8 and 0xE88D. Changing a factor or offset here means changing those
  // bytes too.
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
  // Fields left out at the end of an entry take their defaults, so a case with tRNS but no palette
  // has to pass an empty palette first to reach the last field.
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
         // The tRNS bytes {0, 5} are the 16-bit grey value 5, so column 5 turns fully transparent
         // while its grey value stays 5. The file has no alpha channel; the chunk alone makes the
         // result four channels wide.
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
         // The tRNS chunk of this case holds just two alphas, 0 and 128. Palette entries past the
         // end of the chunk are opaque, hence 255 for indices 2 and 3.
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
         // Red depends on x alone and green on y alone, so no other pixel has the transparent
         // colour. The match is on the full 16-bit samples, before they are scaled down to 8 bits.
         out[3] = (x == 2 && y == 3) ? 0 : 255;
         return out;
       },
       {},
       {0x27, 0x8F, 0x69, 0xF8, 0xE8, 0x8D}},  // the colour of pixel (2, 3)
      {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 4,
       [](int x, int y) {
         // Red, green, blue and alpha follow different rules, with green constant, so channels
         // swapped by the reader would show up.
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
         // The constant green of 300 scales to 300 / 257 = 1.17 and so to 1. Alpha falls to 65535
         // - 72 * 700 = 15135 in the last corner, so it stays positive.
         return std::array<int, 4>{Scale16(x * 5000), Scale16(300), Scale16(y * 9000),
                                   Scale16(65535 - x * y * 700)};
       }},
  };
}

// Carries no state of its own; it exists to bind the PngCase parameter to the test below.
class PngInput : public ::testing::TestWithParam<PngCase> {};

// Goes the whole way round: the samples are collected, written as a PNG in the case's layout,
// decoded, and compared pixel by pixel with the expected colours. Sizes and channel count are
// asserted first because the comparison loop indexes the picture by them.
TEST_P(PngInput, GivesEightBitRgbOrRgbaWithAlphaKept) {
  const PngCase& c = GetParam();
  // The empty braces are the sample list, which the loop below fills; palette and tRNS follow it
  // by position.
  PngSpec spec{kWidth, kHeight, c.colorType, c.bitDepth, c.interlaced, {}, c.palette, c.trns};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::vector<std::uint16_t> s = c.samples(x, y);
      // Row by row, with the samples of a pixel side by side: one value for grey or a palette
      // index, up to four for RGBA. Interlaced cases are filled in the same plain order.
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

// Keeps the first three channels of each pixel and drops an alpha, giving the packed RGB that the
// JPEG writer is handed. It steps by pixel number across row ends, so it relies on rows following
// each other without padding.
std::vector<std::uint8_t> RgbSamples(const Image& image) {
  std::vector<std::uint8_t> samples;
  for (std::size_t i = 0; i < image.PixelCount(); ++i) {
    const std::uint8_t* p = image.pixels.data() + i * image.channels;
    samples.insert(samples.end(), p, p + 3);
  }
  return samples;
}

// JPEG loses detail, so the colour picture is held to a largest error per sample. The grey one is
// held to something exact instead: its three channels must be equal, whatever values the
// compression left.
TEST(JpegInput, RgbAndGreyComeInAsRgbCloseToWhatWasWritten) {
  const Image photo = testing::SyntheticPhoto(40, 24, 3);
  const Image rgb = DecodeImage(testing::WriteJpeg(40, 24, JCS_RGB, RgbSamples(photo)), "a.jpg");
  ASSERT_EQ(rgb.channels, 3);
  ASSERT_EQ(rgb.width, 40);
  ASSERT_EQ(rgb.height, 24);
  int worst = 0;
  for (std::size_t i = 0; i < photo.pixels.size(); ++i) {
    // Walks rgb.pixels by the size of photo.pixels, which is why the channel count and dimensions
    // are asserted before this loop.
    worst = std::max(worst, std::abs(photo.pixels[i] - rgb.pixels[i]));
  }
  EXPECT_LE(worst, 24);  // quality 95 of a noisy picture

  std::vector<std::uint8_t> greys(40 * 24);
  for (std::size_t i = 0; i < greys.size(); ++i) {
    // A repeating ramp from 0 to 199 over the 960 pixels, one byte each.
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

// PNG is lossless, so the decoded pixels must be identical for both channel counts. For JPEG just
// the shape can be compared exactly: three channels even when the source had four.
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

// Case does not matter, "-" counts as PNG, and a dot in a folder name is not taken for the
// extension. Refused are an unknown last extension, as in "out.png.gz", a name with no dot, and
// ".png", which has nothing before its dot.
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
  // Serves as the test's name suffix, under the same limits as the names in PngCase.
  const char* name;
  // A function rather than the bytes themselves, so the file is built when its test runs and not
  // while the tests are being registered.
  std::function<std::vector<std::uint8_t>()> bytes;
  // A part of the message that must appear after the file's name; it need not be the whole
  // message.
  const char* expected;
  // The out-of-proportion cases raise this to 2^40. Their claims, 38000 x 38000 = 1.44 billion and
  // 65000 x 65000 = 4.2 billion pixels, are above the default of 268435456, so at the default the
  // size cap would answer and the proportion check would not be seen.
  std::uint64_t largestPixels = kDefaultLargestPixels;
};

// The sound file that the damaged PNGs are made from. Some cases call it twice, once for the bytes
// and once for their size, so both calls have to give the same encoding.
std::vector<std::uint8_t> GoodPng() {
  const Image photo = testing::SyntheticPhoto(64, 48, 5);
  return EncodeImage(photo, ImageFormat::kPng);
}

// The JPEG counterpart, which JpegClaiming and the stray-byte test also start from.
std::vector<std::uint8_t> GoodJpeg() {
  const Image photo = testing::SyntheticPhoto(64, 48, 5);
  return EncodeImage(photo, ImageFormat::kJpeg);
}

// Works on its own copy. A size beyond the end would pad with zeros instead of cutting, so callers
// pass a smaller one.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The offset of a PNG chunk's data.
std::size_t ChunkData(const std::vector<std::uint8_t>& png, const char* type) {
  // Starts behind the 8-byte signature. A chunk is a 4-byte big-endian length, a 4-byte type, the
  // data and a 4-byte CRC, so the data begins 8 bytes into the chunk.
  for (std::size_t i = 8; i + 8 <= png.size();) {
    const std::size_t length =
        static_cast<std::size_t>(png[i]) << 24 | png[i + 1] << 16 | png[i + 2] << 8 | png[i + 3];
    if (std::equal(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(i + 4))) {
      return i + 8;
    }
    // The length counts the data alone; the other 12 bytes are length field, type and CRC. With
    // IHDR at 8 and 13 bytes long, the next chunk is at 8 + 12 + 13 = 33.
    i += 12 + length;
  }
  // Means not found: the earliest real data offset is 16.
  return 0;
}

// Writes a well-formed chunk with a correct CRC at the end of the bytes. A test that uses it
// therefore gets a reader's answer to the chunk's contents, not to a checksum mismatch.
void AppendChunk(std::vector<std::uint8_t>& png, const char* type,
                 const std::vector<std::uint8_t>& data) {
  const auto put32 = [&png](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      png.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  put32(static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, because a PNG CRC covers the type and the data but not the
  // length.
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(static_cast<std::uint32_t>(
      crc32(0, png.data() + start, static_cast<unsigned>(png.size() - start))));
}

// A JPEG whose frame header claims width x height.
std::vector<std::uint8_t> JpegClaiming(int width, int height) {
  // Only the claimed size changes; the pixel data is still that of the 64 x 48 picture.
  std::vector<std::uint8_t> jpeg = GoodJpeg();
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    // 0xC0 and 0xC1 start a baseline or extended sequential frame header. After the marker come
    // two bytes of length and one of precision, so height is at offset 5 and width at 7, height
    // first. 65000 is stored as 0xFD, 0xE8.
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

// A PNG of 177 bytes whose header claims width x height RGB pixels: its 120 bytes of pixel data
// unpack to a few rows of zeros.
std::vector<std::uint8_t> SmallPngClaiming(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> png = testing::PngHeaderOnly(width, height);
  std::vector<std::uint8_t> zeros(120000);
  // In and out: compress2 reads the buffer's capacity from it and leaves the packed length there,
  // so the buffer is shrunk to it afterwards.
  uLongf packedSize = compressBound(static_cast<uLong>(zeros.size()));
  std::vector<std::uint8_t> packed(packedSize);
  compress2(packed.data(), &packedSize, zeros.data(), static_cast<uLong>(zeros.size()), 9);
  packed.resize(packedSize);
  packed.resize(120, 0);  // the stream cut or padded to 120 bytes
  // This chunk takes 12 + 120 bytes. With 33 for signature and IHDR and 12 for the empty IEND the
  // file is 177 bytes, the figure the expected message quotes. Deflate unpacks to at most about
  // 1032 times its size, some 124,000 bytes here, while 38000 x 38000 RGB pixels need over 4
  // billion.
  AppendChunk(png, "IDAT", packed);
  AppendChunk(png, "IEND", {});
  return png;
}

// Runs from files with no known signature, through cuts at different depths and changed bytes, to
// sound headers with impossible or unsupported claims. An entry without a fourth value is decoded
// under the default pixel cap.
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
         // Flips bits inside the compressed stream and leaves the chunk's CRC as it was, so the
         // two no longer agree.
         png[ChunkData(png, "IDAT") + 40] ^= 0x55;
         return png;
       },
       "not a readable PNG"},
      {"png_header_corrupt",
       [] {
         std::vector<std::uint8_t> png = GoodPng();
         // The IHDR data starts with width and height, four bytes each, so the bit depth is at
         // offset 8. PNG allows 1, 2, 4, 8 and 16; the CRC is left stale as well.
         png[ChunkData(png, "IHDR") + 8] = 7;  // bit depth 7
         return png;
       },
       "not a readable PNG"},
      {"png_too_large", [] { return testing::PngHeaderOnly(1000000, 1000000); },
       "1000000 x 1000000 pixels, more than the 268435456 allowed (--max-pixels raises"},
      // A small file claiming a huge image: refused on the claim, whatever the cap.
      {"png_out_of_proportion", [] { return SmallPngClaiming(38000, 38000); },
       "38000 x 38000 pixels in 177 bytes: its 120 bytes of pixel data cannot hold that many",
       std::uint64_t{1} << 40},
      {"jpeg_marker_only", [] { return Cut(GoodJpeg(), 3); }, "not a readable JPEG"},
      {"jpeg_truncated_in_header", [] { return Cut(GoodJpeg(), 100); }, "not a readable JPEG"},
      {"jpeg_truncated_in_pixels", [] { return Cut(GoodJpeg(), GoodJpeg().size() / 2); },
       "not a readable JPEG"},
      {"jpeg_scan_corrupt",
       [] {
         std::vector<std::uint8_t> jpeg = GoodJpeg();  // a stray marker amid the pixel data
         // In scan data a 0xFF that belongs to the picture is followed by a zero byte. Followed by
         // 0xD5 it reads as a restart marker instead.
         jpeg[jpeg.size() / 2] = 0xFF;
         jpeg[jpeg.size() / 2 + 1] = 0xD5;
         return jpeg;
       },
       "not a readable JPEG"},
      {"jpeg_too_large", [] { return JpegClaiming(65000, 65000); },
       "65000 x 65000 pixels, more than the 268435456 allowed"},
      {"jpeg_out_of_proportion", [] { return JpegClaiming(65000, 65000); },
       "65000 x 65000 pixels in ", std::uint64_t{1} << 40},
      {"jpeg_cmyk",
       [] { return testing::WriteJpeg(8, 8, JCS_CMYK, std::vector<std::uint8_t>(8 * 8 * 4, 9)); },
       "a CMYK JPEG"},
  };
}

class BadImageInput : public ::testing::TestWithParam<BadInput> {};

// Anything other than a ToolError escapes the catch and fails the test, so a refusal through
// another exception type does not pass.
TEST_P(BadImageInput, IsTurnedDownInOneLineNamingTheFile) {
  const BadInput& c = GetParam();
  try {
    DecodeImage(c.bytes(), "photo.x", {.largestPixels = c.largestPixels});
    FAIL() << "accepted";
  } catch (const ToolError& error) {
    const std::string message = error.what();
    EXPECT_EQ(error.status(), kExitUsage);
    // Searching backwards from position 0 can match just at the start, so this checks that the
    // message begins with the file's name.
    EXPECT_EQ(message.rfind("photo.x: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, BadImageInput, ::testing::ValuesIn(BadInputs()),
                         [](const auto& param) { return std::string(param.param.name); });

// EXIF data with only an Orientation tag, in either byte order: the TIFF structure of a PNG
// eXIf chunk, or after "Exif\0\0" the payload of a JPEG APP1 segment.
std::vector<std::uint8_t> TiffWithOrientation(int orientation, bool bigEndian) {
  std::vector<std::uint8_t> tiff;
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      // Big-endian puts the high byte first: for two bytes the shifts are 8, 0, and for
      // little-endian 0, 8.
      const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
      tiff.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  // The byte-order mark, "MM" or "II", tells a reader how to take the numbers that follow. It
  // reads the same either way because both letters are equal.
  tiff.push_back(bigEndian ? 'M' : 'I');
  tiff.push_back(bigEndian ? 'M' : 'I');
  put(42, 2);
  // Offsets count from the start of the TIFF data; 8 is right behind this header of 2 + 2 + 4
  // bytes.
  put(8, 4);  // the first directory
  put(1, 2);  // one entry: Orientation, SHORT, 1 value
  put(0x0112, 2);
  put(3, 2);
  put(1, 4);
  // The value field is four bytes wide and a SHORT sits in its first two in either byte order, so
  // the two zero bytes come after it. Writing the value as one 4-byte number would misplace it in
  // the big-endian form.
  put(static_cast<std::uint32_t>(orientation), 2);
  put(0, 2);
  put(0, 4);  // no next directory
  return tiff;
}

std::vector<std::uint8_t> PngWithExif(const std::vector<std::uint8_t>& png,
                                      const std::vector<std::uint8_t>& tiff) {
  // 8 bytes of signature and 25 of IHDR. IHDR has to stay the first chunk, so the new one goes
  // directly behind it and ahead of the pixel data.
  std::vector<std::uint8_t> out(png.begin(), png.begin() + 33);  // signature and IHDR
  AppendChunk(out, "eXIf", tiff);
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

std::vector<std::uint8_t> JpegWithExif(const std::vector<std::uint8_t>& jpeg,
                                       const std::vector<std::uint8_t>& tiff) {
  // A JPEG segment's length counts its own two bytes but not the marker: 2, then 6 for "Exif" and
  // two zeros, then the TIFF data. The 26 bytes from TiffWithOrientation give 34.
  const std::size_t length = 2 + 6 + tiff.size();
  const std::uint8_t segment[] = {0xFF,
                                  0xD8,
                                  0xFF,
                                  0xE1,
                                  static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length),
                                  'E',
                                  'x',
                                  'i',
                                  'f',
                                  0,
                                  0};
  std::vector<std::uint8_t> out;
  out.reserve(sizeof segment + tiff.size() + jpeg.size());
  for (const std::uint8_t byte : segment) {
    out.push_back(byte);
  }
  for (const std::uint8_t byte : tiff) {
    out.push_back(byte);
  }
  // Starts at 2 because the segment above already opens with the start-of-image marker; copying
  // the original's too would put a second one amid the headers.
  for (std::size_t i = 2; i < jpeg.size(); ++i) {
    out.push_back(jpeg[i]);
  }
  return out;
}

// The picture a browser shows for each EXIF orientation of a stored 3 x 2 picture
//   a b c
//   d e f
// as the EXIF standard defines them, row by row.
struct OrientationCase {
  int orientation;
  // Counted in blocks, not pixels; the test multiplies by kBlock. Orientations 5 to 8 swap the
  // two.
  int width, height;
  const char* shown;
};
constexpr OrientationCase kOrientations[] = {
    {1, 3, 2, "abcdef"},  // as stored
    {2, 3, 2, "cbafed"},  // mirrored left to right
    {3, 3, 2, "fedcba"},  // turned 180 degrees
    {4, 3, 2, "defabc"},  // mirrored top to bottom
    {5, 2, 3, "adbecf"},  // mirrored left to right, then turned 90 degrees anticlockwise
    {6, 2, 3, "daebfc"},  // turned 90 degrees clockwise
    {7, 2, 3, "fcebda"},  // mirrored left to right, then turned 90 degrees clockwise
    {8, 2, 3, "cfbead"},  // turned 90 degrees anticlockwise
};

// Six colours far apart, one per letter, each a block of 16 x 16 pixels so that JPEG keeps it.
constexpr std::uint8_t kLetters[6][3] = {{230, 20, 20},  {20, 200, 30},  {30, 40, 220},
                                         {240, 230, 40}, {20, 210, 220}, {200, 40, 210}};
// Also the side of the largest unit JPEG codes with chroma halved both ways, so no such unit holds
// two letters' colours.
constexpr int kBlock = 16;

Image LetterPicture() {
  Image picture;
  AllocateImage(picture, 3 * kBlock, 2 * kBlock, 3);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // Numbers the blocks row by row, three to a row: pixel (40, 20) is in row 1, column 2, so it
      // is letter 5, 'f'.
      const int letter = (y / kBlock) * 3 + x / kBlock;
      std::copy(kLetters[letter], kLetters[letter] + 3, picture.Row(y) + 3 * x);
    }
  }
  return picture;
}

// The letters a picture shows, read from its blocks' centres; '?' where no letter is near.
std::string Letters(const Image& picture) {
  // Takes the picture's own size in blocks, so a 3 x 2 and a 2 x 3 picture both give six letters.
  // The string alone does not tell the shapes apart, and the test checks width and height as well.
  std::string letters;
  for (int by = 0; by < picture.height / kBlock; ++by) {
    for (int bx = 0; bx < picture.width / kBlock; ++bx) {
      const std::uint8_t* p =
          picture.Row(by * kBlock + kBlock / 2) + 3 * (bx * kBlock + kBlock / 2);
      char found = '?';
      for (int letter = 0; letter < 6; ++letter) {
        // The sum of the three channel differences must stay under 30. The closest two letter
        // colours are 180 apart, so a pixel cannot be near two of them, and there is still room
        // for JPEG's losses.
        if (std::abs(p[0] - kLetters[letter][0]) + std::abs(p[1] - kLetters[letter][1]) +
                std::abs(p[2] - kLetters[letter][2]) <
            30) {
          found = static_cast<char>('a' + letter);
        }
      }
      letters += found;
    }
  }
  return letters;
}

TEST(ImageOrientation, EveryExifOrientationShowsAsABrowserShowsIt) {
  const Image stored = LetterPicture();
  // Checks the two helpers against each other first, so that a later mismatch points at the
  // decoder.
  ASSERT_EQ(Letters(stored), "abcdef");
  const std::vector<std::uint8_t> png = EncodeImage(stored, ImageFormat::kPng);
  const std::vector<std::uint8_t> jpeg = EncodeImage(stored, ImageFormat::kJpeg);
  for (const OrientationCase& c : kOrientations) {
    for (const bool bigEndian : {true, false}) {
      const std::vector<std::uint8_t> tiff = TiffWithOrientation(c.orientation, bigEndian);
      for (const bool isPng : {true, false}) {
        const std::vector<std::uint8_t> file =
            isPng ? PngWithExif(png, tiff) : JpegWithExif(jpeg, tiff);
        const std::string what = std::string(isPng ? "PNG" : "JPEG") + " orientation " +
                                 std::to_string(c.orientation) + (bigEndian ? " MM" : " II");
        const Image shown = DecodeImage(file, "photo");
        EXPECT_EQ(shown.width, c.width * kBlock) << what;
        EXPECT_EQ(shown.height, c.height * kBlock) << what;
        EXPECT_EQ(Letters(shown), c.shown) << what;
        // As stored, when asked.
        const Image kept = DecodeImage(file, "photo", {.applyOrientation = false});
        EXPECT_EQ(Letters(kept), "abcdef") << what;
        // PNG gives the stored pixels back exactly. JPEG changes them slightly, so for it the
        // letters have to do.
        if (isPng) {
          EXPECT_EQ(kept.pixels, stored.pixels) << what;
        }
      }
    }
  }
}

TEST(ImageOrientation, OddOrMissingTagsLeaveThePictureAsStored) {
  const Image stored = LetterPicture();
  const std::vector<std::uint8_t> png = EncodeImage(stored, ImageFormat::kPng);
  // EXIF defines orientations 1 to 8; these lie below, just above, and at the top of the 16-bit
  // field.
  for (const int orientation : {0, 9, 65535}) {
    EXPECT_EQ(DecodeImage(PngWithExif(png, TiffWithOrientation(orientation, true)), "p").pixels,
              stored.pixels);
  }
  // Not EXIF at all, and EXIF cut short.
  std::vector<std::uint8_t> junk(40, 0xA5);
  // The junk does not begin with "MM" or "II", so there is no byte order to read it by.
  EXPECT_EQ(DecodeImage(PngWithExif(png, junk), "p").pixels, stored.pixels);
  std::vector<std::uint8_t> cut = TiffWithOrientation(6, true);
  // 8 bytes of header, 2 of entry count, then the entry's tag and type: the data stops before the
  // value 6. Applying it would turn the picture and change the pixels.
  cut.resize(14);
  EXPECT_EQ(DecodeImage(PngWithExif(png, cut), "p").pixels, stored.pixels);
}

// Stray bytes before a marker: browsers, Pillow and ImageMagick show the picture, and so does
// this reader, with one line saying what it read past.
// A progressive JPEG is walked scan by scan before it is decoded: a whole one reads, one that stops
// before its end-of-image marker or whose DC scan is cut short is refused, with restart markers
// amid the scans or without.
TEST(JpegInput, ProgressiveJpegReadsWholeAndIsRefusedCutShort) {
  const std::vector<std::uint8_t> whole = testing::WriteProgressiveJpeg(640, 480);
  const Image image = DecodeImage(whole, "whole.jpg");
  EXPECT_EQ(image.width, 640);
  EXPECT_EQ(image.height, 480);
  // Four corners and the centre. Red should be near x * 255 / 640, so 0, 127 and 254 at x = 0, 320
  // and 639; green follows y in the same way.
  for (const auto& [x, y] : {std::pair{0, 0}, {639, 0}, {320, 240}, {0, 479}, {639, 479}}) {
    const std::uint8_t* p = image.Row(y) + 3 * x;  // the smooth red and green ramps
    EXPECT_NEAR(p[0], x * 255 / 640, 6) << x << ", " << y;
    EXPECT_NEAR(p[1], y * 255 / 480, 6) << x << ", " << y;
  }
  // The end-of-image marker is put back after the cut, so the file looks finished. The fault then
  // has to be found by measuring the scan against the number of blocks, not by noticing a missing
  // end.
  std::vector<std::uint8_t> dcCut(whole.begin(), whole.begin() + 1200);
  dcCut.push_back(0xFF);
  dcCut.push_back(0xD9);
  const std::pair<std::vector<std::uint8_t>, const char*> cases[] = {
      {Cut(whole, whole.size() / 2), "the file ends before its last scan (truncated)"},
      {Cut(whole, whole.size() - 2), "the file ends before its last scan (truncated)"},
      {dcCut, "a scan with fewer bits than its 8 x 8 blocks"},
  };
  for (const auto& [bytes, expected] : cases) {
    try {
      DecodeImage(bytes, "cut.jpg");
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "taken: " << expected;
    } catch (const ToolError& error) {
      EXPECT_EQ(error.status(), kExitUsage);
      EXPECT_NE(
          std::string(error.what()).find(std::string("cut.jpg: not a readable JPEG: ") + expected),
          std::string::npos)
          << error.what();
    }
  }
  // Changed and cut copies: walked without reading outside the file (the sanitizer build checks),
  // each read or refused in one line.
  std::uint32_t state = 26;
  // A small generator with a fixed start, so each run makes the same 200 files and a failure can
  // be repeated. Unsigned arithmetic wraps at 2^32, and the shift drops the low bits, which vary
  // least in such a generator.
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<std::uint8_t> bytes = whole;
    for (int change = 0; change < 1 + trial % 4; ++change) {
      // Changes one to four bytes among the first 2048, where the headers are, since those steer
      // the walk through the scans.
      bytes[next() % std::min<std::size_t>(bytes.size(), 2048)] = static_cast<std::uint8_t>(next());
    }
    // Every third copy is also cut, to a length from 0 up to one byte short of the whole.
    if (trial % 3 == 0) {
      bytes.resize(next() % bytes.size());
    }
    // Decoding may succeed or throw a ToolError; both are accepted. Another kind of exception
    // would fail the test.
    try {
      DecodeImage(bytes, "changed.jpg");
    } catch (const ToolError& error) {
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
}

TEST(ImageFile, JpegWithExtraneousBytesBeforeAMarkerIsReadWithAWarning) {
  const std::vector<std::uint8_t> good = GoodJpeg();
  // Three bytes before the first quantisation table's marker.
  std::vector<std::uint8_t> stray = good;
  for (std::size_t i = 2; i + 1 < stray.size(); ++i) {
    // 0xFF 0xDB opens a quantisation table. The loop has to stop after inserting: the marker moves
    // three bytes on, and the search would meet it again and insert without end.
    if (stray[i] == 0xFF && stray[i + 1] == 0xDB) {
      stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(i), {0x12, 0x34, 0x56});
      break;
    }
  }
  std::vector<std::string> warnings;
  const Image image = DecodeImage(stray, "stray.jpg", {}, &warnings);
  // Equal pixels show that the three bytes were skipped and nothing of the picture was lost with
  // them.
  EXPECT_EQ(image.pixels, DecodeImage(good, "good.jpg").pixels);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("stray.jpg: Corrupt JPEG data: 3 extraneous bytes before marker 0xdb"),
            std::string::npos)
      << warnings[0];
  EXPECT_EQ(warnings[0].find('\n'), std::string::npos);
}

// What libpng only warns about (here an sRGB chunk with no such rendering intent) is read past
// as other readers read it, and told in one line, as for JPEG.
TEST(ImageFile, PngWithAnAncillaryFaultIsReadWithAWarning) {
  const std::vector<std::uint8_t> good = GoodPng();
  std::vector<std::uint8_t> odd(good.begin(), good.begin() + 33);  // signature and IHDR
  // The intent is a single byte from 0 to 3, so 9 names none. AppendChunk gives the chunk a valid
  // CRC, which leaves the value as its one fault.
  AppendChunk(odd, "sRGB", {9});
  odd.insert(odd.end(), good.begin() + 33, good.end());
  std::vector<std::string> warnings;
  const Image image = DecodeImage(odd, "odd.png", {}, &warnings);
  EXPECT_EQ(image.pixels, DecodeImage(good, "good.png").pixels);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("odd.png: sRGB: "), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("rendering intent"), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[0].find('\n'), std::string::npos);
  // The same list is used again for the sound file, so it is emptied first; it must then stay
  // empty, which ties the warning above to the odd chunk.
  warnings.clear();
  DecodeImage(good, "good.png", {}, &warnings);
  EXPECT_TRUE(warnings.empty());
}

TEST(ImageFile, TurnsDownWhatIsNoRegularFile) {
  testing::TemporaryDirectory folder;
  // The inner catch looks at the message and throws on, so that the outer check still sees the
  // ToolError. Without the rethrow the statement would count as not throwing.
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
  // Opening a FIFO for reading normally waits until something opens it for writing. Nothing does
  // here, so a reader that simply opened it would hang the test.
  const std::string fifo = folder.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(ReadImageFile(fifo), ToolError);  // and returns at once, with no writer
  EXPECT_THROW(ReadImageFile(folder.Path("missing.png")), ToolError);
  // The counterpart to the refusals: a regular file in the same folder is read, and 64 is the
  // width GoodPng gives it.
  testing::WriteBytes(folder.Path("good.png"), GoodPng());
  EXPECT_EQ(ReadImageFile(folder.Path("good.png")).width, 64);
}

}  // namespace
}  // namespace slidepack::tooling
