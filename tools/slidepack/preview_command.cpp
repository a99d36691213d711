// SPDX-License-Identifier: MIT
// slidepack preview: a picture of what the sliders do, to the lattice colours or to a photograph.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "job_options.h"
#include "output_option.h"
#include "slidepack/version.h"
#include "summary_json.h"
#include "threads_option.h"
#include "tools/charts/color_chart.h"
#include "tools/charts/lattice_preview.h"
#include "tools/files/output_file.h"
#include "tools/images/delta_e.h"
#include "tools/images/image_difference.h"
#include "tools/images/image_file.h"
#include "tools/images/image_layout.h"
#include "tools/images/png_writer.h"
#include "tools/packets/job_description.h"
#include "tools/packets/slider_lut_text.h"
#include "tools/packets/slider_packet.h"
#include "tools/preview/exact_adjustment.h"
#include "tools/preview/grid_lut.h"
#include "tools/preview/photo_pipeline.h"

namespace slidepack::cli {
namespace {

using tooling::FillGridSliderPacket;
using tooling::FillSliderPacket;
using tooling::RgbImage;

// Shows the effect of the sliders as a picture, either of the packet's first lattice or of a
// photograph given with --in. AddPreviewCommand binds the options to one shared PreviewOptions,
// and its callback passes them to RunPreview, which builds the job, reports slider warnings and
// chooses the path by whether a photograph is named. A photograph is streamed to its output unless
// --report or --side-by-side needs whole pictures in memory. PhotoPreview carries the result and
// its timings from there to RunPhotoPreview, which makes the report, commits the output and prints
// the report, in that order.
struct PreviewOptions {
  JobOptions job;
  std::string output;
  std::string photo;  // --in: empty for the lattice preview
  bool sideBySide = false;
  bool viaLut = false;
  bool report = false;
  bool json = false;
  bool ignoreOrientation = false;
  // Empty when the option was not given; the reader's own default limit then stands.
  std::string largestPixels;  // --max-pixels, decimal
  // Has no effect with --json, where a timing line after the object would spoil the output.
  bool verbose = false;
  int threads = 0;  // 0: the CPUs this process may run on
};

// The photograph beside its adjustment, under a line naming the setting and a label over each.
tooling::Image LabelledSideBySide(const tooling::Image& left, const tooling::Image& right,
                                  const std::string& leftText, const std::string& rightText,
                                  const std::string& setting) {
  const int width = tooling::SideBySideWidth(left, right);
  std::vector<std::uint8_t> heading =
      tooling::RenderLabelStrip(width, tooling::kLabelHeight, {{0, width, setting}});
  // The second label starts after the left picture and the divider, so it stands over the first
  // column of the right picture.
  const std::vector<std::uint8_t> labels = tooling::RenderLabelStrip(
      width, tooling::kLabelHeight,
      {{0, left.width, leftText},
       {left.width + tooling::kSideBySideDivider, right.width, rightText}});
  // Both strips have the same width, so appending the bytes of one to the other stacks them into a
  // single strip of twice kLabelHeight, the height passed below.
  heading.insert(heading.end(), labels.begin(), labels.end());
  return tooling::SideBySide(heading, 2 * tooling::kLabelHeight, left, right);
}

// A note for the person running the command: on standard output, unless the picture goes there.
void Note(const PreviewOptions& options, const std::string& text) {
  if (options.output == tooling::kStandardOutputName) {
    tooling::WriteStandardError(text);
  } else {
    tooling::WriteStandardOutput(text);
  }
}

// The exact and the via-LUT result of one photograph against each other (--report).
struct PhotoComparison {
  // Both measures set the exact result against the via-LUT result; the unadjusted photograph takes
  // no part in them.
  tooling::ImageDifference levels;
  tooling::DeltaE2000 deltaE;
};

// What a photograph preview computed: the picture, encoded (or written and not yet committed),
// its size, what reading the photograph said, and with --report how far the two ways differ.
struct PhotoPreview {
  // Set first in MakePhotoPreview, so the times count from before the adjusters are built. The
  // steady clock keeps them right if the system time changes.
  std::chrono::steady_clock::time_point start;
  tooling::AdjustedPhotograph adjusted;  // photo: the photograph's size and channels
  // The size of the picture written. Side by side it covers both halves, the divider and the label
  // strips, and so differs from adjusted.photo.
  int width = 0;
  int height = 0;
  // Tells CommitPhotoPreview that there is no encoded file in memory left to write.
  bool streamed = false;      // written as it was made, to adjusted.output
  bool alphaLeftOut = false;  // a photograph with alpha, written as JPEG
  std::vector<std::string> readWarnings;
  // Stays empty without --report; the JSON summary then holds null and the text report leaves the
  // comparison out.
  std::optional<PhotoComparison> comparison;

  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

// The two ways of adjusting a photograph, each made only when asked for.
struct PhotoAdjusters {
  PhotoAdjusters(const PreviewOptions& options, const PackagerDescriptor& job) : exact(job) {
    // A report needs the LUT even when the picture itself is made exactly, hence the second
    // condition.
    if (options.viaLut || options.report) {
      grid = FillGridSliderPacket(job);
      lut = std::make_unique<tooling::GridLut>(grid.data());
    }
  }
  tooling::ExactAdjustment exact;
  // The LUT is built from a raw pointer into these bytes. Declared before lut, they are destroyed
  // after it; keep that order.
  std::vector<std::uint8_t> grid;
  // Null unless --via-lut or --report was given; code that uses it must test the same conditions.
  std::unique_ptr<tooling::GridLut> lut;
};

tooling::ReadOptions PhotoReadOptions(const PreviewOptions& options) {
  tooling::ReadOptions read;
  // The option is worded as a refusal and the reader's setting as a consent, hence the negation.
  read.applyOrientation = !options.ignoreOrientation;
  if (!options.largestPixels.empty()) {
    // The accepted range, 1 to 2^62, fits an unsigned long long, so stoull does not throw here.
    read.largestPixels = std::stoull(options.largestPixels);  // checked when the line was parsed
  }
  return read;
}

// These go to standard error, clear of a picture on standard output. Unlike slider warnings, they
// do not end the run under --strict.
void ReportReadWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    tooling::WriteStandardError("slidepack: warning: " + warning + "\n");
  }
}

// The picture alone streams: decoding, adjusting and encoding overlap.
void StreamPhotoPreview(const PreviewOptions& options, PhotoAdjusters& adjusters,
                        tooling::ImageFormat format, PhotoPreview& preview) {
  // Makes the function that adjusts a band of pixels in place. It refers to the adjusters, which
  // MakePhotoPreview keeps alive until the streaming call has returned.
  const tooling::BandWorkerMaker makeWorker = [&](std::size_t pixels) -> tooling::BandWorker {
    if (options.viaLut) {
      // The functions made here share the one GridLut, while the exact way below makes a separate
      // Worker per call.
      return [&adjusters](std::uint8_t* p, std::size_t count, int channels) {
        adjusters.lut->Apply(p, count, channels);
      };
    }
    // The shared pointer keeps the Worker alive as long as the returned function, and copies of
    // that function go on using the same Worker.
    auto worker =
        std::make_shared<tooling::ExactAdjustment::Worker>(adjusters.exact.MakeWorker(pixels));
    return [worker](std::uint8_t* p, std::size_t count, int channels) {
      worker->Adjust(p, count, channels);
    };
  };
  const tooling::WorkOptions work{options.threads, options.viaLut ? "preview via LUT" : "preview"};
  preview.adjusted =
      tooling::AdjustPhotograph(options.photo, format, makeWorker, work, options.output,
                                PhotoReadOptions(options), &preview.readWarnings);
  ReportReadWarnings(preview.readWarnings);
  preview.streamed = true;
  // Streaming is chosen only without --side-by-side, so the picture has the photograph's own size.
  preview.width = preview.adjusted.photo.width;
  preview.height = preview.adjusted.photo.height;
}

// A report compares two whole pictures, and a side-by-side picture is laid out whole under its
// labels, so those are made one stage after the other.
void WholePhotoPreview(const PreviewOptions& options, const PackagerDescriptor& job,
                       PhotoAdjusters& adjusters, tooling::ImageFormat format,
                       PhotoPreview& preview) {
  tooling::AdjustedPhotograph& adjusted = preview.adjusted;
  adjusted.photo =
      tooling::ReadImageFile(options.photo, PhotoReadOptions(options), &preview.readWarnings);
  ReportReadWarnings(preview.readWarnings);
  // Stays unadjusted, because the adjusters work on copies: it is the left half of a side-by-side
  // picture and gives the report its dimensions.
  const tooling::Image& photo = adjusted.photo;
  tooling::Image exact;
  tooling::Image viaLut;
  // Without options only the exact picture is made, with --via-lut alone only the LUT picture, and
  // with --report both.
  if (!options.viaLut || options.report) {
    // Apply changes its image in place, so it gets a copy.
    exact = photo;
    adjusters.exact.Apply(exact, {options.threads, "preview"});
  }
  if (options.viaLut || options.report) {
    viaLut = photo;
    adjusters.lut->Apply(viaLut, {options.threads, "preview via LUT"});
  }
  // The choice rests on --via-lut alone: with --report and no --via-lut, both pictures exist and
  // the exact one is written.
  const tooling::Image& result = options.viaLut ? viaLut : exact;
  // Without --side-by-side this is an empty placeholder, and the reference below goes to the
  // result itself, which saves a copy of a large picture.
  const tooling::Image shown =
      options.sideBySide ? LabelledSideBySide(photo, result, "photograph",
                                              options.viaLut ? "through the 17x17x17 grid packet"
                                                             : "exactly through the adjuster",
                                              tooling::DescribeSetSliders(job))
                         : tooling::Image{};
  const tooling::Image& picture = options.sideBySide ? shown : result;
  // The encoded bytes wait in memory until CommitPhotoPreview writes them, so a failure up to
  // there leaves the output untouched.
  adjusted.file = tooling::EncodeImage(picture, format, {options.threads, nullptr});
  // A setting of 0 is replaced by the default count, so that the timing line does not speak of 0
  // threads.
  adjusted.threads = options.threads > 0 ? options.threads : tooling::DefaultThreadCount();
  // The stages do not overlap on this path, so one time, taken after encoding, fills both fields.
  adjusted.decodedAfter = adjusted.seconds = preview.Elapsed();
  preview.width = picture.width;
  preview.height = picture.height;
  // Measured before the picture is written, so that nothing can fail after it.
  if (options.report) {
    // Both pictures began as copies of the same photograph, so one pixel count serves for the two.
    preview.comparison = PhotoComparison{
        tooling::CompareImages(exact, viaLut),
        tooling::MeasureDeltaE2000(exact.pixels.data(), static_cast<std::size_t>(exact.channels),
                                   viaLut.pixels.data(), static_cast<std::size_t>(viaLut.channels),
                                   exact.PixelCount())};
  }
}

// The sliders applied to a photograph: exactly, every colour through the module's adjuster, or
// through the grid-form packet as a printer interpolates it.
PhotoPreview MakePhotoPreview(const PreviewOptions& options, const PackagerDescriptor& job) {
  PhotoPreview preview;
  preview.start = std::chrono::steady_clock::now();
  // The format follows from the output's name and is settled before the photograph is read.
  const tooling::ImageFormat format = tooling::ImageFormatForName(options.output);
  PhotoAdjusters adjusters(options, job);
  // Either option needs complete pictures; --via-lut on its own still streams.
  if (options.report || options.sideBySide) {
    WholePhotoPreview(options, job, adjusters, format, preview);
  } else {
    StreamPhotoPreview(options, adjusters, format, preview);
  }
  // Four channels mean colour plus alpha. Such a photograph sets this for "x.jpg" but not for a
  // PNG, which keeps alpha.
  preview.alphaLeftOut =
      preview.adjusted.photo.channels == 4 && format == tooling::ImageFormat::kJpeg;
  return preview;
}

nlohmann::ordered_json ComparisonJson(const PhotoComparison& comparison) {
  const tooling::ImageDifference& d = comparison.levels;
  const tooling::DeltaE2000& delta = comparison.deltaE;
  // An ordered_json keeps its keys in the order of insertion, so moving these lines changes the
  // output.
  nlohmann::ordered_json report;
  report["largestDifference"] = d.largest;
  report["largestOf"] = {
      {"red", d.largestOf[0]}, {"green", d.largestOf[1]}, {"blue", d.largestOf[2]}};
  report["largestAt"] = {{"x", d.largestX}, {"y", d.largestY}};
  report["meanDifference"] = d.mean;
  // A plain count, given with the total below; the text report turns the same two numbers into a
  // percentage.
  report["differingPixels"] = d.differingPixels;
  report["pixels"] = d.pixels;
  report["deltaE2000"] = {
      {"mean", delta.mean}, {"percentile95", delta.percentile95}, {"largest", delta.largest}};
  return report;
}

std::string PhotoPreviewJson(const PreviewOptions& options, const PackagerDescriptor& job,
                             const PhotoPreview& preview) {
  // Gone before the commit: freeing a JSON tree allocates.
  nlohmann::ordered_json summary;
  summary["command"] = "preview";
  summary["version"] = SLIDEPACK_VERSION_STRING;
  summary["descriptor"] = DescriptorJson(job);
  summary["input"] = options.photo;
  summary["output"] = options.output;
  summary["width"] = preview.width;
  summary["height"] = preview.height;
  summary["mode"] = options.viaLut ? "via-lut" : "exact";
  summary["sideBySide"] = options.sideBySide;
  summary["alphaLeftOut"] = preview.alphaLeftOut;
  // The key is present either way, with null for no report, so that a reader of the JSON need not
  // test for it.
  summary["report"] = preview.comparison ? ComparisonJson(*preview.comparison) : nullptr;
  summary["readWarnings"] = preview.readWarnings;
  // Worked out again from the job, since RunPreview reports its warnings without passing them on.
  summary["warnings"] = WarningsJson(SliderWarnings(job));
  return SummaryText(summary);
}

// The photograph serves for its width and height alone; the differences were measured earlier.
std::string ComparisonText(const tooling::Image& photo, const PhotoComparison& comparison) {
  const tooling::ImageDifference& d = comparison.levels;
  const tooling::DeltaE2000& delta = comparison.deltaE;
  char line[400];
  // snprintf cuts off a line that would not fit instead of writing past the buffer. With 250 of
  // 1000 pixels differing it prints 25.00%, and the test for 0 pixels avoids dividing zero by
  // zero.
  std::snprintf(line, sizeof line,
                "exact and via-LUT preview, %dx%d pixels: largest difference %d level%s (red %d, "
                "green %d, blue %d; first at x %d, y %d), mean %.4f levels per channel, %.2f%% of "
                "pixels differ\n",
                photo.width, photo.height, d.largest, d.largest == 1 ? "" : "s", d.largestOf[0],
                d.largestOf[1], d.largestOf[2], d.largestX, d.largestY, d.mean,
                d.pixels == 0 ? 0.0
                              : 100.0 * static_cast<double>(d.differingPixels) /
                                    static_cast<double>(d.pixels));
  // Copied out because the next call overwrites the buffer.
  std::string text = line;
  std::snprintf(line, sizeof line,
                "CIEDE2000 (pixel values as sRGB): mean %.4f, 95th percentile %.4f, largest "
                "%.4f\n",
                delta.mean, delta.percentile95, delta.largest);
  return text + line;
}

std::string PhotoPreviewText(const PreviewOptions& options, const PhotoPreview& preview) {
  const bool toStandardOutput = options.output == tooling::kStandardOutputName;
  // The size named here is that of the written picture, labels included, while the comparison
  // below names the photograph's.
  std::string note = (toStandardOutput ? std::string("standard output") : options.output) + ": " +
                     std::to_string(preview.width) + "x" + std::to_string(preview.height) + ", " +
                     (options.viaLut ? "through the 17x17x17 grid packet, interpolated"
                                     : "every colour through the adjuster") +
                     (options.sideBySide ? "; the photograph on the left, labelled" : "") + "\n";
  if (preview.alphaLeftOut) {
    note += "note: JPEG has no alpha; the photograph's alpha channel was left out\n";
  }
  if (preview.comparison) {
    note += ComparisonText(preview.adjusted.photo, *preview.comparison);
  }
  return note;
}

// The room the timing line takes: it is the one thing known only after the commit, when nothing
// may allocate any more.
constexpr std::size_t kTimingRoom = 300;

// Call this after CommitPhotoPreview, which sets committedAfter, and on a string with kTimingRoom
// bytes to spare.
void AppendTiming(const PhotoPreview& preview, std::string& note) {
  const tooling::AdjustedPhotograph& adjusted = preview.adjusted;
  // The buffer's size bounds the line to 299 characters and a terminator, so the room reserved in
  // RunPhotoPreview is enough and appending does not reallocate.
  char timing[kTimingRoom];
  // Counts the photograph's pixels, not those of a side-by-side picture: 6000x4000 gives 24.0, and
  // at 2 seconds in total 12.0 MP/s.
  const double megapixels = static_cast<double>(adjusted.photo.PixelCount()) / 1e6;
  const double total = adjusted.committedAfter;
  std::snprintf(timing, sizeof timing,
                "read, adjusted and wrote %.1f megapixels on %d thread%s in %.3f s (%.1f MP/s): "
                "the last row decoded after %.3f s, encoded after %.3f s\n",
                megapixels, adjusted.threads, adjusted.threads == 1 ? "" : "s", total,
                total > 0 ? megapixels / total : 0.0, adjusted.decodedAfter, adjusted.seconds);
  note += timing;
}

// The output is committed last of all that can fail, its report made before: a run that has
// replaced its output has succeeded (only writing the report itself can still fail).
void CommitPhotoPreview(const PreviewOptions& options, PhotoPreview& preview) {
  tooling::AdjustedPhotograph& adjusted = preview.adjusted;
  // Three cases: a streamed output still pending is committed, a whole picture is written from
  // memory, and a streamed picture without a pending output needs nothing more.
  if (adjusted.output != nullptr) {
    adjusted.output->Commit();
  } else if (!preview.streamed) {
    tooling::WriteOutputFile(options.output, adjusted.file);
  }
  // Taken after the commit, so the total in the timing line includes putting the output in place.
  adjusted.committedAfter = preview.Elapsed();
}

int RunPhotoPreview(const PreviewOptions& options, const PackagerDescriptor& job) {
  PhotoPreview preview = MakePhotoPreview(options, job);
  std::string report;
  if (options.json) {
    report = PhotoPreviewJson(options, job, preview);
  } else {
    report = PhotoPreviewText(options, preview);
    // Reserved while running out of memory can still stop the run with the output unreplaced. The
    // JSON branch needs no room because it gets no timing line.
    report.reserve(report.size() + kTimingRoom);
  }
  CommitPhotoPreview(options, preview);
  if (options.verbose && !options.json) {
    AppendTiming(preview, report);
  }
  // Printed after the commit, so a failed commit leaves no report of success.
  Note(options, report);
  return 0;
}

int RunPreview(const PreviewOptions& options) {
  const PackagerDescriptor job = options.job.Descriptor();
  // Comes before a photograph is read or an output opened: under --strict a warning throws here
  // and nothing is written.
  ReportSliderWarnings(SliderWarnings(job), options.job.strict());
  if (!options.photo.empty()) {
    return RunPhotoPreview(options, job);
  }
  const std::vector<std::uint8_t> packet = FillSliderPacket(job);
  const RgbImage image = tooling::LatticePreview(packet, tooling::DescribeSetSliders(job));
  // Asked before writing: a replaced file is no longer the one standard output holds.
  const bool toStandardOutput = tooling::NamesStandardOutput(options.output);
  // Encoded before the output is touched, so a failure here leaves an existing file as it was.
  const std::vector<std::uint8_t> png = tooling::EncodePng(image);
  // The lattice's points along one axis are also the number of slices, one for each level of red:
  // 17 points are reported as 17 slices.
  const int points = tooling::ShapeOfPacket(packet.size()).lattices[0].points;
  const std::string note =
      (options.output == tooling::kStandardOutputName ? std::string("standard output")
                                                      : options.output) +
      ": " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", " +
      std::to_string(points) +
      " slices of constant red (green up, blue right); left the lattice, right the packet\n";
  tooling::WriteOutputFile(options.output, png);
  if (toStandardOutput) {
    tooling::WriteStandardError(note);
  } else {
    tooling::WriteStandardOutput(note);
  }
  return 0;
}

}  // namespace

