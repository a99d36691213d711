// SPDX-License-Identifier: MIT
#pragma once

// The last step of Ziv's method for the rounded power, arc cosine and cosine: the value evaluated
// again in multiple-precision integer arithmetic, at 160 to about 1,100 bits, each time with an
// error bound, until the bound settles the rounding. A result that is not exactly a double or a
// midpoint lies some distance from every midpoint, so a precision that settles it exists; the
// precisions here are far beyond the closest cases known (about 2^-120 of the result). Off the
// fast path: reached about once in a million calls of each function on random arguments.
#include "maths/double_double.h"

namespace slidepack::rounded {

// x^y for finite x > 0, x != 1, 2^-70 <= |y| < 2^64 and -746 < y log x < 710, whose result is
// neither a double nor halfway between two (ExactPower settles those).
double PowLastStep(double x, double y);

// acos(x) for -1 < x < 1, from an estimate within about 2^-90 of it (relative).
double AcosLastStep(double x, Dd estimate);

// cos(x) for finite x.
double CosLastStep(double x);

}  // namespace slidepack::rounded
