// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace slidepack {

// What a packager's resource source offers the resource download. No packager of this module has
// one; the interface fixes where GetSourceValue sits among the virtual operations, the second.
class ResourceSource {
 public:
  // First virtual slot: the destructor, so whoever owns a source can release it through this
  // interface. The resource download never calls it.
  virtual ~ResourceSource() = default;
  // Second virtual slot: the value the download puts into the key's sourceValue.
  virtual std::uint32_t GetSourceValue() = 0;

 protected:
  ResourceSource() = default;
  ResourceSource(const ResourceSource&) = default;
  ResourceSource& operator=(const ResourceSource&) = default;
};

}  // namespace slidepack
