// SPDX-License-Identifier: MIT
// preview --in, chart, cube, hald and icc as a user runs them, their files read back by readers
// no one here wrote: ffmpeg's lut3d and haldclut filters and Little CMS.
#include <dirent.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/descriptors.h"
#include "support/reference_adjuster.h"
#include "support/test_images.h"
#include "support/tool_runner.h"
#include "tools/charts/color_chart.h"
#include "tools/images/image_difference.h"
#include "tools/images/image_file.h"
#include "tools/luts/hald_clut.h"
#include "tools/preview/grid_lut.h"

namespace slidepack::tooling {
namespace {

using testing::ProgramRun;
using testing::Sliders;

// Runs the built tool as a separate process in a temporary folder and compares what it writes with
// results computed in this process. Exactly supplies the pixel-by-pixel answer and GridPacket the
// 17-point grid, while FfmpegRgb and Little CMS apply the exported tables independently. Tool
// appends a full set of slider options to a command line, so a test names the command and its
// files, and the same Sliders value feeds both sides of a comparison. The parameterised failure
// runs go to RunProgram directly, with no slider options, and check status, message and folder
// contents.
constexpr const char* kTool = SLIDEPACK_TOOL_PATH;
constexpr const char* kFfmpeg = SLIDEPACK_FFMPEG_PATH;

// A setting with every stage at work, white point and saturation included.
const Sliders kSetting{.whitePoint = 12,
                       .tone = 18,
                       .saturation = 25,
                       .black = -6,
                       .cyan = 9,
                       .magenta = -4,
                       .yellow = 14};

// Each option and its value are separate arguments, so a negative value such as -6 arrives as its
// own word after --black. Every slider is passed, including those at 0, so a run never depends on
// the tool's defaults for them.
std::vector<std::string> JobArguments(const Sliders& s, int rangeMode = 0) {
  return {"--white-point", std::to_string(s.whitePoint), "--tone",       std::to_string(s.tone),
          "--saturation",  std::to_string(s.saturation), "--black",      std::to_string(s.black),
          "--cyan",        std::to_string(s.cyan),       "--magenta",    std::to_string(s.magenta),
          "--yellow",      std::to_string(s.yellow),     "--range-mode", std::to_string(rangeMode)};
}

// The job options follow the caller's arguments, so a test must not leave an option at the end
// waiting for its value. `input` is the path of a file to serve as standard input, as the standard
// input test uses it, not the bytes themselves.
ProgramRun Tool(const std::vector<std::string>& arguments, const Sliders& sliders = kSetting,
                int rangeMode = 0, const std::string& input = "") {
  std::vector<std::string> argv = {kTool};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::vector<std::string> job = JobArguments(sliders, rangeMode);
  argv.insert(argv.end(), job.begin(), job.end());
  return testing::RunProgram(argv, input);
}

// Asks the library in this process for the packet the tool's tables are checked against. Node n
// takes four bytes from 4n, and the tests read red, green and blue at 4n + 1 to 4n + 3. EXPECT is
// used because GoogleTest's ASSERT macros need a function returning void, so after a failure the
// caller goes on with the buffer as it stands.
std::vector<std::uint8_t> GridPacket(const Sliders& sliders, int rangeMode = 0) {
  const PackagerDescriptor job = testing::MakeDescriptor(7, rangeMode, sliders);
  std::vector<std::uint8_t> packet(SLIDEPACK_GRID_PACKET_SIZE);
  EXPECT_EQ(ResMgrGetSliderPacket(&job, packet.data(), SLIDEPACK_GRID_PACKET_SIZE), 0);
  return packet;
}

// Works on a copy and steps by the image's own channel count while changing three bytes a pixel,
// so a fourth channel comes through as it was. The image must have at least three channels.
Image Exactly(const Image& photo, const Sliders& sliders, int rangeMode = 0) {
  Image out = photo;
  const auto adjuster = testing::ReferenceAdjuster(rangeMode, sliders);
  for (std::size_t i = 0; i < out.PixelCount(); ++i) {
    std::uint8_t* p = out.pixels.data() + i * static_cast<std::size_t>(out.channels);
    adjuster->AdjustPixel(p[0], p[1], p[2]);
  }
  return out;
}

class ImagingCommands : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the folder starts with photo.png alone and
  // no output of one test can satisfy another. The photograph has four channels, and PNG is
  // lossless, so photo_ in memory can stand for the file in exact comparisons.
  void SetUp() override {
    photo_ = testing::SyntheticPhoto(120, 80, 21, 4);
    testing::WriteBytes(Path("photo.png"), EncodeImage(photo_, ImageFormat::kPng));
  }
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  Image Read(const std::string& name) const { return ReadImageFile(Path(name)); }

