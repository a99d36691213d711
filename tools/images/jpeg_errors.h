// SPDX-License-Identifier: MIT
#pragma once

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <csetjmp>

namespace slidepack::tooling {

// libjpeg reports errors through error_exit, which must not return: it longjmps back to the caller
// that set `jump`, whose frame must hold only plain locals, with libjpeg's text in `message`.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] inline void OnJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

}  // namespace slidepack::tooling
