// SPDX-License-Identifier: MIT
#include "sha256.h"

#include <openssl/evp.h>

#include "tool_error.h"

namespace slidepack::tooling {

std::string Sha256Hex(const std::uint8_t* data, std::size_t size) {
  // A library context of our own: libcrypto checks its set-up, where the lazily made default
  // context is used even when making it ran out of memory, and crashes.
  OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
  if (context == nullptr) {
    throw RunError("cannot compute SHA-256: libcrypto could not start (out of memory?)");
  }
  EVP_MD* sha256 = EVP_MD_fetch(context, "SHA256", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool done = sha256 != nullptr &&
                    EVP_Digest(data, size, digest, &length, sha256, nullptr) == 1 && length == 32;
  EVP_MD_free(sha256);
  OSSL_LIB_CTX_free(context);
  if (!done) {
    throw RunError("cannot compute SHA-256: libcrypto failed (out of memory?)");
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex(2 * length, '0');
  for (unsigned int i = 0; i < length; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace slidepack::tooling
