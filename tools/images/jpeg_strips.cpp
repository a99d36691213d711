// SPDX-License-Identifier: MIT
#include "jpeg_strips.h"

#include <algorithm>
#include <cstring>

namespace slidepack::tooling {
namespace {

std::size_t BigEndian16(const std::uint8_t* p) {
  return std::size_t{p[0]} << 8 | p[1];
}

}  // namespace

bool PlanJpegStrips(const std::uint8_t* data, std::size_t size, JpegStripPlan& plan) {
  plan = JpegStripPlan{};
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
    return false;
  }
  std::size_t at = 2;
  std::size_t interval = 0;
  int components = 0;
  int sampling = -1;
  bool frame = false;
  for (;;) {
    if (at + 4 > size || data[at] != 0xFF) {
      return false;
    }
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const std::size_t length = BigEndian16(data + at + 2);
    if (length < 2 || at + 2 + length > size) {
      return false;
    }
    const std::uint8_t* segment = data + at + 4;
    if (marker == 0xC0 || marker == 0xC1) {
      if (frame || length < 8 || segment[0] != 8) {
        return false;
      }
      frame = true;
      plan.heightAt = at + 5;
      plan.height = static_cast<int>(BigEndian16(segment + 1));
      plan.width = static_cast<int>(BigEndian16(segment + 3));
      components = segment[5];
      if (components < 1 || length != 8 + 3 * static_cast<std::size_t>(components)) {
        return false;
      }
      for (int c = 0; c < components; ++c) {
        const int factors = segment[6 + 3 * c + 1];
        if (sampling >= 0 && factors != sampling) {
          return false;  // subsampled chroma is upsampled across rows: strips would differ
        }
        sampling = factors;
      }
    } else if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4) {
      return false;  // progressive, lossless, hierarchical or arithmetic coding
    } else if (marker == 0xDD) {
      if (length != 4) {
        return false;
      }
      interval = BigEndian16(segment);
    } else if (marker == 0xE1 && length >= 8 && segment[0] == 'E' && segment[1] == 'x' &&
               segment[2] == 'i' && segment[3] == 'f') {
      return false;
    } else if (marker == 0xDA) {
      if (!frame || interval == 0 || plan.width == 0 || plan.height == 0 || length < 3 ||
          segment[0] != components) {
        return false;
      }
      at += 2 + length;
      break;
    } else if (marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD8) || marker == 0x01) {
      return false;  // a marker without a segment before the scan: not a file of this kind
    }
    at += 2 + length;
  }
  // The MCU: 8 x 8 pixels times the sampling factors (all alike); one component alone is coded
  // block by block.
  const int h = components == 1 ? 1 : sampling >> 4;
  const int v = components == 1 ? 1 : sampling & 15;
  if (h < 1 || v < 1) {
    return false;
  }
  const std::size_t mcusPerRow = (static_cast<std::size_t>(plan.width) + 8 * h - 1) / (8 * h);
  if (interval % mcusPerRow != 0) {
    return false;
  }
  plan.rowsPerInterval = static_cast<int>(interval / mcusPerRow) * 8 * v;
  const std::size_t intervals =
      (static_cast<std::size_t>(plan.height) + plan.rowsPerInterval - 1) / plan.rowsPerInterval;
  if (intervals < 2) {
    return false;
  }
  plan.header.assign(data, data + at);
  // The intervals: entropy-coded data, each after the first following RSTn, n counting 0..7.
  plan.intervalStart.reserve(intervals);
  plan.intervalEnd.reserve(intervals);
  plan.intervalStart.push_back(at);
  for (std::size_t i = at; i + 1 < size; ++i) {
    // Markers start with 0xFF, about one byte in 256 of the data: skip to the next at once.
    const void* found = std::memchr(data + i, 0xFF, size - 1 - i);
    if (found == nullptr) {
      break;
    }
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
    if (data[i + 1] == 0x00) {
      continue;
    }
    const std::uint8_t marker = data[i + 1];
    if (marker == 0xFF) {
      continue;  // fill bytes before a marker
    }
    const std::size_t n = plan.intervalStart.size();
    if (marker >= 0xD0 && marker <= 0xD7) {
      if (marker != 0xD0 + (n - 1) % 8 || n == intervals) {
        return false;
      }
      plan.intervalEnd.push_back(i);
      plan.intervalStart.push_back(i + 2);
      ++i;
      continue;
    }
    if (marker == 0xD9 && n == intervals) {
      plan.intervalEnd.push_back(i);
      return true;
    }
    return false;  // anything else amid the scan: let the whole decoder judge it
  }
  return false;
}

std::vector<std::uint8_t> JpegOfIntervals(const JpegStripPlan& plan, const std::uint8_t* data,
                                          std::size_t first, std::size_t last) {
  std::vector<std::uint8_t> jpeg(plan.header);
  const std::size_t rows =
      std::min<std::size_t>(static_cast<std::size_t>(plan.height) - first * plan.rowsPerInterval,
                            (last - first) * static_cast<std::size_t>(plan.rowsPerInterval));
  jpeg[plan.heightAt] = static_cast<std::uint8_t>(rows >> 8);
  jpeg[plan.heightAt + 1] = static_cast<std::uint8_t>(rows);
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) {
      jpeg.push_back(0xFF);
      jpeg.push_back(static_cast<std::uint8_t>(0xD0 + (i - first - 1) % 8));
    }
    jpeg.insert(jpeg.end(), data + plan.intervalStart[i], data + plan.intervalEnd[i]);
  }
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  return jpeg;
}

}  // namespace slidepack::tooling
