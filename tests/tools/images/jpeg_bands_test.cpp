// SPDX-License-Identifier: MIT
// A JPEG in one sequential scan decoded in bands, each by a decoder of its own that reads past the
// rows above: every band's rows are the ones one decoder gives for the whole picture, whatever the
// chroma subsampling, size or split; files the bands cannot vouch for are left to the whole
// decoder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "support/test_images.h"
#include "tools/images/image_file.h"
#include "tools/images/jpeg_band_starts.h"
#include "tools/images/jpeg_reader.h"

namespace slidepack::tooling {
namespace {

// A JPEG of the picture with these sampling factors for Y (Cb and Cr at 1 x 1), or grey.
std::vector<std::uint8_t> Encode(const Image& photo, int h, int v, bool grey) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(photo.width);
  info.image_height = static_cast<JDIMENSION>(photo.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 92, TRUE);
  if (grey) {
    jpeg_set_colorspace(&info, JCS_GRAYSCALE);
  } else {
    info.comp_info[0].h_samp_factor = h;
    info.comp_info[0].v_samp_factor = v;
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(photo.width) * 3);
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* from = photo.Row(static_cast<int>(info.next_scanline));
    std::memcpy(row.data(), from, row.size());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

struct Case {
  const char* name;
  int width, height, h, v;
  bool grey;
};

const Case kCases[] = {
    {"4:4:4", 301, 203, 1, 1, false}, {"4:2:2", 333, 197, 2, 1, false},
    {"4:2:0", 517, 261, 2, 2, false}, {"4:2:0 narrow", 9, 77, 2, 2, false},
    {"4:4:0", 120, 131, 1, 2, false}, {"grey", 255, 129, 1, 1, true},
};

TEST(JpegBands, EveryBandHasTheRowsOfOneDecoderForTheWholePicture) {
  for (const Case& c : kCases) {
    const Image photo = testing::SyntheticPhoto(c.width, c.height, 7);
    const std::vector<std::uint8_t> jpeg = Encode(photo, c.h, c.v, c.grey);
    const Image whole = DecodeImage(jpeg, "whole.jpg");
    JpegBandPlan plan;
    ASSERT_TRUE(PlanJpegBands(jpeg.data(), jpeg.size(), kDefaultLargestPixels, plan)) << c.name;
    EXPECT_EQ(plan.width, c.width);
    EXPECT_EQ(plan.height, c.height);
    EXPECT_EQ(plan.rowsPerBandStep, 8 * c.v) << c.name;
    const std::size_t rowBytes = static_cast<std::size_t>(c.width) * 3;
    // Bands on MCU rows and off them, one row, and the picture's last row alone.
    const int step = plan.rowsPerBandStep;
    const std::vector<int> cuts = {
        0, 1, step - 1, step, 2 * step + 3, c.height / 2, c.height - 1, c.height};
    std::vector<int> firsts;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      firsts.push_back(std::min(cuts[i], c.height - 1));
    }
    // Each band both ways: reading past the rows above, and entering at its own rows.
    JpegBandStarts starts;
    ASSERT_TRUE(starts.Prepare(jpeg.data(), jpeg.size(), firsts)) << c.name;
    starts.Walk();
    int entered = 0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      const int first = firsts[i];
      const int count = std::max(1, std::min(cuts[i + 1], c.height) - first);
      const JpegBandEntry* entry = starts.Entry(i);
      for (const JpegBandEntry* how : {static_cast<const JpegBandEntry*>(nullptr), entry}) {
        std::vector<std::uint8_t> band(rowBytes * static_cast<std::size_t>(count));
        ASSERT_TRUE(DecodeJpegBand(jpeg.data(), jpeg.size(), first, count, band.data(), rowBytes,
                                   nullptr, nullptr, how))
            << c.name << " rows " << first << " + " << count << (how ? " entered" : "");
        EXPECT_EQ(0, std::memcmp(band.data(), whole.Row(first), band.size()))
            << c.name << " rows " << first << " + " << count << (how ? " entered" : "");
      }
      if (entry != nullptr) {
        EXPECT_LE(entry->row + entry->leadRows, first) << c.name;
        ++entered;
      }
    }
    // The lead-in fits about one row of MCUs in eight: bands far enough down find one.
    if (c.height >= 64 * plan.rowsPerBandStep / 8) {
      EXPECT_GT(entered, 0) << c.name;
    }
  }
}

