// SPDX-License-Identifier: MIT
// Leaks one block on purpose. Under AddressSanitizer the test that runs it passes only when
// LeakSanitizer reports the leak, so a sanitizer build whose leak checking is off cannot pass
// silently.
#include <cstdio>

namespace {

int* volatile leaked = nullptr;

}  // namespace

int main() {
  leaked = new int[16];
  leaked = nullptr;  // the last pointer to the block is gone
  std::puts("leak canary: one block of 64 bytes leaked");
  return 0;
}
