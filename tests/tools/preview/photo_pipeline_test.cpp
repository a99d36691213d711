// SPDX-License-Identifier: MIT
// Photographs end to end with rows in flight: on any number of threads the file is byte for byte
// what decoding, adjusting and encoding one after another give; a broken photograph or a failing
// worker ends the run with its error, whatever the other threads are doing.
#include "tools/preview/photo_pipeline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "support/descriptors.h"
#include "support/test_images.h"
#include "tools/files/tool_error.h"
#include "tools/preview/exact_adjustment.h"

namespace slidepack::tooling {
namespace {

const PackagerDescriptor kJob = testing::MakeDescriptor(0, 0, {12, 18, 25, -6, 9, -4, 14});

BandWorkerMaker Exact(ExactAdjustment& adjustment) {
  return [&adjustment](std::size_t pixels) -> BandWorker {
    auto worker = std::make_shared<ExactAdjustment::Worker>(adjustment.MakeWorker(pixels));
    return [worker](std::uint8_t* p, std::size_t count, int channels) {
      worker->Adjust(p, count, channels);
    };
  };
}

struct Input {
  const char* name;
  std::vector<std::uint8_t> (*bytes)(const Image& photo);
};

std::vector<std::uint8_t> Rgb(const Image& image) {
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < image.PixelCount(); ++i) {
    const std::uint8_t* p = image.pixels.data() + i * static_cast<std::size_t>(image.channels);
    rgb.insert(rgb.end(), p, p + 3);
  }
  return rgb;
}

// The picture through the strip encoder, strip after strip.
std::vector<std::uint8_t> InStrips(const Image& image, ImageFormat format) {
  const std::unique_ptr<StripEncoder> encoder =
      MakeStripEncoder(format, image.width, image.height, image.channels);
  for (int s = 0; s < encoder->Strips(); ++s) {
    encoder->EncodeStrip(s, image.Row(encoder->FirstRow(s)),
                         static_cast<std::size_t>(image.width) * image.channels);
  }
  return encoder->Finish();
}

const Input kInputs[] = {
    {"png", [](const Image& photo) { return EncodeImage(photo, ImageFormat::kPng); }},
    // The tool's own JPEG, whose restart intervals let it be decoded in strips.
    {"jpeg_in_strips", [](const Image& photo) { return EncodeImage(photo, ImageFormat::kJpeg); }},
    {"jpeg_in_one_piece",
     [](const Image& photo) {
       return testing::WriteJpeg(photo.width, photo.height, JCS_RGB, Rgb(photo));
     }},
};

TEST(AdjustPhotograph, AnyThreadCountGivesTheBytesOfOneStepAfterAnother) {
  testing::TemporaryDirectory directory;
  const Image photo = testing::SyntheticPhoto(700, 523, 21);  // a short last strip
  for (const Input& input : kInputs) {
    const std::string path = directory.Path(input.name);
    testing::WriteBytes(path, input.bytes(photo));
    const Image decoded = ReadImageFile(path);
    Image adjusted = decoded;
    ExactAdjustment(kJob).Apply(adjusted, {1, nullptr});
    for (const ImageFormat format : {ImageFormat::kPng, ImageFormat::kJpeg}) {
      const std::vector<std::uint8_t> expected = InStrips(adjusted, format);
      for (const int threads : {1, 2, 7}) {
        ExactAdjustment exact(kJob);
        const AdjustedPhotograph result =
            AdjustPhotograph(path, format, Exact(exact), {threads, nullptr});
        EXPECT_EQ(result.threads, threads);
        EXPECT_EQ(result.photo.width, 700);
        EXPECT_EQ(result.file, expected)
            << input.name << " to " << (format == ImageFormat::kPng ? "PNG" : "JPEG") << ", "
            << threads << " threads";
      }
      // Written to a file as the strips are done: the same bytes.
      ExactAdjustment exact(kJob);
      const std::string out = directory.Path("out");
      const AdjustedPhotograph written =
          AdjustPhotograph(path, format, Exact(exact), {3, nullptr}, out);
      EXPECT_TRUE(written.file.empty());
      ASSERT_NE(written.output, nullptr);
      written.output->Commit();
      EXPECT_EQ(testing::ReadBytes(out), expected) << input.name << " written to a file";
    }
  }
}

TEST(AdjustPhotograph, ABrokenPhotographIsAUsageErrorOnAnyThreads) {
  testing::TemporaryDirectory directory;
  const Image photo = testing::SyntheticPhoto(900, 700, 4);
  for (const Input& input : kInputs) {
    std::vector<std::uint8_t> bytes = input.bytes(photo);
    bytes.resize(bytes.size() * 2 / 3);  // the last rows missing
    const std::string path = directory.Path(input.name);
    testing::WriteBytes(path, bytes);
    for (const int threads : {1, 8}) {
      ExactAdjustment exact(kJob);
      try {
        AdjustPhotograph(path, ImageFormat::kPng, Exact(exact), {threads, nullptr},
                         directory.Path("out.png"));
        ADD_FAILURE() << input.name << " cut short was taken";
      } catch (const ToolError& error) {
        EXPECT_EQ(error.status(), kExitUsage);
        EXPECT_NE(std::string(error.what()).find("not a readable"), std::string::npos)
            << error.what();
      }
      struct stat info {};
      EXPECT_NE(stat(directory.Path("out.png").c_str(), &info), 0) << "an output was left";
    }
  }
}

// The PNG's chunks, rewritten with their CRCs made good again: a change that only the zlib
// stream's own checksum can tell.
struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

std::vector<Chunk> Chunks(const std::vector<std::uint8_t>& png) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    chunks.push_back({std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                  png.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                      {png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                       png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length)}});
    at += 12 + length;
  }
  return chunks;
}

