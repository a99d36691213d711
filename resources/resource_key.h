// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "slidepack/slidepack.h"

namespace slidepack {

// Describes a job to the packager's resource source: a class and subclass from the job's
// categoryCode, a signed level from its levelCode, and the value the source itself supplied.
// Packagers read the fields directly, so their order and widths are part of the layout.
class ResourceKey {
 public:
  ResourceKey() = default;
  ResourceKey(const ResourceKey&) = default;
  ResourceKey& operator=(const ResourceKey&) = default;

  // The virtual operations are declared in slot order: Matches, Equals, NotEquals, destructor.

  // Same source and level, and the same class unless this key is unclassified. Only this key's
  // flag counts: a classified key compares the class even with an unclassified one.
  virtual bool Matches(const ResourceKey& other) const;
  // Same source, class, level and exactTag; subclass, unclassified and reserved fields are ignored.
  virtual bool Equals(const ResourceKey& other) const;
  // Goes through the virtual Equals, so a key that redefines equality redefines this with it.
  virtual bool NotEquals(const ResourceKey& other) const;
  virtual ~ResourceKey();

  // Sets unclassified, class, subclass and level from the job. Codes outside the known ones are
  // no error: an unknown category marks the key unclassified and leaves class and subclass as
  // they were, an unknown level leaves the level as it was.
  void Classify(const PackagerDescriptor& descriptor);

  // Every field starts at a defined value, since the comparisons read them all: zero for the
  // numbers (also exactTag and the three classification fields, which a key may keep when its
  // codes are unknown), false for the flags.
  std::uint32_t sourceValue = 0;  // from the resource source; 1 when there is none
  std::uint32_t exactTag = 0;     // compared by Equals only
  std::int32_t resourceLevel = 0;
  std::int32_t resourceClass = 0;
  std::int32_t resourceSubclass = 0;
  bool unclassified = false;  // the class is a wildcard for Matches
  bool reservedFlag1 = false;
  bool reservedFlag2 = false;
  std::uint32_t reservedValue = 0;
};

}  // namespace slidepack
