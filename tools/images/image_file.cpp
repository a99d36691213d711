// SPDX-License-Identifier: MIT
#include "image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>

#include "tools/files/tool_error.h"
#include "tools/images/jpeg_errors.h"
#include "tools/images/jpeg_reader.h"
#include "tools/images/jpeg_writer.h"
#include "tools/images/png_reader.h"
#include "tools/images/png_writer.h"

namespace slidepack::tooling {
namespace {

// No PNG or JPEG a preview can hold comes near this; a stream that goes on past it (a device,
// an endless pipe) is refused rather than read until memory runs out.
constexpr const char* kStandardInputName = "-";

constexpr std::size_t kLargestImageFile = std::size_t{4} << 30;

// Enough of a file's first bytes to tell PNG or JPEG from anything else.
constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kFirstRead = std::size_t{1} << 16;

// sizeHint: what the file's size says; one byte more, so that a file of that size is read with no
// growing of the buffer (a 50 MB photograph would be copied seven times on the way). A little is
// read first: bytes that are no PNG or JPEG are refused before a larger buffer is taken, and
// standard input may be endless.
std::string ReadWhole(int fd, const std::string& name, std::vector<std::uint8_t>& bytes,
                      std::size_t sizeHint = 0) {
  const std::size_t hinted = std::min(sizeHint, kLargestImageFile - 1) + 1;
  std::size_t used = 0;
  bool signatureSeen = false;
  bytes.resize(sizeHint == 0 ? kFirstRead
                             : std::min(kFirstRead, std::max(hinted, kSignatureBytes)));
  for (;;) {
    if (used == bytes.size()) {
      if (bytes.size() >= kLargestImageFile) {
        return name + ": larger than " + HumanBytes(static_cast<double>(kLargestImageFile)) +
               ", too large for an image file";
      }
      bytes.resize(std::min(kLargestImageFile, std::max(bytes.size() * 2, hinted)));
    }
    const ssize_t got = read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return "cannot read " + name + ": " + std::strerror(errno);
    }
    if (got == 0) {
      break;  // a file too short to tell is the decoder's to judge
    }
    used += static_cast<std::size_t>(got);
    if (!signatureSeen && used >= kSignatureBytes) {
      if (!LooksLikePng(bytes.data(), used) && !LooksLikeJpeg(bytes.data(), used)) {
        return name + ": not a PNG or JPEG image";
      }
      signatureSeen = true;
      if (hinted > bytes.size()) {
        bytes.reserve(hinted);
        AdviseLargePages(bytes.data() + bytes.size(), hinted - bytes.size());
        bytes.resize(hinted);
      }
    }
  }
  bytes.resize(used);
  return {};
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

// Passes a decoder's rows on to the listener only when they are already upright: the decoder
// has read the orientation by the time it allocates the image, and a picture that is turned
// afterwards is handed over whole.
class UprightRows final : public RowListener {
 public:
  UprightRows(RowListener* next, const DecodeNotes& notes, bool applyOrientation)
      : next_(next), notes_(notes), applyOrientation_(applyOrientation) {}
  void RowsDecoded(Image& image, int rows) noexcept override {
    if (!decided_) {
      decided_ = true;
      forwarding_ = !applyOrientation_ || notes_.orientation == 1;
    }
    if (forwarding_) {
      next_->RowsDecoded(image, rows);
    }
  }
  void DecodingFailed() noexcept override {
    if (forwarding_) {
      next_->DecodingFailed();
    }
  }
  bool Forwarded() const { return forwarding_; }