std::vector<std::uint8_t> Png(const std::vector<Chunk>& chunks) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto put32 = [&png](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      png.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  for (const Chunk& chunk : chunks) {
    put32(static_cast<std::uint32_t>(chunk.data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), chunk.type.begin(), chunk.type.end());
    png.insert(png.end(), chunk.data.begin(), chunk.data.end());
    put32(static_cast<std::uint32_t>(
        crc32(0, png.data() + start, static_cast<unsigned>(png.size() - start))));
  }
  return png;
}

std::vector<std::size_t> Idats(const std::vector<Chunk>& chunks) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type == "IDAT") {
      at.push_back(i);
    }
  }
  return at;
}

// Pixel data whose zlib checksum fails is refused the same way whoever wrote the file: the tool's
// strips (which the strip decoder reads, then hands to libpng when the sums disagree) as libpng's
// one stream, on one thread or many. Swapped strips each decode, to a scrambled picture.
TEST(AdjustPhotograph, PixelDataFailingItsChecksumIsRefusedWhoeverWroteTheFile) {
  testing::TemporaryDirectory directory;
  const Image photo = testing::SyntheticPhoto(1200, 1000, 6);
  const std::vector<Chunk> tool = Chunks(InStrips(photo, ImageFormat::kPng));
  ASSERT_GE(Idats(tool).size(), 4u);  // three strips or more, and the checksum's own chunk
  testing::PngSpec spec{1200, 1000, 2, 8, false, {}, {}, {}};
  for (const std::uint8_t sample : photo.pixels) {
    spec.samples.push_back(sample);
  }
  const std::vector<Chunk> libpng = Chunks(testing::WritePng(spec));
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
  };
  std::vector<Case> cases = {{"tool_checksum_changed", tool},
                             {"tool_strips_swapped", tool},
                             {"libpng_checksum_changed", libpng}};
  cases[0].chunks[Idats(tool).back()].data[3] ^= 0x40;
  std::swap(cases[1].chunks[Idats(tool)[1]], cases[1].chunks[Idats(tool)[2]]);
  cases[2].chunks[Idats(libpng).back()].data.back() ^= 0x40;
  for (const Case& c : cases) {
    const std::string path = directory.Path(c.name);
    testing::WriteBytes(path, Png(c.chunks));
    for (const int threads : {1, 8}) {
      ExactAdjustment exact(kJob);
      try {
        AdjustPhotograph(path, ImageFormat::kPng, Exact(exact), {threads, nullptr},
                         directory.Path("out.png"));
        ADD_FAILURE() << c.name << " was taken on " << threads << " threads";
      } catch (const ToolError& error) {
        EXPECT_EQ(error.status(), kExitUsage);
        EXPECT_NE(std::string(error.what()).find("not a readable PNG: IDAT: incorrect data check"),
                  std::string::npos)
            << c.name << ": " << error.what();
      }
      struct stat info {};
      EXPECT_NE(stat(directory.Path("out.png").c_str(), &info), 0) << "an output was left";
    }
  }
}

