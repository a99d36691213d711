// SPDX-License-Identifier: MIT
#include "sha256.h"

#include <nettle/sha2.h>

namespace slidepack::tooling {

std::string Sha256Hex(const std::uint8_t* data, std::size_t size) {
  // Nettle hashes in a context on the stack: no global set-up and no allocation that could fail.
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, size, data);
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex(2 * SHA256_DIGEST_SIZE, '0');
  for (std::size_t i = 0; i < SHA256_DIGEST_SIZE; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace slidepack::tooling
