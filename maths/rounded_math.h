// SPDX-License-Identifier: MIT
#pragma once

// The power, arc cosine and cosine of the white point and saturation stages, correctly rounded:
// each result is the double nearest the exact value, ties to even, subnormal results included,
// with C's special values wherever C defines one. C libraries differ in the last bit of these
// functions (and change it between versions), which would change packets from one platform or
// release to the next; a correctly rounded result is the same everywhere. Only IEEE double
// operations, one at a time, without fused multiply-add, long double or the platform's libm.
//
// What is proven and how: tests/maths/rounded_math_mpfr.cpp checks every argument that the stages
// can produce (all 16,777,216 input colours) against MPFR, and with it the special values, the
// hard cases of this contract and several million random arguments over its whole range. Beyond
// those, correct rounding rests on Ziv's method: a fast evaluation whose error bound settles the
// rounding for all but about one call in a thousand, then an accurate one, and for Pow an exact
// computation where the result is a double or halfway between two. An argument whose exact result
// lay closer to a rounding boundary than the accurate evaluation's error, without being on it,
// would get the accurate value's rounding; none is known.
namespace slidepack::rounded {

// x^y for every x and y, with C's special values: pow(x, +-0) = 1 and pow(+1, y) = 1 even for a
// NaN; pow(-1, +-inf) = 1; otherwise NaN in, NaN out; NaN for finite x < 0 and finite
// non-integer y; +-0 and +-inf for zero or infinite x, with the sign of x only for an odd integer
// y (so pow(-inf, 0.5) = +inf, pow(-inf, -0.5) = +0); 0 or +inf for infinite y by |x| < 1 or > 1;
// +-inf on overflow. Exact whenever the result is a double, and x^3, x^2, x, 1/x and sqrt(x) for y
// = 3, 2, 1, -1 and 1/2 are exactly rounded by construction (the integer cube, single IEEE
// operations). The accurate evaluation errs by about 2^-96 (1 + |y log x|) at most.
double Pow(double x, double y);

// Arc cosine in radians, 0..pi, for every x in -1..1 (acos(1) = +0); NaN outside and for a NaN.
// The accurate evaluation errs by about 2^-100 at most.
double Acos(double x);

// Cosine of x radians for every finite x, however large (the argument is reduced by as many bits
// of 2/pi as it needs); NaN for +-inf and NaN. The accurate evaluation errs by about 2^-104 at
// most, and its final sum is rounded exactly.
double Cos(double x);

}  // namespace slidepack::rounded