// Strips may go to a file as they are encoded, for a file is only a temporary one until the run
// commits it; standard output shows what it is given, so it gets nothing of a photograph that
// turns out broken (its last rows missing, found long after the first strips were encoded).
TEST(AdjustPhotograph, ABrokenPhotographSendsNothingToStandardOutputAndLeavesNoFile) {
  testing::TemporaryDirectory directory;
  std::vector<std::uint8_t> bytes =
      EncodeImage(testing::SyntheticPhoto(1000, 4000, 9), ImageFormat::kPng);
  bytes.resize(bytes.size() * 19 / 20);
  const std::string photo = directory.Path("photo.png");
  testing::WriteBytes(photo, bytes);
  const std::string shown = directory.Path("shown");
  for (const std::string& output : {std::string("-"), directory.Path("out.png")}) {
    const int saved = dup(STDOUT_FILENO);
    const int into = open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(into, 0);
    ASSERT_EQ(dup2(into, STDOUT_FILENO), STDOUT_FILENO);
    close(into);
    // Strips left as they are: encoded as soon as they are decoded.
    const BandWorkerMaker asTheyAre = [](std::size_t) -> BandWorker {
      return [](std::uint8_t*, std::size_t, int) {};
    };
    EXPECT_THROW(AdjustPhotograph(photo, ImageFormat::kPng, asTheyAre, {4, nullptr}, output),
                 ToolError);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_TRUE(testing::ReadBytes(shown).empty()) << "bytes sent to " << output;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(directory.Path(""))) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"photo.png", "shown"})) << output;
  }
}

TEST(AdjustPhotograph, AFailingWorkerEndsTheRunWithItsError) {
  testing::TemporaryDirectory directory;
  const std::string path = directory.Path("photo.png");
  testing::WriteBytes(path, EncodeImage(testing::SyntheticPhoto(640, 900, 8), ImageFormat::kPng));
  for (const int threads : {1, 4}) {
    std::atomic<int> made{0};
    const BandWorkerMaker failing = [&made](std::size_t) -> BandWorker {
      if (++made == 2) {
        throw std::bad_alloc();
      }
      return [](std::uint8_t* p, std::size_t, int) {
        if (p[0] == 0) {  // the picture has no black pixel: fails on the first band
          return;
        }
        throw std::runtime_error("adjuster failed");
      };
    };
    EXPECT_ANY_THROW(AdjustPhotograph(path, ImageFormat::kJpeg, failing, {threads, nullptr}));
  }
}

// A JPEG of no restart markers, decoded in bands on many threads, says what one decoder says of
// it: stray bytes before a marker are read past with the same warning, and the same bytes come
// out; corrupt data late in the picture is refused alike.
TEST(AdjustPhotograph, AJpegInBandsWarnsAndRefusesAsOneDecoderDoes) {
  testing::TemporaryDirectory directory;
  const Image photo = testing::SyntheticPhoto(800, 600, 12);
  std::vector<std::uint8_t> stray = testing::WriteJpeg(800, 600, JCS_RGB, Rgb(photo));
  std::vector<std::uint8_t> corrupt = stray;
  // After the first segment (SOI, then a marker and its length).
  const std::size_t second = 4 + (std::size_t{stray[4]} << 8 | stray[5]);
  stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(second), {0x00, 0x00});
  corrupt[corrupt.size() * 9 / 10] = 0xFF;
  corrupt[corrupt.size() * 9 / 10 + 1] = 0xD5;  // a restart marker where none belongs
  const std::string strayPath = directory.Path("stray.jpg");
  const std::string corruptPath = directory.Path("corrupt.jpg");
  testing::WriteBytes(strayPath, stray);
  testing::WriteBytes(corruptPath, corrupt);
  std::vector<std::string> oneWarnings;
  ExactAdjustment one(kJob);
  const AdjustedPhotograph alone = AdjustPhotograph(strayPath, ImageFormat::kPng, Exact(one),
                                                    {1, nullptr}, {}, {}, &oneWarnings);
  ASSERT_EQ(oneWarnings.size(), 1u);
  std::string oneError;
  try {
    ExactAdjustment exact(kJob);
    AdjustPhotograph(corruptPath, ImageFormat::kPng, Exact(exact), {1, nullptr});
  } catch (const ToolError& error) {
    oneError = error.what();
  }
  ASSERT_NE(oneError.find("not a readable JPEG"), std::string::npos) << oneError;
  for (const int threads : {2, 8}) {
    std::vector<std::string> warnings;
    ExactAdjustment exact(kJob);
    const AdjustedPhotograph banded = AdjustPhotograph(strayPath, ImageFormat::kPng, Exact(exact),
                                                       {threads, nullptr}, {}, {}, &warnings);
    EXPECT_EQ(warnings, oneWarnings) << threads << " threads";
    EXPECT_EQ(banded.file, alone.file) << threads << " threads";
    try {
      ExactAdjustment again(kJob);
      AdjustPhotograph(corruptPath, ImageFormat::kPng, Exact(again), {threads, nullptr});
      ADD_FAILURE() << "corrupt data taken on " << threads << " threads";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.what(), oneError) << threads << " threads";
    }
  }
}

