// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace slidepack::tooling {

// SHA-256 of a byte range, as 64 lower-case hex digits: how a packet is named in reports.
std::string Sha256Hex(const std::uint8_t* data, std::size_t size);

}  // namespace slidepack::tooling
