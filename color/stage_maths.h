// SPDX-License-Identifier: MIT
#pragma once

#include <cmath>

#include "maths/rounded_math.h"

namespace slidepack {

// The four functions the floating-point stages call, as one type that the stages take as a
// template argument. The module always uses this one; a benchmark passes a type that records the
// arguments a real fill gives them, to replay exactly those calls through the C library.
struct RoundedMaths {
  static double Pow(double x, double y) { return rounded::Pow(x, y); }
  static double Acos(double x) { return rounded::Acos(x); }
  static double Cos(double x) { return rounded::Cos(x); }
  // IEEE square root is correctly rounded everywhere; it needs no function of its own.
  static double Sqrt(double x) { return std::sqrt(x); }
};

}  // namespace slidepack