// Makes the bands of a JPEG decoded in bands run one at a time, in `order` (bands not named run
// when they like); before band `waitBefore` starts, waits until `handedOn` is true. Every wait
// gives up after a few seconds, so that a fault fails the test instead of hanging it.
class BandOrder {
 public:
  BandOrder(std::vector<int> order, int waitBefore, std::function<bool()> handedOn)
      : order_(std::move(order)), waitBefore_(waitBefore), handedOn_(std::move(handedOn)) {
    SetJpegBandHookForTesting([this](int band, bool decoding) { Step(band, decoding); });
  }
  ~BandOrder() { SetJpegBandHookForTesting({}); }
  BandOrder(const BandOrder&) = delete;
  BandOrder& operator=(const BandOrder&) = delete;

  bool TimedOut() const { return timedOut_; }
  // Whether handedOn was true before band waitBefore started.
  bool HandedOnFirst() const { return handedOnFirst_; }
  std::vector<int> Ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
  }

 private:
  void Step(int band, bool decoding) {
    constexpr auto kPatience = std::chrono::seconds(10);
    const auto named = std::find(order_.begin(), order_.end(), band);
    if (decoding && band == waitBefore_) {
      const auto until = std::chrono::steady_clock::now() + kPatience;
      while (!handedOn_() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      handedOnFirst_ = handedOn_();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!decoding) {
      ended_.push_back(band);
      if (named != order_.end()) {
        ++next_;
      }
      turn_.notify_all();
      return;
    }
    if (named != order_.end() &&
        !turn_.wait_for(lock, kPatience, [&] { return order_[next_] == band; })) {
      timedOut_ = true;
    }
  }

  const std::vector<int> order_;
  const int waitBefore_;
  const std::function<bool()> handedOn_;
  std::mutex mutex_;
  std::condition_variable turn_;
  std::size_t next_ = 0;
  std::vector<int> ended_;
  std::atomic<bool> timedOut_{false};
  std::atomic<bool> handedOnFirst_{false};
};

// Inverts every pixel, counting them: a strip taken before its rows are decoded, or twice, shows.
struct Inverting {
  std::atomic<std::size_t> pixels{0};
  BandWorkerMaker Maker() {
    return [this](std::size_t) -> BandWorker {
      return [this](std::uint8_t* p, std::size_t count, int channels) {
        for (std::size_t i = 0; i < count * static_cast<std::size_t>(channels); ++i) {
          p[i] = static_cast<std::uint8_t>(255 - p[i]);
        }
        pixels += count;
      };
    };
  }
};

std::vector<std::uint8_t> InvertedInStrips(Image image, ImageFormat format) {
  for (std::uint8_t& v : image.pixels) {
    v = static_cast<std::uint8_t>(255 - v);
  }
  return InStrips(image, format);
}

