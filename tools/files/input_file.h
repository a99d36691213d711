// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace slidepack::tooling {

struct InputFile {
  std::vector<std::uint8_t> bytes;  // at most limit + 1 of them
  std::uint64_t size = 0;           // the file's whole size, also when more than was read
};

// Opens a regular file once and reads at most `limit` + 1 bytes of it, so that a device, a FIFO
// or a huge file is turned down without being read. `what` names the file in errors ("job
// record"). Throws a usage ToolError with a one-line reason.
InputFile ReadInputFile(const std::string& path, const std::string& what, std::size_t limit);

}  // namespace slidepack::tooling
