// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace slidepack::tooling {

// SHA-256 of a byte range (Nettle), as 64 lower-case hex digits: how a packet is named in
// reports. Allocates only the returned string.
std::string Sha256Hex(const std::uint8_t* data, std::size_t size);

}  // namespace slidepack::tooling
