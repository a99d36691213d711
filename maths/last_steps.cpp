// SPDX-License-Identifier: MIT
// The last steps of the rounded maths, in the fixed-point arithmetic of multiple_precision.h.
// Each evaluates at a few precisions in turn and stops at the first whose error bound settles
// the rounding. The bounds count the truncations of every operation (a few units of the last
// fraction bit each) and are then widened by a factor of 2^10 or more.
#include "maths/last_steps.h"

#include <cstdint>

#include "maths/multiple_precision.h"
#include "maths/step_counts.h"
#include "maths/two_over_pi.h"

#ifdef SLIDEPACK_COUNT_MATH_STEPS
#include <atomic>
#endif

namespace slidepack::rounded {

#ifdef SLIDEPACK_COUNT_MATH_STEPS
namespace {
std::atomic<long long> gStepCounts[static_cast<int>(Step::kCount)];
}  // namespace

void CountStep(Step step) {
  gStepCounts[static_cast<int>(step)].fetch_add(1, std::memory_order_relaxed);
}

long long StepCount(Step step) {
  return gStepCounts[static_cast<int>(step)].load();
}

void ResetStepCounts() {
  for (std::atomic<long long>& count : gStepCounts) {
    count.store(0);
  }
}
#endif

namespace {

using precise::Fixed;

// The precisions tried in turn, in bits of the result (with the guard bits of each function, the
// last fills kMaxLimbs).
constexpr int kLevels[] = {160, 320, 640, 1120};

// Limbs for at least `bits` fraction bits.
int SizeFor(int bits) {
  const int size = 2 + (bits + 31) / 32;
  return size < precise::kMaxLimbs ? size : precise::kMaxLimbs;
}

// |x| = m 2^e with 2^52 <= m < 2^53; x finite and non-zero.
void NormalMantissa(double x, std::uint64_t& m, int& e) {
  const std::uint64_t bits = Bits(x);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  m = bits & ((std::uint64_t{1} << 52) - 1);
  e = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  while (m < (std::uint64_t{1} << 52)) {
    m <<= 1;
    --e;
  }
}

Fixed SignedSmallMultiple(const Fixed& a, int k) {
  const Fixed product = precise::MultiplySmall(a, static_cast<std::uint32_t>(k < 0 ? -k : k));
  return k < 0 ? precise::Negate(product) : product;
}

// Bits offset .. offset + 31 of the integer in `limbs` (least significant first), 0 beyond it.
std::uint32_t BitsAt(const std::uint32_t* limbs, int count, int offset) {
  const int index = offset / 32;
  const int rest = offset % 32;
  const std::uint64_t low = index < count ? limbs[index] : 0;
  const std::uint64_t high = index + 1 < count ? limbs[index + 1] : 0;
  return static_cast<std::uint32_t>(((high << 32) | low) >> rest);
}

}  // namespace

double PowLastStep(double x, double y) {
  CountStep(Step::kPowLast);
  // x = m 2^e; log x = (e + 52) log 2 + log(m 2^-52), the mantissa taken in [0.71, 1.42) so that
  // its series converges fast and gives log x near 1 straight, without cancellation.
  std::uint64_t m = 0;
  int e = 0;
  NormalMantissa(x, m, e);
  int twos = e + 52;
  int mantissaShift = -52;
  if (m > 0x16a09e667f3bccULL) {  // sqrt(2) 2^52
    ++twos;
    mantissaShift = -53;
  }
  std::uint64_t yMantissa = 0;
  int yExponent = 0;
  NormalMantissa(y, yMantissa, yExponent);
  // |y| < 2^extra: log x needs that many bits more for y log x to keep its absolute accuracy.
  const int extra = yExponent + 53 > 0 ? yExponent + 53 : 0;
  double result = 0.0;
  for (const int level : kLevels) {
    if (level != kLevels[0]) {
      CountStep(Step::kPowLastAgain);
    }
    const int size = SizeFor(level + extra + 32);
    const Fixed ln2 = precise::Ln2(size);
    // log x within about 2^12 units (1075 times ln 2's two, and the series'); y log x within
    // |y| 2^12 units, below 2^(12 - level - 32) since the units are 2^-(level + extra + 32).
    const Fixed logX =
        precise::Add(SignedSmallMultiple(ln2, twos),
                     precise::Log(precise::FromScaled(m, mantissaShift, false, size)));
    Fixed z = precise::Shift(precise::MultiplyInteger(logX, yMantissa), yExponent);
    if (y < 0.0) {
      z = precise::Negate(z);
    }
    // z = k log 2 + r, 0 <= r < log 2.
    int k = NearestInt(precise::ToDouble(z) * 0x1.71547652b82fep+0);
    Fixed r = precise::Subtract(z, SignedSmallMultiple(ln2, k));
    while (r.negative) {
      r = precise::Add(r, ln2);
      --k;
    }
    while (precise::CompareMagnitude(r, ln2) >= 0) {
      r = precise::Subtract(r, ln2);
      ++k;
    }
    // r within 2^-(level + 20) + 2^12 units, exp(r) in [1, 2) within twice that and the series'
    // 2^10 units: below 2^-(level + 18), settled with a margin of 2^-level.
    const Fixed value = precise::Exp(r);
    if (precise::RoundsAlike(value, -level, k, result)) {
      return result;
    }
    result = precise::RoundToDouble(value, k);
  }
  return result;  // never reached by any case known
}

double AcosLastStep(double x, Dd estimate) {
  CountStep(Step::kAcosLast);
  // Newton's iteration on cos(t) = x from the estimate, t in (2^-27, pi): t + (cos t - x) / sin t.
  // cos t is off by at most 2^14 units and sin t >= 2^-26, so t is within 2^41 units once the
  // correction has fallen below 2^-(bits / 2 + 20): the error left is below the square of the
  // last correction times |cot t| / 2 <= 2^26. Settled with a margin of 2^56 units.
  double result = 0.0;
  Fixed t = precise::Zero(2);
  for (const int level : kLevels) {
    if (level != kLevels[0]) {
      CountStep(Step::kAcosLastAgain);
    }
    const int size = SizeFor(level + 96);
    const int bits = precise::FractionBits(size);
    t = level == kLevels[0] ? precise::Add(precise::FromDouble(estimate.hi, size),
                                           precise::FromDouble(estimate.lo, size))
                            : precise::Resize(t, size);
    const Fixed target = precise::FromDouble(x, size);
    const Fixed small = precise::Unit(-(bits / 2 + 20), size);
    bool converged = false;
    for (int iteration = 0; iteration < 8 && !converged; ++iteration) {
      Fixed cosine = precise::Zero(size);
      Fixed sine = precise::Zero(size);
      precise::CosSin(t, cosine, sine);
      const Fixed correction =
          precise::Multiply(precise::Subtract(cosine, target), precise::Reciprocal(sine));
      t = precise::Add(t, correction);
      converged = precise::CompareMagnitude(correction, small) < 0;
    }
    if (converged && precise::RoundsAlike(t, 56 - bits, 0, result)) {
      return result;
    }
    result = precise::RoundToDouble(t, 0);
  }
  return result;  // never reached by any case known
}

double CosLastStep(double x) {
  CountStep(Step::kCosLast);
  const double a = x < 0.0 ? -x : x;
  std::uint64_t m = 0;
  int e = 0;
  NormalMantissa(a, m, e);
  double result = 0.0;
  for (const int level : kLevels) {
    if (level != kLevels[0]) {
      CountStep(Step::kCosLastAgain);
    }
    const int size = SizeFor(level + 96);
    const int bits = precise::FractionBits(size);
    // |x| = k pi/2 + r, |r| <= pi/4, r within 4 units; the quadrant k mod 4.
    Fixed r = precise::Zero(size);
    int quadrant = 0;
    if (a <= 0x1.921fb54442d18p-1) {
      r = precise::FromDouble(a, size);  // below pi/4: truncated only when cos(x) is 1 to 2^-bits
    } else {
      // |x| 2/pi from 2/pi's bits (Payne and Hanek), leaving out the words that add only
      // multiples of 4, with enough after the binary point that those beyond add below 2^-bits.
      const int first = FirstTwoOverPiWord(e);
      const int words = (bits + 54 + e + 31) / 32 - first;
      if (first + words > 48) {
        break;  // the table's 1536 bits are used up: about 500 bits of r for the largest |x|
      }
      std::uint32_t product[50];
      const int count = words + 2;
      const int point = TimesTwoOverPi(m, e, words, product);  // |x| 2/pi = product 2^-point
      quadrant = static_cast<int>(BitsAt(product, count, point) & 3);
      Fixed f = precise::Zero(size);
      for (int i = 0; i < size - 2; ++i) {
        f.limb[i] = BitsAt(product, count, point - bits + 32 * i);
      }
      if ((BitsAt(product, count, point - 1) & 1) != 0) {
        // From 1/2 up: the next quadrant, less 1 - f.
        f = precise::Negate(precise::Subtract(precise::Unit(0, size), f));
        quadrant = (quadrant + 1) & 3;
      }
      r = precise::Multiply(f, precise::PiOver2(size));
    }
    // cos(k pi/2 + r) = cos r, -sin r, -cos r, sin r for k = 0..3.
    Fixed cosine = precise::Zero(size);
    Fixed sine = precise::Zero(size);
    precise::CosSin(r, cosine, sine);
    Fixed value = (quadrant & 1) != 0 ? sine : cosine;
    if (quadrant == 1 || quadrant == 2) {
      value = precise::Negate(value);
    }
    // Within 2^11 units (r's 4 and the series', |r| <= pi/4 + a little), settled with a margin of
    // 2^24; |cos x| > 2^-62 for every double x, so that is 2^-(level + 10) of the result.
    if (precise::RoundsAlike(value, 24 - bits, 0, result)) {
      return result;
    }
    result = precise::RoundToDouble(value, 0);
  }
  return result;  // never reached by any case known
}

}  // namespace slidepack::rounded
