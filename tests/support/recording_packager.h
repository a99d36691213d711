// SPDX-License-Identifier: MIT
#pragma once

#include <exception>

#include "interface/packager.h"
#include "resources/resource_key.h"

namespace slidepack::testing {

// Thrown by a RecordingPackager told to fail; makes no allocation of its own.
struct SubmitFailure : std::exception {
  const char* what() const noexcept override { return "SubmitKey failed"; }
};

// A packager that copies every key it is handed (the key itself dies with the call, so it must
// not be kept) and can be told to throw from SubmitKey once it has recorded the key. Its other
// operations are the module's own, so it never asks for a download.
class RecordingPackager : public Packager {
 public:
  enum class Failure { kNone, kStdException, kForeignException };

  explicit RecordingPackager(Failure failure = Failure::kNone) : failure_(failure) {}

  void SubmitKey(ResourceKey* key) override {
    ++submitted;
    lastKey = *key;
    switch (failure_) {
      case Failure::kNone:
        break;
      case Failure::kStdException:
        throw SubmitFailure();
      case Failure::kForeignException:
        throw 42;  // not derived from std::exception
    }
  }

  int submitted = 0;
  ResourceKey lastKey;  // a copy of the key of the latest SubmitKey

 private:
  Failure failure_;
};

}  // namespace slidepack::testing
