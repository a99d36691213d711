// SPDX-License-Identifier: MIT
#include "image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "tools/files/tool_error.h"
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

// sizeHint: what the file's size says; one byte more, so that a file of that size is read with no
// growing of the buffer (a 50 MB photograph would be copied seven times on the way).
std::string ReadWhole(int fd, const std::string& name, std::vector<std::uint8_t>& bytes,
                      std::size_t sizeHint = 0) {
  std::size_t used = 0;
  try {
    bytes.resize(
        std::max<std::size_t>(std::size_t{1} << 16, std::min(sizeHint, kLargestImageFile - 1) + 1));
    for (;;) {
      if (used == bytes.size()) {
        if (bytes.size() >= kLargestImageFile) {
          return name + ": larger than " + HumanBytes(static_cast<double>(kLargestImageFile)) +
                 ", too large for an image file";
        }
        bytes.resize(bytes.size() * 2);
      }
      const ssize_t got = read(fd, bytes.data() + used, bytes.size() - used);
      if (got < 0) {
        if (errno == EINTR) {
          continue;
        }
        return "cannot read " + name + ": " + std::strerror(errno);
      }
      if (got == 0) {
        break;
      }
      used += static_cast<std::size_t>(got);
    }
  } catch (const std::exception&) {
    return name + ": not enough memory to read it";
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

}  // namespace

Image DecodeImage(const std::vector<std::uint8_t>& bytes, const std::string& name,
                  RowListener* listener) {
  Image image;
  std::string problem;
  if (LooksLikePng(bytes.data(), bytes.size())) {
    problem = DecodePng(bytes.data(), bytes.size(), image, listener);
  } else if (LooksLikeJpeg(bytes.data(), bytes.size())) {
    problem = DecodeJpeg(bytes.data(), bytes.size(), image, listener);
  } else {
    problem = bytes.empty() ? "empty, not a PNG or JPEG image" : "not a PNG or JPEG image";
  }
  if (!problem.empty()) {
    throw UsageError(name + ": " + problem);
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

Image ReadImageFile(const std::string& path, RowListener* listener) {
  return DecodeImage(ReadImageBytes(path), ImageFileName(path), listener);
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
