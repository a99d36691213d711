// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace slidepack::tooling {

// Puts the bytes in a hidden sibling of the target, then renames it into place. Failures come back
// as text, and those after the temporary file is opened also try to remove it.
std::string WriteFileWhole(const std::string& path, const void* data, std::size_t size) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  std::error_code ec;
  if (fs::is_directory(target, ec)) {
    return path + " is a directory";
  }
  std::random_device seed;
  std::string hidden = ".";
  hidden += target.filename().string();
  hidden += ".tmp";
  hidden += std::to_string(seed());
  // The same folder normally means the same file system, which a rename cannot cross.
  const fs::path temporary = target.parent_path() / hidden;
  std::FILE* file = std::fopen(temporary.string().c_str(), "wb");
  if (file == nullptr) {
    return "cannot write " + path + ": " + std::strerror(errno);
  }
  const bool written = std::fwrite(data, 1, size, file) == size;
  // fclose flushes what stdio still buffers, so a full disk may show only here.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    const std::string reason = std::strerror(errno);
    fs::remove(temporary, ec);
    return "cannot write " + path + ": " + reason;
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    const std::string reason = ec.message();
    fs::remove(temporary, ec);
    return "cannot write " + path + ": " + reason;
  }
  return {};
}

}  // namespace slidepack::tooling
