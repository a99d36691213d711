// SPDX-License-Identifier: MIT
#pragma once

// The power, arc cosine and cosine of the white point and saturation stages, correctly rounded:
// each result is the double nearest the exact value. C libraries differ in the last bit of these
// functions (and change it between versions), which would change packets from one platform or
// release to the next; a correctly rounded result is the same everywhere.
namespace slidepack::rounded {

// x^y. Exact for the cases C defines exactly (zeros, one, infinities, integer y with negative x).
double Pow(double x, double y);
// Arc cosine in radians, 0..pi, for x in -1..1; NaN outside.
double Acos(double x);
// Cosine of x radians; correctly rounded for |x| < 2^20, the C library's beyond.
double Cos(double x);

}  // namespace slidepack::rounded