 private:
  RowListener* next_;
  const DecodeNotes& notes_;
  bool applyOrientation_;
  bool decided_ = false;
  bool forwarding_ = false;
};

}  // namespace

Image DecodeImage(const std::vector<std::uint8_t>& bytes, const std::string& name,
                  const ReadOptions& options, std::vector<std::string>* warnings,
                  RowListener* listener) {
  Image image;
  DecodeNotes notes;
  UprightRows upright(listener, notes, options.applyOrientation);
  std::string problem;
  if (LooksLikePng(bytes.data(), bytes.size())) {
    problem =
        DecodePng(bytes.data(), bytes.size(), image, options.largestPixels, notes,
                  listener != nullptr ? &upright : nullptr,
                  PngThreads{options.threads, options.spareReturned, nullptr, options.spares});
  } else if (LooksLikeJpeg(bytes.data(), bytes.size())) {
    for (int spare = 0; options.spareReturned && spare < options.spares; ++spare) {
      options.spareReturned();  // the JPEG decoder runs no thread of its own
    }
    problem = DecodeJpeg(bytes.data(), bytes.size(), image, options.largestPixels, notes,
                         listener != nullptr ? &upright : nullptr);
  } else {
    problem = bytes.empty() ? "empty, not a PNG or JPEG image" : "not a PNG or JPEG image";
  }
  if (!problem.empty()) {
    throw UsageError(name + ": " + problem);
  }
  if (options.applyOrientation && !ApplyOrientation(image, notes.orientation)) {
    throw std::bad_alloc();
  }
  if (listener != nullptr && !upright.Forwarded()) {
    listener->RowsDecoded(image, 0);
    listener->RowsDecoded(image, image.height);
  }
  if (warnings != nullptr && !notes.warning.empty()) {
    warnings->push_back(name + ": " + notes.warning + "; read as other readers read it");
  }
  return image;
}

std::vector<std::uint8_t> ReadImageBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string problem;
  if (path == kStandardInputName) {
    problem = ReadWhole(STDIN_FILENO, "standard input", bytes);
  } else {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      throw UsageError("cannot read " + path + ": " + std::strerror(errno));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      const bool directory = S_ISDIR(info.st_mode);
      close(fd);
      throw UsageError(path + (directory ? " is a directory" : " is not a regular file"));
    }
    problem =
        ReadWhole(fd, path, bytes, info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0);
    close(fd);
  }
  if (!problem.empty()) {
    throw UsageError(problem);
  }
  return bytes;
}

std::string ImageFileName(const std::string& path) {
  return path == kStandardInputName ? "standard input" : path;
}

Image ReadImageFile(const std::string& path, const ReadOptions& options,
                    std::vector<std::string>* warnings, RowListener* listener) {
  return DecodeImage(ReadImageBytes(path), ImageFileName(path), options, warnings, listener);
}

ImageFormat ImageFormatForName(const std::string& path) {
  const std::string name = Lower(path);
  const auto endsWith = [&](const char* suffix) {
    const std::size_t length = std::strlen(suffix);
    return name.size() > length && name.compare(name.size() - length, length, suffix) == 0;
  };
  if (path == "-" || endsWith(".png")) {
    return ImageFormat::kPng;
  }
  if (endsWith(".jpg") || endsWith(".jpeg")) {
    return ImageFormat::kJpeg;
  }
  throw UsageError("cannot tell the image format from the name " + path +
                   " (use .png, .jpg or .jpeg)");
}

std::vector<std::uint8_t> EncodeImage(const Image& image, ImageFormat format) {
  if (format == ImageFormat::kPng) {
    return EncodePng(image);
  }
  // A size JPEG cannot hold is the command line's fault (the output's name chose JPEG), not a
  // failure of the run.
  if (image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION) {
    throw UsageError(std::to_string(image.width) + " x " + std::to_string(image.height) +
                     " pixels is larger than a JPEG can be (65500 x 65500); write a PNG instead");
  }
  std::vector<std::uint8_t> bytes;
  const std::string problem = EncodeJpeg(image, bytes);
  if (!problem.empty()) {
    throw RunError(problem);
  }
  return bytes;
}

std::unique_ptr<StripEncoder> MakeStripEncoder(ImageFormat format, int width, int height,
                                               int channels) {
  return format == ImageFormat::kPng ? MakePngStripEncoder(width, height, channels)
                                     : MakeJpegStripEncoder(width, height, channels);
}

}  // namespace slidepack::tooling