void AddPreviewCommand(CLI::App& app, int& status) {
  // The options bind to fields of this object and the callback holds a share of it, so it outlives
  // this function and is still there when parsing fills it in.
  auto options = std::make_shared<PreviewOptions>();
  CLI::App* command = app.add_subcommand(
      "preview",
      "the sliders applied to a photograph (--in), or without --in a PNG of the packet's first "
      "lattice: the lattice colours on the left, the packet's colours on the right");
  options->job.AddTo(*command);
  // The option is required, so RunPreview need not handle a missing output name.
  AddOutputOption(*command, options->output,
                  "write the picture to FILE: PNG, or JPEG for a .jpg or .jpeg name")
      ->required();
  // Kept so that the options below can demand it. They act on a photograph alone, and giving one
  // without --in is a parse error instead of being silently ignored.
  CLI::Option* photo =
      command
          ->add_option("--in", options->photo,
                       "a PNG (8 or 16 bit, grey, palette, alpha kept) or JPEG photograph to "
                       "adjust ('-' for standard input); by default exactly, every colour through "
                       "the module's adjuster, on every CPU this process may use")
          ->type_name("PHOTO");
  command->add_flag("--side-by-side", options->sideBySide, "the photograph on the left")
      ->needs(photo);
  command
      ->add_flag("--ignore-orientation", options->ignoreOrientation,
                 "keep the pixels in their stored order; by default a photograph is turned "
                 "upright as its EXIF Orientation says, as browsers show it")
      ->needs(photo);
  command
      ->add_option("--max-pixels", options->largestPixels,
                   "refuse a photograph of more pixels than N (default 268435456, 16384 x 16384; "
                   "up to what this machine's memory holds)")
      ->type_name("N")
      ->check(WholeNumberIn(1, std::int64_t{1} << 62))
      ->needs(photo);
  command
      ->add_flag("--via-lut", options->viaLut,
                 "as a printer would: interpolate the 17x17x17 grid packet of the same sliders, "
                 "tetrahedrally")
      ->needs(photo);
  command
      ->add_flag("--report", options->report,
                 "print the largest and mean difference between the exact and the via-LUT result, "
                 "in levels and in CIEDE2000 (pixel values as sRGB)")
      ->needs(photo);
  command
      ->add_flag("--json", options->json,
                 "print one JSON object instead of the text lines (with --report, the differences)")
      ->needs(photo);
  command
      ->add_flag("--verbose", options->verbose,
                 "also print how many threads did the work and how long it took")
      ->needs(photo);
  AddThreadsOption(*command, options->threads);
  // The callback runs during the parse and stores its result through the reference, so the
  // caller's status must live until parsing ends.
  command->callback([options, &status] { status = RunPreview(*options); });
}

}  // namespace slidepack::cli
