// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "slidepack/slidepack.h"

namespace slidepack::testing {

// The module as a driver sees it: loaded at run time, every export looked up by name.
struct ModuleExports {
  decltype(&::AllocatePackager) AllocatePackager = nullptr;
  decltype(&::DeallocatePackager) DeallocatePackager = nullptr;
  // The header declares the module entry for the module's own build only; a driver names its type.
  std::int32_t(SLIDEPACK_CALL* DllMain)(void* instance, std::uint32_t reason,
                                        void* reserved) = nullptr;
  decltype(&::ResMgrDownloadMediaSignatures) ResMgrDownloadMediaSignatures = nullptr;
  decltype(&::ResMgrDownloadResources) ResMgrDownloadResources = nullptr;
  decltype(&::ResMgrDownloadSliders) ResMgrDownloadSliders = nullptr;
  decltype(&::ResMgrGetMediaSignaturesPacket) ResMgrGetMediaSignaturesPacket = nullptr;
  decltype(&::ResMgrGetMediaSignaturesPacketSize) ResMgrGetMediaSignaturesPacketSize = nullptr;
  decltype(&::ResMgrGetResourcePacket) ResMgrGetResourcePacket = nullptr;
  decltype(&::ResMgrGetResourcePacketSize) ResMgrGetResourcePacketSize = nullptr;
  decltype(&::ResMgrGetSliderPacket) ResMgrGetSliderPacket = nullptr;
  decltype(&::ResMgrGetSliderPacketSize) ResMgrGetSliderPacketSize = nullptr;
};

class LoadedModule {
 public:
  // Loads the library at `path`; error() says why when it or an export could not be had.
  explicit LoadedModule(const std::string& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const ModuleExports& exports() const { return exports_; }

 private:
  void* Resolve(const char* name);

  void* handle_ = nullptr;
  std::string error_;
  ModuleExports exports_;
};

}  // namespace slidepack::testing