// Bands far down a picture enter at their own rows, with the pixels of the whole decoder, for
// every chroma subsampling, the Huffman data walked in pieces on threads of their own: each piece
// falls into step with the one before, and its DC predictors are put right by it.
TEST(JpegBands, BandsEnterAtTheirOwnRowsWithTheWholeDecodersPixels) {
  for (const Case& c : kCases) {
    const int width = c.width * 3 / 2 + 1;
    const int height = 1200;
    const Image photo = testing::SyntheticPhoto(width, height, 11);
    const std::vector<std::uint8_t> jpeg = Encode(photo, c.h, c.v, c.grey);
    const Image whole = DecodeImage(jpeg, "whole.jpg");
    std::vector<int> firsts;
    for (int b = 0; b < 12; ++b) {
      firsts.push_back(b * height / 12);
    }
    JpegBandStarts starts;
    constexpr int kPieces = 7;
    ASSERT_TRUE(starts.Prepare(jpeg.data(), jpeg.size(), firsts, kPieces)) << c.name;
    std::vector<std::thread> walkers;
    for (int piece = 0; piece < kPieces; ++piece) {
      walkers.emplace_back([&starts, piece] { starts.WalkPiece(piece); });
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    int entered = 0;
    for (std::size_t b = 1; b < firsts.size(); ++b) {
      const int first = firsts[b];
      const int count = (b + 1 < firsts.size() ? firsts[b + 1] : height) - first;
      const JpegBandEntry* entry = starts.Entry(b);
      if (entry == nullptr) {
        continue;
      }
      ++entered;
      std::vector<std::uint8_t> band(rowBytes * static_cast<std::size_t>(count));
      ASSERT_TRUE(DecodeJpegBand(jpeg.data(), jpeg.size(), first, count, band.data(), rowBytes,
                                 nullptr, nullptr, entry))
          << c.name << " band " << b;
      EXPECT_EQ(0, std::memcmp(band.data(), whole.Row(first), band.size()))
          << c.name << " band " << b;
    }
    for (std::thread& walker : walkers) {
      walker.join();
    }
    EXPECT_GE(entered, 8) << c.name;
  }
}

// A band's entry is handed out as soon as the pieces of the walk up to it are walked, not once
// every piece is, and it is the entry the whole walk gives, whatever order the pieces come in.
TEST(JpegBands, EachBandsEntryComesOnceThePiecesAboveItAreWalked) {
  const auto same = [](const JpegBandEntry* a, const JpegBandEntry* b) {
    return (a == nullptr) == (b == nullptr) &&
           (a == nullptr || (a->row == b->row && a->leadRows == b->leadRows &&
                             a->restAt == b->restAt && a->prefix == b->prefix));
  };
  for (const Case& c : {kCases[0], kCases[2]}) {
    const int height = 1200;
    const Image photo = testing::SyntheticPhoto(c.width * 3 / 2 + 1, height, 3);
    const std::vector<std::uint8_t> jpeg = Encode(photo, c.h, c.v, c.grey);
    std::vector<int> firsts;
    for (int b = 0; b < 12; ++b) {
      firsts.push_back(b * height / 12);
    }
    constexpr int kPieces = 7;
    JpegBandStarts whole;
    ASSERT_TRUE(whole.Prepare(jpeg.data(), jpeg.size(), firsts, kPieces)) << c.name;
    whole.Walk();
    // Pieces walked from the last up: nothing is known before the first, then all of it.
    JpegBandStarts backwards;
    ASSERT_TRUE(backwards.Prepare(jpeg.data(), jpeg.size(), firsts, kPieces)) << c.name;
    for (int piece = kPieces; piece-- > 0;) {
      backwards.WalkPiece(piece);
    }
    // All but the last piece walked: the upper half of the bands is known already.
    JpegBandStarts early;
    ASSERT_TRUE(early.Prepare(jpeg.data(), jpeg.size(), firsts, kPieces)) << c.name;
    for (int piece = 0; piece + 1 < kPieces; ++piece) {
      early.WalkPiece(piece);
    }
    int entered = 0;
    for (std::size_t b = 1; b < firsts.size() / 2; ++b) {
      std::future<const JpegBandEntry*> entry =
          std::async(std::launch::async, [&early, b] { return early.Entry(b); });
      if (entry.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << c.name << " band " << b << " waits for the last piece";
        early.WalkPiece(kPieces - 1);
      }
      const JpegBandEntry* got = entry.get();
      entered += got != nullptr ? 1 : 0;
      EXPECT_TRUE(same(got, whole.Entry(b))) << c.name << " band " << b;
    }
    EXPECT_GE(entered, 3) << c.name;
    early.WalkPiece(kPieces - 1);
    // Each piece's notes let go as soon as it is walked, as a band's thread does when its band is
    // decoded: the pieces walked later still link to it, and entries handed out stay as they are.
    JpegBandStarts released;
    ASSERT_TRUE(released.Prepare(jpeg.data(), jpeg.size(), firsts, kPieces)) << c.name;
    for (int piece = 0; piece < kPieces; ++piece) {
      released.WalkPiece(piece);
      released.ReleasePiece(piece);
      backwards.ReleasePiece(piece);
    }
    for (std::size_t b = 0; b < firsts.size(); ++b) {
      EXPECT_TRUE(same(early.Entry(b), whole.Entry(b))) << c.name << " band " << b;
      EXPECT_TRUE(same(backwards.Entry(b), whole.Entry(b))) << c.name << " band " << b;
      EXPECT_TRUE(same(released.Entry(b), whole.Entry(b))) << c.name << " band " << b;
    }
  }
}

// What the whole decoder would warn about, refuse or turn is not for the bands: a progressive
// file, a truncated one, stray bytes between segments, a CMYK one.
TEST(JpegBands, FilesTheBandsCannotVouchForAreLeftToTheWholeDecoder) {
  const Image photo = testing::SyntheticPhoto(400, 300, 3);
  const std::vector<std::uint8_t> good = Encode(photo, 2, 2, false);
  const std::size_t rowBytes = 400 * 3;
  std::vector<std::uint8_t> rows(rowBytes * 300);
  JpegBandPlan plan;

  const std::vector<std::uint8_t> progressive = testing::WriteProgressiveJpeg(400, 300);
  EXPECT_FALSE(PlanJpegBands(progressive.data(), progressive.size(), kDefaultLargestPixels, plan));
  EXPECT_FALSE(PlanJpegBands(good.data(), good.size(), 400 * 299, plan)) << "over the pixel cap";

  // Cut short: the band that reaches the missing rows fails, though the header plans.
  std::vector<std::uint8_t> cut(good.begin(),
                                good.begin() + static_cast<std::ptrdiff_t>(good.size() * 2 / 3));
  ASSERT_TRUE(PlanJpegBands(cut.data(), cut.size(), kDefaultLargestPixels, plan));
  EXPECT_TRUE(DecodeJpegBand(cut.data(), cut.size(), 0, 16, rows.data(), rowBytes));
  EXPECT_FALSE(DecodeJpegBand(cut.data(), cut.size(), 240, 60, rows.data(), rowBytes));

  // Corrupt data late in the picture: the last band, which reads past it, fails.
  std::vector<std::uint8_t> corrupt = good;
  corrupt[good.size() * 3 / 4] = 0xFF;
  corrupt[good.size() * 3 / 4 + 1] = 0xD3;  // a restart marker where none belongs
  EXPECT_FALSE(DecodeJpegBand(corrupt.data(), corrupt.size(), 288, 12, rows.data(), rowBytes));

  // Codes no table has, mid-picture (libjpeg versions differ: some read on as if each were a
  // zero, some refuse the file): a band that decodes has the rows the whole decoder gives, and
  // where the whole decoder refuses the file, so does a band.
  std::vector<std::uint8_t> garbled = good;
  for (std::size_t i = good.size() / 2; i < good.size() / 2 + 64; i += 2) {
    garbled[i] = 0xFF;  // 256 one bits after another: longer than any code
    garbled[i + 1] = 0x00;
  }
  Image garbledWhole;
  bool wholeReads = true;
  try {
    garbledWhole = DecodeImage(garbled, "garbled.jpg");
  } catch (const std::exception&) {
    wholeReads = false;
  }
  const std::vector<int> firsts = {0, 64, 112, 160, 208, 256};
  JpegBandStarts starts;
  ASSERT_TRUE(starts.Prepare(garbled.data(), garbled.size(), firsts, 3));
  std::vector<std::thread> walkers;
  for (int piece = 0; piece < 3; ++piece) {
    walkers.emplace_back([&starts, piece] { starts.WalkPiece(piece); });
  }
  for (std::thread& walker : walkers) {
    walker.join();
  }
  bool allRead = true;
  for (std::size_t b = 0; b < firsts.size(); ++b) {
    const int count = (b + 1 < firsts.size() ? firsts[b + 1] : 300) - firsts[b];
    const bool read = DecodeJpegBand(garbled.data(), garbled.size(), firsts[b], count, rows.data(),
                                     rowBytes, nullptr, nullptr, starts.Entry(b));
    allRead = allRead && read;
    if (read && wholeReads) {
      EXPECT_EQ(0, std::memcmp(rows.data(), garbledWhole.Row(firsts[b]),
                               rowBytes * static_cast<std::size_t>(count)))
          << "band " << b;
    }
  }
  EXPECT_TRUE(wholeReads || !allRead);

  // Stray bytes before a marker: a warning the whole decoder reads past and tells of.
  std::vector<std::uint8_t> stray = good;
  const std::size_t second = 4 + (std::size_t{stray[4]} << 8 | stray[5]);  // past SOI and APP0
  stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(second), {0x00, 0x00});
  ASSERT_NO_THROW(DecodeImage(stray, "stray.jpg"));
  EXPECT_FALSE(DecodeJpegBand(stray.data(), stray.size(), 0, 300, rows.data(), rowBytes));
  EXPECT_FALSE(starts.Prepare(stray.data(), stray.size(), {0, 150}, 2))
      << "a warning in the headers";

  const std::vector<std::uint8_t> cmyk =
      testing::WriteJpeg(16, 16, JCS_CMYK, std::vector<std::uint8_t>(16 * 16 * 4, 128));
  EXPECT_FALSE(PlanJpegBands(cmyk.data(), cmyk.size(), kDefaultLargestPixels, plan));
}

}  // namespace
}  // namespace slidepack::tooling
