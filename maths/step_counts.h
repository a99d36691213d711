// SPDX-License-Identifier: MIT
#pragma once

// How many calls of the rounded maths went beyond the fast evaluation, step by step. Counted only
// in a build that defines SLIDEPACK_COUNT_MATH_STEPS (the MPFR comparison's copy of the maths);
// in the module itself CountStep is empty and the maths keep no state.
namespace slidepack::rounded {

enum class Step {
  kPowAccurate,   // the double-double evaluation to about 2^-96
  kPowExact,      // settled by the exact computation (a double or a midpoint)
  kPowLast,       // the multiple-precision last step
  kPowLastAgain,  // the last step at more than its first precision
  kAcosAccurate,
  kAcosLast,
  kAcosLastAgain,
  kCosAccurate,
  kCosLast,
  kCosLastAgain,
  kCount
};

#ifdef SLIDEPACK_COUNT_MATH_STEPS
void CountStep(Step step);
long long StepCount(Step step);
void ResetStepCounts();
#else
inline void CountStep(Step) {}
#endif

}  // namespace slidepack::rounded
