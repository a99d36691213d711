// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace slidepack::tooling {

// A picture encoded in strips of rows, each strip on whichever thread is free, joined in order at
// the end. The file decodes to the same pixels as one encoded in one go.
class StripEncoder {
 public:
  StripEncoder(int width, int height, int channels, int rowsPerStrip)
      : width_(width), height_(height), channels_(channels), rowsPerStrip_(rowsPerStrip) {}
  virtual ~StripEncoder() = default;
  StripEncoder(const StripEncoder&) = delete;
  StripEncoder& operator=(const StripEncoder&) = delete;

  int RowsPerStrip() const { return rowsPerStrip_; }
  int Strips() const { return (height_ + rowsPerStrip_ - 1) / rowsPerStrip_; }
  int FirstRow(int strip) const { return strip * rowsPerStrip_; }
  int RowsOf(int strip) const {
    const int left = height_ - FirstRow(strip);
    return left < rowsPerStrip_ ? left : rowsPerStrip_;
  }

  // Encodes strip s from its rows: RowsOf(s) rows of width pixels of the image's channels, the
  // first at rows, `stride` bytes apart. Different strips may be encoded at once on different
  // threads. Throws ToolError when the encoder fails, std::bad_alloc when memory runs out.
  virtual void EncodeStrip(int strip, const std::uint8_t* rows, std::size_t stride) = 0;

  // The file in pieces, in order: Opening(), then TakeStrip(s) for each strip in turn once it is
  // encoded (its bytes are released), then Closing() once every strip is taken. Throw ToolError.
  virtual std::vector<std::uint8_t> Opening() = 0;
  virtual std::vector<std::uint8_t> TakeStrip(int strip) = 0;
  virtual std::vector<std::uint8_t> Closing() = 0;

  // The whole file, once every strip is encoded.
  std::vector<std::uint8_t> Finish() {
    std::vector<std::uint8_t> file = Opening();
    for (int s = 0; s < Strips(); ++s) {
      const std::vector<std::uint8_t> piece = TakeStrip(s);
      file.insert(file.end(), piece.begin(), piece.end());
    }
    const std::vector<std::uint8_t> closing = Closing();
    file.insert(file.end(), closing.begin(), closing.end());
    return file;
  }

 protected:
  int width_;
  int height_;
  int channels_;
  int rowsPerStrip_;
};

}  // namespace slidepack::tooling
