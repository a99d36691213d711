// SPDX-License-Identifier: MIT
#pragma once

// The power, arc cosine and cosine of the white point and saturation stages, correctly rounded:
// each result is the double nearest the exact value, ties to even, subnormal results included,
// with C's special values wherever C defines one. C libraries differ in the last bit of these
// functions (and change it between versions), which would change packets from one platform or
// release to the next; a correctly rounded result is the same everywhere. Only IEEE double
// operations, one at a time, without fused multiply-add, long double or the platform's libm.
//
// What is proven and how. (1) On the stages' domain, by exhaustion:
// tests/maths/rounded_math_mpfr.cpp checks every argument that the stages can produce (all
// 16,777,216 input colours) against MPFR, and every result is MPFR's. (2) Elsewhere, by Ziv's
// method carried to the end: a result is returned only when its value, widened by a margin beyond
// the error bound of its evaluation, still rounds to one double. The fast evaluation (good to about
// 2^-66 to 2^-68; for Pow, from small tables, 2^-68.6 plus |y| (2^-50.7 |t|^3 + 2^-82.6), |t| <=
// 3 2^-10, plus 2^-76.1 |y log x|) settles all but a few calls in ten thousand: of the MPFR
// test's random arguments, the accurate step took 0.007 % of the powers over the whole range,
// 0.009 % with x in 2^+-20 and y in [-4, 4], 0.023 % of those with results in
// 2^+-(900..1020) (where |y log x| is largest), 0.07 to 0.09 % of the
// cosines on [8, 1000), 2^300..2^1000 and |x| in 2^-75..2^1024, 0.06 % of the arc cosines on
// [-1, 1], and 0.012 %, 0.15 % and 0.11 % of the stages' powers, arc cosines and cosines. The
// accurate evaluation (double-double, about 2^-96 to 2^-104) settles nearly all the rest. For Pow
// an exact computation in integers settles every result that is a double or a midpoint, which no
// error bound can: such a result needs y = n / 2^k and x a 2^k-th power (k <= 5, or k <= 10 for a
// power of two), and it is computed exactly whenever it can have 54 bits or fewer. Whatever is
// left goes to the last step (maths/last_steps.h), which evaluates again in fixed-point integer
// arithmetic at 160, 320, 640 and 1120 bits, its error bound counted operation by operation, until
// that bound settles the rounding; none of the ranges above reached it. A result that is neither
// a double nor a midpoint lies some distance from every midpoint, so some precision settles it.
// What rests on analysis, not on a machine-checked proof: the error bounds, each stated beside its
// evaluation from the size of its terms and roundings; those of the fast and accurate evaluations
// are also wider than the largest error MPFR shows on tens of millions of arguments (Pow's fast
// logarithm and exponential against their bounds on every test run, in
// tests/maths/pow_error_bounds.cpp, with y log x; at most 0.63 of the bound over twelve million).
// What stays open: a result within about 2^-1100 of a midpoint would get the last value's rounding
// (for Cos, within 2^-650 beyond |x| = 2^319 and 2^-330 beyond 2^799, where the table's 1,536 bits
// of 2/pi run out). None is known, by our own search rather than a published exhaustive one: the
// MPFR test's families built to lie within 2^-96 of a midpoint (4.6 million calls of the last step
// in its longer run), besides its random arguments, never needed more than the first 160 bits.
// Speed, per call on one core beside glibc's on the same arguments: BENCHMARKS.md.
namespace slidepack::rounded {

// x^y for every x and y, with C's special values: pow(x, +-0) = 1 and pow(+1, y) = 1 even for a
// NaN; pow(-1, +-inf) = 1; otherwise NaN in, NaN out; NaN for finite x < 0 and finite
// non-integer y; +-0 and +-inf for zero or infinite x, with the sign of x only for an odd integer
// y (so pow(-inf, 0.5) = +inf, pow(-inf, -0.5) = +0); 0 or +inf for infinite y by |x| < 1 or > 1;
// +-inf on overflow. Exact whenever the result is a double, ties to even whenever it is a
// midpoint (3^34, 25^11.5, a subnormal tie, ...), and x^3, x^2, x, 1/x and sqrt(x) for y
// = 3, 2, 1, -1 and 1/2 are exactly rounded by construction (the integer cube, single IEEE
// operations). The accurate evaluation errs by about 2^-96 (1 + |y log x|) at most; results nearer
// a midpoint than that go to the last step.
double Pow(double x, double y);

// Arc cosine in radians, 0..pi, for every x in -1..1 (acos(1) = +0); NaN outside and for a NaN.
// The accurate evaluation errs by about 2^-100 at most; its rounding is settled with a margin of
// 2^-96, and the last step takes the rest.
double Acos(double x);

// Cosine of x radians for every finite x, however large (the argument is reduced by as many bits
// of 2/pi as it needs); NaN for +-inf and NaN. The fast evaluation covers every finite x: below
// 2^20 after a reduction by pi/2 in short parts, beyond from the exact reduction. The accurate
// evaluation errs by about 2^-104 at most, and its final sum is rounded exactly when a margin of
// 2^-98 either way rounds alike; the last step takes the rest.
double Cos(double x);

}  // namespace slidepack::rounded