// However the bands of a JPEG come to an end, each band's rows are adjusted and encoded while
// the others still decode, and the file is that of one thread.
TEST(AdjustPhotograph, JpegBandsEndingInAnyOrderHandRowsOnAndGiveTheBytesOfOneThread) {
  testing::TemporaryDirectory directory;
  const Image photo = testing::SyntheticPhoto(1200, 1200, 5);  // strips that straddle bands
  const std::string path = directory.Path("photo.jpg");
  testing::WriteBytes(path, testing::WriteJpeg(photo.width, photo.height, JCS_RGB, Rgb(photo)));
  const Image decoded = ReadImageFile(path);
  const std::vector<std::vector<int>> orders = {
      {0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}, {1, 3, 0, 2}};
  for (const ImageFormat format : {ImageFormat::kPng, ImageFormat::kJpeg}) {
    const std::vector<std::uint8_t> expected = InvertedInStrips(decoded, format);
    for (const std::vector<int>& order : orders) {
      Inverting inverting;
      BandOrder bands(order, order.back(), [&inverting] { return inverting.pixels > 0; });
      const AdjustedPhotograph result =
          AdjustPhotograph(path, format, inverting.Maker(), {4, nullptr});
      const std::string what = ::testing::PrintToString(order);
      EXPECT_EQ(bands.Ended(), order) << what;
      EXPECT_FALSE(bands.TimedOut()) << what;
      EXPECT_TRUE(bands.HandedOnFirst()) << what << ": nothing adjusted until the last band";
      EXPECT_EQ(inverting.pixels, photo.PixelCount()) << what;
      EXPECT_EQ(result.file, expected) << what;
    }
  }
}

// A band that fails after the others have handed rows on leaves the file to the one decoder,
// as though no band had been tried: its warning and bytes, or its error, and only its output.
TEST(AdjustPhotograph, AJpegBandFailingAfterOthersHandedRowsOnLeavesNoTraceOfThem) {
  testing::TemporaryDirectory directory;
  const Image photo = testing::SyntheticPhoto(1200, 1200, 9);
  const std::vector<std::uint8_t> good =
      testing::WriteJpeg(photo.width, photo.height, JCS_RGB, Rgb(photo));
  // Stray bytes before the end-of-image marker: read past with a warning by the one decoder,
  // which the last band's decoder refuses.
  std::vector<std::uint8_t> stray = good;
  stray.insert(stray.end() - 2, 64, 0x00);
  std::vector<std::uint8_t> corrupt = good;
  corrupt[corrupt.size() * 19 / 20] = 0xFF;
  corrupt[corrupt.size() * 19 / 20 + 1] = 0xD5;  // a restart marker where none belongs
  for (const auto& [name, bytes] : {std::pair{"stray", stray}, std::pair{"corrupt", corrupt}}) {
    const std::string path = directory.Path(std::string(name) + ".jpg");
    testing::WriteBytes(path, bytes);
    std::vector<std::string> oneWarnings;
    std::vector<std::uint8_t> oneFile;
    std::string oneError;
    try {
      Inverting inverting;
      oneFile = AdjustPhotograph(path, ImageFormat::kJpeg, inverting.Maker(), {1, nullptr}, {}, {},
                                 &oneWarnings)
                    .file;
    } catch (const ToolError& error) {
      oneError = error.what();
    }
    // The one decoder takes the stray bytes and refuses the corrupt data.
    ASSERT_EQ(oneError.empty(), std::string(name) == "stray") << name << ": " << oneError;
    Inverting inverting;
    BandOrder bands({0, 1, 2, 3}, 3, [&inverting] { return inverting.pixels > 0; });
    const std::string out = directory.Path(std::string(name) + "-out.jpg");
    std::vector<std::string> warnings;
    std::string error;
    try {
      const AdjustedPhotograph result = AdjustPhotograph(
          path, ImageFormat::kJpeg, inverting.Maker(), {4, nullptr}, out, {}, &warnings);
      ASSERT_NE(result.output, nullptr) << name;
      result.output->Commit();
    } catch (const ToolError& thrown) {
      error = thrown.what();
    }
    EXPECT_EQ(bands.Ended(), (std::vector<int>{0, 1, 2, 3})) << name;
    EXPECT_FALSE(bands.TimedOut()) << name;
    EXPECT_TRUE(bands.HandedOnFirst()) << name;
    EXPECT_EQ(error, oneError) << name;
    EXPECT_EQ(warnings, oneWarnings) << name;
    if (oneError.empty()) {
      EXPECT_EQ(testing::ReadBytes(out), oneFile) << name;
    } else {
      struct stat info {};
      EXPECT_NE(stat(out.c_str(), &info), 0) << name << ": an output was left";
    }
  }
}

}  // namespace
}  // namespace slidepack::tooling
