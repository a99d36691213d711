// SPDX-License-Identifier: MIT
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tool_error.h"

namespace slidepack::tooling {
namespace {

// Loads a small regular file into memory under a size limit. FileDescriptor owns the open
// descriptor, so ReadInputFile can throw or return at any step and the file is still closed. The
// type and size checks come before the first read.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

InputFile ReadInputFile(const std::string& path, const std::string& what, std::size_t limit) {
  const std::string name = what + " " + path;
  // Non-blocking, so that opening a FIFO with no writer returns at once; it is turned down below.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) {
    throw UsageError("cannot read " + name + ": " + std::strerror(errno));
  }
  struct stat info {};
  // Asking the descriptor rather than the path ties the checks to the very file that is read.
  if (::fstat(file.get(), &info) != 0) {
    throw UsageError("cannot read " + name + ": " + std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) {
    throw UsageError(name + " is a directory");
  }
  if (!S_ISREG(info.st_mode)) {
    throw UsageError(name + " is not a regular file");
  }
  InputFile input;
  input.size = static_cast<std::uint64_t>(info.st_size);
  if (input.size > limit) {
    return input;  // too large: the caller says so without anything being read
  }
  // The spare byte exposes a file that grows after the size check. With limit 100, a file seen as
  // 80 bytes that grows to 150 yields 101 bytes, and size becomes 101, over the limit.
  input.bytes.resize(limit + 1);
  std::size_t done = 0;
  while (done < input.bytes.size()) {
    const ssize_t got = ::read(file.get(), input.bytes.data() + done, input.bytes.size() - done);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (got < 0) {
      throw UsageError("cannot read " + name + ": " + std::strerror(errno));
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  // Drops the unread tail, so bytes holds just what was read.
  input.bytes.resize(done);
  input.size = std::max<std::uint64_t>(input.size, done);
  return input;
}

}  // namespace slidepack::tooling
