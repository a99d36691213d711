// SPDX-License-Identifier: MIT
#include "tests/support/module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace slidepack::testing {

// Loads a shared library with the platform's loader, fills a table of function pointers by export
// name, and unloads the library on destruction. A failed load leaves the table null and the reason
// in error_. Otherwise each lookup goes through Resolve, which leaves a missing export null and
// lets the remaining lookups run. Pointers from the table must not be called after the
// LoadedModule is gone.
LoadedModule::LoadedModule(const std::string& path) {
#if defined(_WIN32)
  handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
  if (handle_ == nullptr) {
#if defined(_WIN32)
    error_ = "cannot load " + path;
#else
    error_ = dlerror();
#endif
    return;
  }
  auto bind = [this](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(Resolve(name));
  };
  bind(exports_.AllocatePackager, "AllocatePackager");
  bind(exports_.DeallocatePackager, "DeallocatePackager");
#if defined(_WIN32) && !defined(_WIN64)
  // 32-bit Windows stdcall decoration: a leading underscore, then @ and the argument bytes, here
  // three arguments of 4 bytes.
  bind(exports_.DllMain, "_DllMain@12");
#else
  bind(exports_.DllMain, "DllMain");
#endif
  bind(exports_.ResMgrDownloadMediaSignatures, "ResMgrDownloadMediaSignatures");
  bind(exports_.ResMgrDownloadResources, "ResMgrDownloadResources");
  bind(exports_.ResMgrDownloadSliders, "ResMgrDownloadSliders");
  bind(exports_.ResMgrGetMediaSignaturesPacket, "ResMgrGetMediaSignaturesPacket");
  bind(exports_.ResMgrGetMediaSignaturesPacketSize, "ResMgrGetMediaSignaturesPacketSize");
  bind(exports_.ResMgrGetResourcePacket, "ResMgrGetResourcePacket");
  bind(exports_.ResMgrGetResourcePacketSize, "ResMgrGetResourcePacketSize");
  bind(exports_.ResMgrGetSliderPacket, "ResMgrGetSliderPacket");
  bind(exports_.ResMgrGetSliderPacketSize, "ResMgrGetSliderPacketSize");
}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) {
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
  }
}

// Records just the first missing name, since error_ is written only while empty; ok() then stays
// false whatever later lookups find.
void* LoadedModule::Resolve(const char* name) {
#if defined(_WIN32)
  void* symbol = reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
  void* symbol = dlsym(handle_, name);
#endif
  if (symbol == nullptr && error_.empty()) {
    error_ = std::string("missing export ") + name;
  }
  return symbol;
}

}  // namespace slidepack::testing
