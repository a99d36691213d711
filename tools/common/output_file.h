// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace slidepack::tooling {

// Writes the whole file or nothing: the bytes go to a temporary file beside the target, which is
// renamed over it only once complete. Returns an empty string on success, else the reason.
std::string WriteFileWhole(const std::string& path, const void* data, std::size_t size);

}  // namespace slidepack::tooling
