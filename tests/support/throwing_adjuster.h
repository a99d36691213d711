// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>

#include "color/color_adjuster.h"

namespace slidepack::testing {

// An adjuster that fails on its Nth node (never when N is 0), counting how often it is made and
// destroyed. It throws a std::runtime_error, a std::bad_alloc, or an int, which derives from
// nothing, as told.
class ThrowingAdjuster : public ColorAdjuster {
 public:
  enum class Throws { kRuntimeError, kBadAlloc, kInt };

  static inline int throwAtNode = 10;
  static inline Throws throws = Throws::kRuntimeError;
  static inline int destroyed = 0;
  static inline int made = 0;

  ~ThrowingAdjuster() override { ++destroyed; }

  void AdjustPixel(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) override {
    if (++nodes_ == throwAtNode) {
      switch (throws) {
        case Throws::kRuntimeError:
          throw std::runtime_error("adjuster failed");
        case Throws::kBadAlloc:
          throw std::bad_alloc();
        case Throws::kInt:
          throw 42;
      }
    }
    ColorAdjuster::AdjustPixel(red, green, blue);
  }

  static ColorAdjuster* Make(std::int32_t /*rangeMode*/) {
    ++made;
    return new ThrowingAdjuster();
  }

  static void Reset(int atNode, Throws what = Throws::kRuntimeError) {
    throwAtNode = atNode;
    throws = what;
    destroyed = 0;
    made = 0;
  }

 private:
  int nodes_ = 0;
};

}  // namespace slidepack::testing
