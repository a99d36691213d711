// SPDX-License-Identifier: MIT
#pragma once

// The rounded power, arc cosine and cosine over a block of arguments: result[i] is exactly what
// the one-argument function of rounded_math.h gives for argument i, bit for bit. The fast path
// runs across the whole block first, every argument independent of the others, so that the
// processor overlaps them (and the compiler may pair them in vector registers); each argument's
// own rounding test then decides, and those whose test fails, or that the fast path does not
// cover, go through the one-argument function. IEEE double operations only, without fused
// multiply-add. Nothing is allocated; arguments and results may not overlap.
#include <cstddef>

namespace slidepack::rounded {

// result[i] = Pow(x[i], y). The stages' two exponents, 3 and the double nearest 1/3, have block
// fast paths; every other y goes through Pow one argument at a time.
void PowBlock(const double* x, double y, double* result, std::size_t count);

// result[i] = Acos(x[i]).
void AcosBlock(const double* x, double* result, std::size_t count);

// result[i] = Cos(x[i]).
void CosBlock(const double* x, double* result, std::size_t count);

}  // namespace slidepack::rounded
