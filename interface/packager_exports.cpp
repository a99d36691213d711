// SPDX-License-Identifier: MIT
// The packager's lifetime and the module entry.
#include <new>

#include "interface/packager.h"
#include "slidepack/slidepack.h"

namespace {

// Values the record may carry in from older drivers; both fields are signed, so negatives pass.
constexpr std::int32_t kRangeModeLimit = 5;
constexpr std::int32_t kAuxIndexLimit = 32;

}  // namespace

extern "C" {

SLIDEPACK_API SlidepackPackager* SLIDEPACK_CALL AllocatePackager(PackagerDescriptor* descriptor) {
  if (descriptor->size != SLIDEPACK_DESCRIPTOR_SIZE) {
    return nullptr;
  }
  if (descriptor->rangeMode >= kRangeModeLimit) {
    descriptor->rangeMode = 0;
  }
  if (descriptor->auxIndex >= kAuxIndexLimit) {
    descriptor->auxIndex = 0;
  }
  return new (std::nothrow) slidepack::Packager();
}

SLIDEPACK_API void SLIDEPACK_CALL DeallocatePackager(SlidepackPackager* packager) {
  delete packager;
}

SLIDEPACK_API int32_t SLIDEPACK_CALL DllMain(void* /*instance*/, uint32_t /*reason*/,
                                             void* /*reserved*/) {
  return 1;
}

}  // extern "C"
