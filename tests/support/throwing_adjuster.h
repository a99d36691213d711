// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <stdexcept>

#include "color/color_adjuster.h"

namespace slidepack::testing {

// An adjuster that fails on its Nth node, counting how often it is destroyed.
class ThrowingAdjuster : public ColorAdjuster {
 public:
  static inline int throwAtNode = 10;
  static inline int destroyed = 0;
  static inline int made = 0;

  ~ThrowingAdjuster() override { ++destroyed; }

  void AdjustPixel(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) override {
    if (++nodes_ == throwAtNode) {
      throw std::runtime_error("adjuster failed");
    }
    ColorAdjuster::AdjustPixel(red, green, blue);
  }

  static ColorAdjuster* Make(std::int32_t /*rangeMode*/) {
    ++made;
    return new ThrowingAdjuster();
  }

  static void Reset(int atNode) {
    throwAtNode = atNode;
    destroyed = 0;
    made = 0;
  }

 private:
  int nodes_ = 0;
};

}  // namespace slidepack::testing
