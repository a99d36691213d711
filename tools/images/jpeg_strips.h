// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace slidepack::tooling {

// A JPEG that can be decoded in strips of rows on many threads: a baseline (or extended
// sequential) Huffman JPEG in one interleaved scan, every component at the same resolution, with
// restart intervals that each span whole rows of MCUs. Such a file (the tool writes them, and so
// do many cameras) is a row of independent pieces: each strip, headers in front, is a JPEG of
// its own that decodes to those rows' pixels.
struct JpegStripPlan {
  int width = 0;
  int height = 0;
  int rowsPerInterval = 0;  // pixel rows in a restart interval
  // Where each restart interval's entropy-coded data starts and ends in the file.
  std::vector<std::size_t> intervalStart;
  std::vector<std::size_t> intervalEnd;
  std::vector<std::uint8_t> header;  // SOI up to the scan's data, the frame's height to patch
  std::size_t heightAt = 0;          // where in header the frame's height stands
};

// Fills the plan and returns true when the file is such a JPEG, and has no Exif segment (whose
// orientation concerns the whole picture). False says nothing of whether it is a good JPEG.
bool PlanJpegStrips(const std::uint8_t* data, std::size_t size, JpegStripPlan& plan);

// The JPEG of the rows of restart intervals [first, last).
std::vector<std::uint8_t> JpegOfIntervals(const JpegStripPlan& plan, const std::uint8_t* data,
                                          std::size_t first, std::size_t last);

}  // namespace slidepack::tooling
