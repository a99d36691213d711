// SPDX-License-Identifier: MIT
#pragma once

#include "resources/resource_key.h"

namespace slidepack::testing {

// A key whose Equals gives a fixed answer, whatever the fields say, and counts how often it is
// asked; shows which operations go through the virtual Equals.
class ScriptedEqualsKey : public ResourceKey {
 public:
  explicit ScriptedEqualsKey(bool answer) : answer_(answer) {}

  bool Equals(const ResourceKey& /*other*/) const override {
    ++equalsCalls;
    return answer_;
  }

  mutable int equalsCalls = 0;

 private:
  bool answer_;
};

}  // namespace slidepack::testing
