// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/files/output_file.h"
#include "tools/images/image.h"
#include "tools/images/image_file.h"
#include "tools/preview/parallel_blocks.h"

namespace slidepack::tooling {

// What a thread does to a run of count pixels, channels apart, in place. Each thread makes its
// own from a BandWorkerMaker, given how many pixels the whole picture has.
using BandWorker = std::function<void(std::uint8_t* pixels, std::size_t count, int channels)>;
using BandWorkerMaker = std::function<BandWorker(std::size_t pixels)>;

struct AdjustedPhotograph {
  Image photo;                     // the photograph as read, its pixels adjusted
  std::vector<std::uint8_t> file;  // the picture encoded, unless it went to an output file
  // The output file, written whole but not yet committed: the caller commits it once nothing else
  // that can fail is left, so that a run that replaced its output has succeeded.
  std::unique_ptr<OutputFile> output;
  int threads = 1;            // threads the work ran on
  double seconds = 0;         // reading, decoding, adjusting and encoding
  double decodedAfter = 0;    // seconds until the last row was decoded
  double committedAfter = 0;  // seconds until the output file was committed (the caller's)
};

// Reads the photograph at path ("-": standard input), adjusts it and encodes it in format, the
// three overlapping: while the decoder reads on, other threads adjust the strips of rows already
// decoded and encode each strip as soon as it is adjusted. Given an output path, the file goes
// there (`output`, left for the caller to commit), written as its strips are done once the
// photograph has been decoded whole; else it is returned in `file`. Throws ToolError (a usage error
// for a bad photograph) as ReadImageFile, EncodeImage and OutputFile do; read and warnings are as
// ReadImageFile takes them.
AdjustedPhotograph AdjustPhotograph(const std::string& path, ImageFormat format,
                                    const BandWorkerMaker& makeWorker, const WorkOptions& options,
                                    const std::string& outputPath = {},
                                    const ReadOptions& read = {},
                                    std::vector<std::string>* warnings = nullptr);

// For tests: when a JPEG is decoded in bands, called on each band's thread as its decoder starts
// (decoding true) and once it has ended (false); it may wait, so that bands end in an order of its
// choosing. Empty by default.
using JpegBandHook = std::function<void(int band, bool decoding)>;
void SetJpegBandHookForTesting(JpegBandHook hook);

// EncodeImage on every thread, a strip at a time (a picture of under a megapixel on this one).
std::vector<std::uint8_t> EncodeImage(const Image& image, ImageFormat format,
                                      const WorkOptions& options);

}  // namespace slidepack::tooling
