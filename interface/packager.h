// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace slidepack {

class ResourceKey;
class ResourceSource;

// The object a driver holds between AllocatePackager and DeallocatePackager. Only the resource
// exports use it; in this module it has no resource source, so it never asks for a download.
class Packager {
 public:
  Packager() = default;
  Packager(const Packager&) = delete;
  Packager& operator=(const Packager&) = delete;
  virtual ~Packager();

  // Receives the classified key for the duration of one resource download; must not keep it.
  virtual void SubmitKey(ResourceKey* key);

  ResourceSource* GetResourceSource();
  std::int32_t NeedsResourceDownload();
  std::uint32_t GetResourcePacketSize();
  void CopyResourcePacket(std::uint8_t* buffer, std::uint32_t bufferSize);

 private:
  [[maybe_unused]] std::uint32_t reserved_ = 0;  // kept for the object's layout; nothing reads it
};

}  // namespace slidepack
