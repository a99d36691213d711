// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace slidepack::testing {

// A file that a cross-platform test program writes its results to, byte for byte as computed, so
// that the Linux side can hash and compare what every platform wrote. Binary mode (no CR added
// on Windows), buffered here rather than in the C library, whose per-call locking costs more than
// the results themselves. The path may name a pipe. Any failure, at open, write or close, shows
// up in ok() and in Close(), which a program turns into a non-zero exit.
class ResultFile {
 public:
  explicit ResultFile(const std::string& path)
      : path_(path), file_(std::fopen(path.c_str(), "wb")), buffer_(kBufferSize) {
    if (file_ == nullptr) {
      Fail("cannot create");
    }
  }
  ~ResultFile() { Close(); }
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  void Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (filled_ + size > kBufferSize) {
      Flush();
    }
    if (size > kBufferSize) {
      WriteThrough(bytes, size);
      return;
    }
    std::memcpy(buffer_.data() + filled_, bytes, size);
    filled_ += size;
  }

  void Print(const std::string& text) { Write(text.data(), text.size()); }

  // Writes what is buffered and closes the file; false if anything failed since it was opened.
  bool Close() {
    if (file_ != nullptr) {
      Flush();
      if (std::fclose(file_) != 0) {
        Fail("cannot finish");
      }
      file_ = nullptr;
    }
    return ok_;
  }

  bool ok() const { return ok_; }

 private:
  static constexpr std::size_t kBufferSize = 1 << 16;

  void Flush() {
    WriteThrough(buffer_.data(), filled_);
    filled_ = 0;
  }

  void WriteThrough(const unsigned char* bytes, std::size_t size) {
    if (file_ != nullptr && size > 0 && std::fwrite(bytes, 1, size, file_) != size) {
      Fail("cannot write");
    }
  }

  void Fail(const char* what) {
    if (ok_) {
      std::fprintf(stderr, "%s %s\n", what, path_.c_str());
    }
    ok_ = false;
  }

  std::string path_;
  std::FILE* file_;
  std::vector<unsigned char> buffer_;
  std::size_t filled_ = 0;
  bool ok_ = true;
};

}  // namespace slidepack::testing
