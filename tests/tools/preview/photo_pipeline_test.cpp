// SPDX-License-Identifier: MIT
// Photographs end to end with rows in flight: on any number of threads the file is byte for byte
// what decoding, adjusting and encoding one after another give; a broken photograph or a failing
// worker ends the run with its error, whatever the other threads are doing.
#include "tools/preview/photo_pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <stdexcept>
#include <string>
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

}  // namespace
}  // namespace slidepack::tooling