  testing::TemporaryDirectory folder_;
  Image photo_;
};

TEST_F(ImagingCommands, PreviewIsExactlyTheAdjusterOnEveryPixelAndKeepsAlpha) {
  for (int rangeMode : {0, 1}) {
    const ProgramRun run =
        Tool({"preview", "--in", Path("photo.png"), "-o", Path("out.png")}, kSetting, rangeMode);
    ASSERT_EQ(run.status, 0) << run.err;
    const Image out = Read("out.png");
    ASSERT_EQ(out.channels, 4);
    // Comparing the whole buffer covers alpha as well, since Exactly leaves the fourth byte of
    // each pixel alone. The channel count is asserted first so that the two buffers have the same
    // layout.
    EXPECT_EQ(out.pixels, Exactly(photo_, kSetting, rangeMode).pixels)
        << "range mode " << rangeMode;
  }
}

TEST_F(ImagingCommands, PreviewTakesJpegAndSixteenBitPngAndWritesJpegByName) {
  const Image rgb = testing::SyntheticPhoto(64, 40, 2);
  testing::WriteBytes(Path("photo.jpg"), EncodeImage(rgb, ImageFormat::kJpeg));
  ASSERT_EQ(Tool({"preview", "--in", Path("photo.jpg"), "-o", Path("from_jpeg.png")}).status, 0);
  // JPEG is lossy, so the expected result starts from the decoded file and not from `rgb`. Both
  // sides then begin with the same pixels and the comparison can be exact.
  EXPECT_EQ(Read("from_jpeg.png").pixels, Exactly(Read("photo.jpg"), kSetting).pixels);

  testing::PngSpec deep{64, 40, 2 /* RGB */, 16, false, {}, {}, {}};
  for (std::uint8_t v : rgb.pixels) {
    // Multiplying by 257 repeats the byte in both halves of the sample: 171 (0xAB) becomes 43947
    // (0xABAB), and 255 becomes 65535. Taking the high byte or dividing by 257 both give back the
    // original level, which is why `rgb` can serve as the 8-bit reference below.
    deep.samples.push_back(static_cast<std::uint16_t>(v * 257));
  }
  testing::WriteBytes(Path("deep.png"), testing::WritePng(deep));
  ASSERT_EQ(Tool({"preview", "--in", Path("deep.png"), "-o", Path("from_deep.jpeg")}).status, 0);
  const std::vector<std::uint8_t> jpeg = testing::ReadBytes(Path("from_deep.jpeg"));
  ASSERT_GE(jpeg.size(), 3u);
  // FF D8 is the marker that opens a JPEG, so this shows that the name from_deep.jpeg chose the
  // format. The size assertion before it keeps the indexing within the buffer.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  // JPEG at quality 95 of the exact result, far nearer to it than to the photograph.
  const Image decoded = Read("from_deep.jpeg");
  EXPECT_LE(CompareImages(decoded, Exactly(rgb, kSetting)).mean, 4.0);
  EXPECT_GE(CompareImages(decoded, rgb).mean, 10.0);
}

// The photograph on the left and the result on the right, under the setting and a strip of
// labels (20 rows each) and with a line between them (4 columns) that neither picture shows
// through.
TEST_F(ImagingCommands, SideBySidePutsThePhotographOnTheLeftUnderLabelsWithALineBetween) {
  ASSERT_EQ(
      Tool({"preview", "--in", Path("photo.png"), "--side-by-side", "-o", Path("both.png")}).status,
      0);
  const Image both = Read("both.png");
  // For the 120 x 80 photograph this is 244 x 120: two pictures and 4 columns across, two 20-row
  // strips and the picture down.
  ASSERT_EQ(both.width, 2 * photo_.width + 4);
  ASSERT_EQ(both.height, photo_.height + 40);
  const Image exact = Exactly(photo_, kSetting);
  const std::size_t channels = static_cast<std::size_t>(both.channels);
  ASSERT_EQ(both.channels, photo_.channels);
  for (int y = 0; y < photo_.height; ++y) {
    const std::uint8_t* row = both.Row(40 + y);
    const std::size_t half = static_cast<std::size_t>(photo_.width) * channels;
    ASSERT_TRUE(std::equal(row, row + half, photo_.Row(y))) << "row " << y;
    ASSERT_TRUE(std::equal(row + half + 4 * channels, row + 2 * half + 4 * channels, exact.Row(y)))
        << "row " << y;
    for (std::size_t x = 0; x < 4; ++x) {
      ASSERT_EQ(row[half + x * channels], 230) << "divider, row " << y;
    }
  }
  // The labels are drawn: neither strip is one flat colour.
  for (const int y : {8, 28}) {
    const std::uint8_t* strip = both.Row(y);
    EXPECT_NE(std::count(strip, strip + 3 * 40, strip[0]), 3 * 40) << "row " << y;
  }
  // The setting is in the picture: another one changes the top strip alone, the one of all
  // sliders at 0 as well.
  const auto strip = [](const Image& image, int first) {
    // Copies 20 whole rows as one range, which relies on rows lying one after another in memory. A
    // first row of 0 gives the setting's strip and 20 the labels' strip.
    return std::vector<std::uint8_t>(image.Row(first), image.Row(first + 20));
  };
  for (const Sliders& other : {Sliders{.tone = 18}, Sliders{}}) {
    ASSERT_EQ(
        Tool({"preview", "--in", Path("photo.png"), "--side-by-side", "-o", Path("other.png")},
             other)
            .status,
        0);
    const Image otherBoth = Read("other.png");
    EXPECT_NE(strip(otherBoth, 0), strip(both, 0));
    EXPECT_EQ(strip(otherBoth, 20), strip(both, 20));
  }
}

TEST_F(ImagingCommands, ViaLutInterpolatesTheGridPacketAndReportComparesTheModes) {
  const ProgramRun run = Tool({"preview", "--in", Path("photo.png"), "--via-lut", "--report", "-o",
                               Path("lut.png"), "--device", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::uint8_t> packet = GridPacket(kSetting);
  Image expected = photo_;
  // The expected picture comes from interpolating the packet made here, so the test covers both
  // the packet the tool obtained and the way it applies it.
  GridLut(packet.data()).Apply(expected, {1, nullptr});
  const Image viaLut = Read("lut.png");
  EXPECT_EQ(viaLut.pixels, expected.pixels);

  // The report is rebuilt from the same two pictures in the same order, exact first, and formatted
  // to the same four decimals. It is searched for within standard output, so other text around it
  // is allowed.
  const ImageDifference d = CompareImages(Exactly(photo_, kSetting), viaLut);
  char expectedReport[200];
  std::snprintf(expectedReport, sizeof expectedReport,
                "largest difference %d levels (red %d, green %d, blue %d; first at x %d, y %d), "
                "mean %.4f levels per channel",
                d.largest, d.largestOf[0], d.largestOf[1], d.largestOf[2], d.largestX, d.largestY,
                d.mean);
  EXPECT_NE(run.out.find(expectedReport), std::string::npos) << run.out << "\n" << expectedReport;
  EXPECT_GT(d.largest, 0);  // a 17-point grid cannot follow white point and saturation exactly
}

TEST_F(ImagingCommands, PreviewReadsStandardInputAndWritesStandardOutput) {
  const ProgramRun run = Tool({"preview", "--in", "-", "-o", "-"}, kSetting, 0, Path("photo.png"));
  ASSERT_EQ(run.status, 0) << run.err;
  // The bytes are copied by iterator from the captured string, so the zero bytes a PNG contains do
  // not end the data early.
  const Image out =
      DecodeImage(std::vector<std::uint8_t>(run.out.begin(), run.out.end()), "standard output");
  EXPECT_EQ(out.pixels, Exactly(photo_, kSetting).pixels);
}

// A progressive JPEG keeps every coefficient of the picture until its last scan (128 bytes an
// 8 x 8 block and component); one cut short is refused before that memory is taken, as a baseline
// one takes memory only for the rows that arrive; so is one whose first scan is cut short, even
// with an end-of-image marker put back.
TEST_F(ImagingCommands, AProgressiveJpegCutShortIsRefusedWithoutTheMemoryOfItsClaim) {
  const std::vector<std::uint8_t> whole = testing::WriteProgressiveJpeg(8192, 4096);
  testing::WriteBytes(Path("cut.jpg"),
                      std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
  // The first scan (every block's DC) cut short, the file then ended properly.
  std::vector<std::uint8_t> ended(whole.begin(), whole.begin() + 100000);
  ended.push_back(0xFF);
  ended.push_back(0xD9);
  testing::WriteBytes(Path("ended.jpg"), ended);
  for (const char* name : {"cut.jpg", "ended.jpg"}) {
    // Measured by a small process of its own: a program started from this one counts this one's
    // peak memory as its own.
    const ProgramRun run = testing::RunProgram(
        {"/usr/bin/python3", "-c",
         "import resource, subprocess, sys\n"
         "code = subprocess.run(sys.argv[1:]).returncode\n"
         "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=sys.stderr)\n"
         "sys.exit(code)",
         kTool, "preview", "--in", Path(name), "--threads", "1", "-o", Path("out.png")});
    // Starting at size - 2 skips the final newline, so the search finds the end of the line
    // before. For "msg\n51200\n" it finds index 3 and the number is read from index 4. With no
    // earlier line, npos + 1 wraps to 0 and the whole text is read.
    const std::size_t lastLine = run.err.rfind('\n', run.err.size() - 2);
    const long peakKilobytes = std::stol(run.err.substr(lastLine + 1));
    EXPECT_EQ(run.status, 2) << name << ": " << run.err;
    EXPECT_NE(run.err.find("not a readable JPEG"), std::string::npos) << name << ": " << run.err;
    // The coefficients alone would take 8192 x 4096 / 64 x 3 x 128 bytes, 201 MB.
    EXPECT_LT(peakKilobytes, 64 * 1024) << name;
  }
}

// Raw RGB out of ffmpeg, with no conversion on the way.
std::vector<std::uint8_t> FfmpegRgb(const std::vector<std::string>& arguments,
                                    const std::string& output) {
  // -y lets a test write the same output name twice, as the Hald test does once per level, and -v
  // error keeps ordinary chatter out of `err`. The options added after the caller's apply to the
  // output, so they must stand before its name; the result is one frame of three bytes a pixel
  // with no header.
  std::vector<std::string> argv = {kFfmpeg, "-nostdin", "-v", "error", "-y"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.insert(argv.end(), {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", output});
  const ProgramRun run = testing::RunProgram(argv);
  EXPECT_EQ(run.status, 0) << run.err;
  return testing::ReadBytes(output);
}

TEST_F(ImagingCommands, CubeThroughFfmpegLut3dNearestGivesThePacketsNodes) {
  ASSERT_EQ(Tool({"cube", "-o", Path("setting.cube")}).status, 0);
  // The 4913 lattice colours, one per pixel, 289 x 17.
  Image lattice;
  AllocateImage(lattice, 289, 17, 3);
  // Blue runs fastest, then green, then red. Node 1000 is red 3, green 7, blue 14 (3 x 289 + 7 x
  // 17 + 14), and truncation makes its colour 47, 111, 223. Each level is still closest to its own
  // node, 47 x 16 / 255 being 2.95, so the nearest lookup picks the node meant.
  for (int n = 0; n < 4913; ++n) {
    std::uint8_t* p = lattice.pixels.data() + 3 * n;
    p[0] = static_cast<std::uint8_t>(255 * (n / 289) / 16);
    p[1] = static_cast<std::uint8_t>(255 * (n / 17 % 17) / 16);
    p[2] = static_cast<std::uint8_t>(255 * (n % 17) / 16);
  }
  testing::WriteBytes(Path("lattice.png"), EncodeImage(lattice, ImageFormat::kPng));
  const std::vector<std::uint8_t> out =
      FfmpegRgb({"-i", Path("lattice.png"), "-vf",
                 "format=rgb24,lut3d=file=" + Path("setting.cube") + ":interp=nearest"},
                Path("out.rgb"));
  const std::vector<std::uint8_t> packet = GridPacket(kSetting);
  ASSERT_EQ(out.size(), 3u * 4913);
  for (std::size_t n = 0; n < 4913; ++n) {
    // Pixel n of the picture is node n of the packet, so the two differ only in stride: node 1000
    // is bytes 3000 to 3002 of the output and 4001 to 4003 of the packet.
    ASSERT_EQ((std::array<int, 3>{out[3 * n], out[3 * n + 1], out[3 * n + 2]}),
              (std::array<int, 3>{packet[4 * n + 1], packet[4 * n + 2], packet[4 * n + 3]}))
        << "node " << n;
  }
}

TEST_F(ImagingCommands, HaldThroughFfmpegHaldclutGivesItsEntriesEachExactlyAdjusted) {
  const Sliders cheap{.tone = 20, .black = 10, .cyan = -15, .yellow = 30};
  for (int level : {8, 4}) {
    // Level 8 is run without the option, so the width check below also pins the tool's default:
    // 512 pixels for level 8, 64 for level 4. The pictures are square, which makes 262144 and 4096
    // entries.
    const std::vector<std::string> levelOption =
        level == 8 ? std::vector<std::string>{} : std::vector<std::string>{"--level", "4"};
    std::vector<std::string> arguments = {"hald", "-o", Path("hald.png")};
    arguments.insert(arguments.end(), levelOption.begin(), levelOption.end());
    ASSERT_EQ(Tool(arguments, level == 8 ? cheap : kSetting).status, 0);
    const Image hald = Read("hald.png");
    ASSERT_EQ(hald.width, level * level * level);
    Image identity;
    ASSERT_TRUE(MakeIdentityHald(level, identity));
    EXPECT_EQ(hald.pixels, Exactly(identity, level == 8 ? cheap : kSetting).pixels);

    testing::WriteBytes(Path("identity.png"), EncodeImage(identity, ImageFormat::kPng));
    // Each pixel of the identity picture is the colour of the entry at the same place, so a
    // nearest lookup must return the Hald picture itself, byte for byte. Both inputs are brought
    // to rgb24 first so that the filter sees 8-bit RGB on each side.
    const std::vector<std::uint8_t> out =
        FfmpegRgb({"-i", Path("identity.png"), "-i", Path("hald.png"), "-filter_complex",
                   "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]haldclut=interp=nearest"},
                  Path("out.rgb"));
    EXPECT_EQ(out, std::vector<std::uint8_t>(hald.pixels.begin(), hald.pixels.end()))
        << "level " << level;
  }
}

TEST_F(ImagingCommands, IccLinkGivesTheNodesAtTheLatticeAndAgreesWithViaLutOnAPhotograph) {
  ASSERT_EQ(Tool({"icc", "-o", Path("link.icc")}).status, 0);
  cmsHPROFILE link = cmsOpenProfileFromFile(Path("link.icc").c_str(), "r");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(cmsGetDeviceClass(link), cmsSigLinkClass);
  EXPECT_EQ(cmsGetColorSpace(link), cmsSigRgbData);
  EXPECT_EQ(cmsGetPCS(link), cmsSigRgbData);
  char description[300] = "";
  cmsGetProfileInfoASCII(link, cmsInfoDescription, "en", "US", description, sizeof description);
  EXPECT_STREQ(description,
               "slidepack sliders: white point +12, tone +18, saturation +25, black -6, cyan +9, "
               "magenta -4, yellow +14");

  const std::vector<std::uint8_t> packet = GridPacket(kSetting);
  // A device link holds the whole conversion, so there is no second profile to give. Float samples
  // in and out avoid rounding to 8 bits, which lets the nodes be checked to a fraction of a level.
  cmsHTRANSFORM exact =
      cmsCreateTransform(link, TYPE_RGB_FLT, nullptr, TYPE_RGB_FLT, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(exact, nullptr);
  for (std::size_t n = 0; n < 4913; ++n) {
    // The lattice colour, 255 i / 16 truncated on each axis.
    const float in[3] = {static_cast<float>(255 * (n / 289) / 16) / 255.0f,
                         static_cast<float>(255 * (n / 17 % 17) / 16) / 255.0f,
                         static_cast<float>(255 * (n % 17) / 16) / 255.0f};
    float out[3];
    cmsDoTransform(exact, in, out, 1);
    for (std::size_t c = 0; c < 3; ++c) {
      ASSERT_NEAR(out[c] * 255.0, packet[4 * n + 1 + c], 0.02) << "node " << n;
    }
  }
  cmsDeleteTransform(exact);

  // A photograph through Little CMS, 8 bits in and out, against preview --via-lut. Applying the
  // link as it stands, Little CMS interpolates as the tool does, but places a level through the
  // 16-bit input curve where the tool weighs exactly, which can tip a rounding by one level; its
  // default optimiser first resamples the table onto a grid of its own, which costs a little more.
  const Image rgb = testing::SyntheticPhoto(200, 150, 8);
  testing::WriteBytes(Path("rgb.png"), EncodeImage(rgb, ImageFormat::kPng));
  ASSERT_EQ(Tool({"preview", "--in", Path("rgb.png"), "--via-lut", "-o", Path("lut.png")}).status,
            0);
  const Image viaLut = Read("lut.png");
  for (const cmsUInt32Number flags : {cmsUInt32Number{cmsFLAGS_NOOPTIMIZE}, cmsUInt32Number{0}}) {
    cmsHTRANSFORM eight =
        cmsCreateTransform(link, TYPE_RGB_8, nullptr, TYPE_RGB_8, INTENT_PERCEPTUAL, flags);
    ASSERT_NE(eight, nullptr);
    Image throughLink = rgb;
    // The count is in pixels, 30000 here, and the picture is passed as one run, so both buffers
    // must be three channels with no padding between rows. `throughLink` starts as a copy only to
    // have the right size; every pixel is overwritten.
    cmsDoTransform(eight, rgb.pixels.data(), throughLink.pixels.data(),
                   static_cast<cmsUInt32Number>(rgb.PixelCount()));
    cmsDeleteTransform(eight);
    const ImageDifference d = CompareImages(throughLink, viaLut);
    if (flags == cmsFLAGS_NOOPTIMIZE) {
      EXPECT_LE(d.largest, 1);
      EXPECT_LE(d.mean, 0.1);
    } else {
      EXPECT_LE(d.largest, 2);
      EXPECT_LE(d.mean, 0.5);
    }
  }
  // The profile is closed last because each pass of the loop above builds another transform from
  // it.
  cmsCloseProfile(link);
}

TEST_F(ImagingCommands, ChartAndSweepShowTheAdjustersColours) {
  ASSERT_EQ(Tool({"chart", "-o", Path("chart.png")}).status, 0);
  ASSERT_EQ(Tool({"chart", "--sweep", "tone", "-o", Path("sweep.png")}).status, 0);

  // The same pictures drawn here, with adjusters made here: every patch must match.
  const auto exactly = [](const Sliders& sliders) {
    // The sliders are captured by value because the function outlives the variable it was made
    // from: each `row` in the sweep loop ends while its function stays in `rows`. `count` is in
    // colours of three bytes.
    return [sliders](std::uint8_t* rgb, std::size_t count) {
      const auto adjuster = testing::ReferenceAdjuster(0, sliders);
      for (std::size_t i = 0; i < count; ++i) {
        adjuster->AdjustPixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
      }
    };
  };
  std::vector<SweepRow> rows;
  // Eleven rows, -50 to 50 in steps of 10, with the other sliders held at kSetting. The tool's
  // sweep must use the same values in the same order for its patches to match.
  for (int value = -50; value <= 50; value += 10) {
    Sliders row = kSetting;
    row.tone = static_cast<std::int8_t>(value);
    rows.push_back({"", exactly(row)});
  }
  const std::pair<const char*, ChartPicture> pictures[] = {
      {"chart.png", RenderChart("", exactly(kSetting))}, {"sweep.png", RenderSweep("", rows)}};
  for (const auto& [name, expected] : pictures) {
    const Image image = Read(name);
    ASSERT_EQ(image.width, expected.width) << name;
    ASSERT_EQ(image.height, expected.height) << name;
    for (const ChartPatch& patch : expected.patches) {
      // Only the centre pixel of each patch is read, which keeps clear of its edges and of text
      // drawn elsewhere. The sizes are asserted first, so patch positions taken from the picture
      // drawn here are also valid in the tool's.
      const std::uint8_t* p =
          image.Row(patch.y + patch.height / 2) + (patch.x + patch.width / 2) * image.channels;
      ASSERT_EQ((std::array<std::uint8_t, 3>{p[0], p[1], p[2]}), patch.shown)
          << name << " patch at " << patch.x << "," << patch.y;
    }
  }
}

// Bad input and unwritable outputs: one line on standard error, a non-zero exit, no output file
// and no temporary file left.
struct BadRun {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> arguments;  // "@" stands for the test's folder
  // A part of the message that must appear on standard error, not the whole line.
  const char* expected;
  // In the table below, 2 goes with unusable input or options and 1 with an output that cannot be
  // written.
  int status;
};

// The input names here must match files the test body writes, except missing.png, which must stay
// absent. The unwritable outputs go through a regular file (good.png/out.png) or a folder that
// does not exist, so they fail whatever permissions the user running the tests has.
std::vector<BadRun> BadRuns() {
  return {
      {"not_an_image",
       {"preview", "--in", "@/notes.txt", "-o", "@/out.png"},
       "not a PNG or JPEG image",
       2},
      {"truncated_png",
       {"preview", "--in", "@/truncated.png", "-o", "@/out.png"},
       "not a readable PNG",
       2},
      {"corrupt_png",
       {"preview", "--in", "@/corrupt.png", "-o", "@/out.png"},
       "not a readable PNG",
       2},
      {"truncated_jpeg",
       {"preview", "--in", "@/truncated.jpg", "-o", "@/out.png"},
       "not a readable JPEG",
       2},
      {"corrupt_jpeg",
       {"preview", "--in", "@/corrupt.jpg", "-o", "@/out.png"},
       "not a readable JPEG",
       2},
      {"huge_png",
       {"preview", "--in", "@/huge.png", "-o", "@/out.png"},
       "100000 x 100000 pixels, more than the 268435456 allowed",
       2},
      {"directory", {"preview", "--in", "@", "-o", "@/out.png"}, "is a directory", 2},
      {"missing", {"preview", "--in", "@/missing.png", "-o", "@/out.png"}, "cannot read", 2},
      {"unknown_extension",
       {"preview", "--in", "@/good.png", "-o", "@/out.tif"},
       "cannot tell the image format",
       2},
      {"unwritable_preview",
       {"preview", "--in", "@/good.png", "-o", "@/good.png/out.png"},
       "cannot write",
       1},
      {"side_by_side_needs_in", {"preview", "--side-by-side", "-o", "@/out.png"}, "--in", 2},
      {"chart_not_png", {"chart", "-o", "@/out.jpg"}, "the chart is a PNG", 2},
      {"sweep_unknown_slider", {"chart", "--sweep", "hue", "-o", "@/out.png"}, "hue", 2},
      {"hald_level_too_small", {"hald", "--level", "1", "-o", "@/out.png"}, "--level", 2},
      {"hald_level_too_large", {"hald", "--level", "17", "-o", "@/out.png"}, "--level", 2},
      {"hald_not_png", {"hald", "-o", "@/out.jpg"}, "a Hald CLUT must be exact", 2},
      {"unwritable_cube", {"cube", "-o", "@/missing/out.cube"}, "cannot write", 1},
      {"unwritable_icc", {"icc", "-o", "@/good.png/out.icc"}, "cannot write", 1},
  };
}

class BadImagingRun : public ::testing::TestWithParam<BadRun> {};

TEST_P(BadImagingRun, OneLineNonZeroExitNothingWritten) {
  testing::TemporaryDirectory folder;
  const Image photo = testing::SyntheticPhoto(50, 40, 1);
  const std::vector<std::uint8_t> png = EncodeImage(photo, ImageFormat::kPng);
  const std::vector<std::uint8_t> jpeg = EncodeImage(photo, ImageFormat::kJpeg);
  testing::WriteBytes(folder.Path("good.png"), png);
  testing::WriteBytes(folder.Path("notes.txt"), {'h', 'i', '\n'});
  testing::WriteBytes(folder.Path("truncated.png"),
                      std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2));
  std::vector<std::uint8_t> corrupt = png;
  // Flipping all eight bits changes the byte whatever its value was, so the copy always differs
  // from the good file.
  corrupt[png.size() / 2] ^= 0xFF;
  testing::WriteBytes(folder.Path("corrupt.png"), corrupt);
  testing::WriteBytes(folder.Path("truncated.jpg"),
                      std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2));
  // A stray marker in the middle of the pixel data, as a damaged copy has (corrupt pixel data
  // without one can decode to wrong pixels with no error: JPEG carries no checksum).
  std::vector<std::uint8_t> corruptJpeg = jpeg;
  corruptJpeg[jpeg.size() / 2] = 0xFF;
  corruptJpeg[jpeg.size() / 2 + 1] = 0xD5;
  testing::WriteBytes(folder.Path("corrupt.jpg"), corruptJpeg);
  // Only a header is written, so the refusal has to come from the stated size: 100000 x 100000 is
  // 10000000000 pixels, against a limit of 268435456.
  testing::WriteBytes(folder.Path("huge.png"), testing::PngHeaderOnly(100000, 100000));

  const BadRun& c = GetParam();
  std::vector<std::string> argv = {kTool};
  for (std::string argument : c.arguments) {
    // Only a leading "@" is replaced: "@/out.png" becomes a path inside the folder, and "@" alone
    // the folder itself, which is the directory case. The loop takes each argument by value
    // because the parameter is const.
    if (argument.starts_with("@")) {
      argument = folder.path() + argument.substr(1);
    }
    argv.push_back(argument);
  }
  // Listed after the inputs are written and before the tool runs, so that any difference
  // afterwards is the tool's doing. The names are sorted because readdir promises no order.
  const std::vector<std::string> before = [&] {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.path().c_str());
    while (dirent* entry = readdir(dir)) {
      names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }();
  const ProgramRun run = testing::RunProgram(argv);
  EXPECT_EQ(run.status, c.status) << run.err;
  // Needed before the next check: for an empty string, find gives npos and size() - 1 wraps to the
  // same value, so silence would pass as one line.
  ASSERT_FALSE(run.err.empty());
  // The first newline being the last character means exactly one line, properly ended.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
  std::vector<std::string> after;
  DIR* dir = opendir(folder.path().c_str());
  while (dirent* entry = readdir(dir)) {
    after.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before) << "a file was left behind";
}

// The generator replaces the default numeric suffixes with the names from the table, so a failing
// case can be recognised and run by name.
INSTANTIATE_TEST_SUITE_P(Runs, BadImagingRun, ::testing::ValuesIn(BadRuns()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace slidepack::tooling
