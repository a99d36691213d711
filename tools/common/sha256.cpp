// SPDX-License-Identifier: MIT
#include "sha256.h"

#include <openssl/evp.h>

#include "tool_error.h"

namespace slidepack::tooling {

// Hashes the range with libcrypto in one call and spells each digest byte as two digits, throwing
// a RunError on failure.
std::string Sha256Hex(const std::uint8_t* data, std::size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1 || length != 32) {
    throw RunError("cannot compute SHA-256 (libcrypto failed)");
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex(2 * length, '0');
  for (unsigned int i = 0; i < length; ++i) {
    // The high half goes first, so byte 0x0A becomes "0a".
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace slidepack::tooling
