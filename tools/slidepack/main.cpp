// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstring>

#include "slidepack/version.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("slidepack %s\n", SLIDEPACK_VERSION_STRING);
    return 0;
  }
  std::fprintf(stderr, "slidepack: usage: slidepack --version\n");
  return 2;
}
