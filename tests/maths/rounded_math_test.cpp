// SPDX-License-Identifier: MIT
#include "maths/rounded_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "maths/block_math.h"
#include "maths/last_steps.h"
#include "maths/multiple_precision.h"

namespace slidepack::rounded {
namespace {

constexpr double kCubeRoot = 0.3333333333333333;

std::int64_t Bits(double x) {
  std::int64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// Arguments from the stages' own domains whose correctly rounded result a C library may miss
// by one unit in the last place (glibc 2.36 does, for each of these); the expected values are
// the exact results rounded to nearest.
struct RoundingCase {
  const char* what;
  double (*function)(double);
  double argument;
  double expected;
};

const RoundingCase kRoundingCases[] = {
    {"X/Xn of (0, 7, 192)", [](double x) { return Pow(x, kCubeRoot); }, 0x1.35b855597fa5ep-3,
     0x1.10c84e55c0f54p-1},
    {"Y of (0, 1, 160)", [](double x) { return Pow(x, kCubeRoot); }, 0x1.8530d025c0fe1p-5,
     0x1.72df3f652c954p-2},
    {"Z/Zn of (0, 2, 238)", [](double x) { return Pow(x, kCubeRoot); }, 0x1.9d446113220edp-1,
     0x1.dcb681c700be2p-1},
    {"fX' of (0, 3, 238) cubed", [](double x) { return Pow(x, 3.0); }, 0x1.20cc35baac849p-1,
     0x1.6f898249df666p-3},
    {"hue of (0, 8, 51)", Acos, -0x1.3ded1599d69eep-1, 0x1.1ed0e2d107ffbp+1},
    {"cosine near 2.3", Cos, -0x1.9a15c837b0aa4p-1, 0x1.645d9e38855a7p-1},
    {"cosine near 1.86", Cos, 0x1.dcd5685255d7bp+0, -0x1.269d7c2f3321dp-2},
};

TEST(RoundedMath, GivesTheNearestDoubleWhereLibrariesMissIt) {
  for (const RoundingCase& c : kRoundingCases) {
    EXPECT_EQ(Bits(c.function(c.argument)), Bits(c.expected)) << c.what;
  }
}

// Outside the stages' arguments: the cases where the earlier functions missed the nearest double
// or C's special value (each is MPFR's result).
struct ContractCase {
  const char* what;
  double x;
  double y;  // for Pow; unused for Cos
  bool cosine;
  double expected;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

const ContractCase kContractCases[] = {
    {"exact tie, x^3", 0x1.96e78p-1, 3.0, false, 0x1.010092b34bf38p-1},
    {"exact tie, x^2", 0x1.6c03744p-1, 2.0, false, 0x1.02cce950f725p-1},
    {"just above 2^-1022", 0.5, 1021.5, false, 0x1.6a09e667f3bcdp-1022},
    {"subnormal", 0x1.5676226f0e5c9p-2, 0x1.436815aeba61bp+9, false, 0x0.ef97f447743a7p-1022},
    {"x near 1, large y", 0x1.0000000000001p+0, 0x1p+53, false, 0x1.d8e64b8d4ddacp+2},
    {"square root below 1", 0x1.fffffffffffffp-1, 0.5, false, 0x1.fffffffffffffp-1},
    {"overflow, not NaN", 2.0, 0x1.fffffffffffffp+1023, false, kInf},
    {"-inf to a positive non-integer", -kInf, 0.5, false, kInf},
    {"-inf to a negative non-integer", -kInf, -0.5, false, 0.0},
    // Within 2^-108 or so of a midpoint, nearer than the accurate step's error: the last step.
    {"x^y next to a midpoint, y below 1", 0x1.fffffffffff43p-1, 0x1.fea53fa94fea5p-1, false,
     0x1.fffffffffff43p-1},
    {"x^y next to a midpoint, y above 1", 0x1.fffffffffffafp-1, 0x1.01948b0fcd6eap+0, false,
     0x1.fffffffffffafp-1},
    {"(1 - 2^-53)^1.5 next to a midpoint", 0x1.fffffffffffffp-1, 1.5, false, 0x1.fffffffffffffp-1},
    {"(1 - 2^-52)^(1/4) just below 1 - 2^-54", 0x1.ffffffffffffep-1, 0.25, false,
     0x1.fffffffffffffp-1},
    {"cosine near 1", 0x1.37b1311fb4936p-22, 0.0, true, 0x1.ffffffffffe85p-1},
    {"cosine next to the midpoint below 1", 0x1.6a09e667f3bcdp-27, 0.0, true, 0x1.fffffffffffffp-1},
    {"cosine above 2^20", -0x1.9fcf1eda58d5ep+711, 0.0, true, -0x1.df339d1e5cb05p-3},
    // The fast reduction from 8 to 2^20, at its ends and next to multiples of pi/2.
    {"cosine of 8", 8.0, 0.0, true, -0x1.29fbebf632f94p-3},
    {"cosine of 1e5", 1e5, 0.0, true, -0x1.ffac3841b3da7p-1},
    {"cosine of a negative argument", -0x1.e240c9fbe76c9p+16, 0.0, true, 0x1.a74d27c41b22ap-5},
    {"cosine just below 2^20", 0x1.fffffffffffffp+19, 0.0, true, 0x1.e33ada9352c61p-1},
    {"cosine next to 1001 pi/2", 0x1.89177ef1fa515p+10, 0.0, true, -0x1.3f552891590a4p-48},
    {"cosine next to 667543 pi/2", 0x1.ffffc2f4c1f6ep+19, 0.0, true, -0x1.a07b4015a3b16p-37},
};

TEST(RoundedMath, GivesTheNearestDoubleOnTheWholeContract) {
  for (const ContractCase& c : kContractCases) {
    const double result = c.cosine ? Cos(c.x) : Pow(c.x, c.y);
    EXPECT_EQ(Bits(result), Bits(c.expected)) << c.what;
  }
}

// Exact midpoints beyond a bound on the bits of m^n taken from m's length alone: powers of three,
// an odd power's half exponent, a subnormal tie, a fourth root. Each is the tie rounded to even.
const ContractCase kMidpointCases[] = {
    {"3^34, 54 bits", 3.0, 34.0, false, 0x1.d9fe779881944p+53},
    {"(-3)^34", -3.0, 34.0, false, 0x1.d9fe779881944p+53},
    {"25^11.5 = 5^23", 25.0, 11.5, false, 0x1.52d02c7e14af6p+53},
    {"99^8", 99.0, 8.0, false, 0x1.0642834a6155p+53},
    {"a tie among the subnormals", 0x1.26cp-205, 5.0, false, 0x0.40bf3730f9076p-1022},
    {"x^(5/4), x a fourth power", 0x1.fea077cf184p-310, 1.25, false, 0x1.ad1898ade740cp-387},
};

TEST(RoundedMath, RoundsExactMidpointsToEven) {
  for (const ContractCase& c : kMidpointCases) {
    EXPECT_EQ(Bits(Pow(c.x, c.y)), Bits(c.expected)) << c.what;
  }
}

// Every m^n with m odd, n >= 4 and exactly 54 bits (1,089 of them) is halfway between two doubles:
// the one with the even last bit, for x = m and -m and scaled by a power of two into the normal
// range's top and bottom, and whole blocks of them through the block form.
TEST(RoundedMath, RoundsEveryFiftyFourBitOddPowerToEven) {
  int ties = 0;
  for (int n = 4; n < 40; ++n) {
    std::vector<double> bases;
    std::vector<double> expected;
    for (std::uint64_t m = 3;; m += 2) {
      std::uint64_t power = 1;
      bool fits = true;
      for (int i = 0; i < n && fits; ++i) {
        fits = power <= ((std::uint64_t{1} << 54) - 1) / m;
        power *= m;
      }
      if (!fits) {
        break;
      }
      if (power < (std::uint64_t{1} << 53)) {
        continue;
      }
      ++ties;
      // power = 2 q + 1: the neighbours are 2 q and 2 q + 2, the even one has q + (q odd) even.
      const std::uint64_t half = power >> 1;
      const double nearest = static_cast<double>(half + (half & 1)) * 2.0;
      const double m2 = static_cast<double>(m);
      EXPECT_EQ(Bits(Pow(m2, n)), Bits(nearest)) << m << "^" << n;
      EXPECT_EQ(Bits(Pow(-m2, n)), Bits(n % 2 == 0 ? nearest : -nearest)) << "-" << m << "^" << n;
      // (m 2^s)^n = m^n 2^(s n): the same tie, near 1, at the bottom and at the top of the normal
      // range.
      for (const int shift : {-(53 + n - 1) / n, -1075 / n, 969 / n}) {
        EXPECT_EQ(Bits(Pow(std::ldexp(m2, shift), n)), Bits(std::ldexp(nearest, shift * n)))
            << m << " 2^" << shift << " to the " << n;
      }
      bases.push_back(m2);
      expected.push_back(nearest);
    }
    std::vector<double> block(bases.size());
    PowBlock(bases.data(), n, block.data(), bases.size());
    for (std::size_t i = 0; i < bases.size(); ++i) {
      EXPECT_EQ(Bits(block[i]), Bits(expected[i])) << "block, " << bases[i] << "^" << n;
    }
  }
  EXPECT_EQ(ties, 1089);
}

TEST(RoundedMath, ExactCases) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Pow(0.5, 3.0), 0.125);
  EXPECT_EQ(Pow(-2.0, 3.0), -8.0);
  EXPECT_EQ(Pow(0.0, kCubeRoot), 0.0);
  EXPECT_EQ(Pow(1.0, kCubeRoot), 1.0);
  EXPECT_EQ(Pow(7.0, 0.0), 1.0);
  EXPECT_EQ(Pow(0.0, -1.0), inf);
  EXPECT_TRUE(std::isnan(Pow(-2.0, kCubeRoot)));
  EXPECT_EQ(Acos(1.0), 0.0);
  EXPECT_EQ(Acos(-1.0), 0x1.921fb54442d18p+1);  // pi
  EXPECT_EQ(Acos(0.0), 0x1.921fb54442d18p+0);   // pi/2
  EXPECT_EQ(Acos(0.5), 0x1.0c152382d7366p+0);   // pi/3
  EXPECT_TRUE(std::isnan(Acos(1.0 + 0x1p-52)));
  EXPECT_EQ(Cos(0.0), 1.0);
  EXPECT_EQ(Cos(0x1.921fb54442d18p+0), 0x1.1a62633145c07p-54);  // the double nearest pi/2
  EXPECT_EQ(Cos(-0x1.921fb54442d18p+1), -1.0);
  EXPECT_TRUE(std::isnan(Cos(inf)));
  EXPECT_TRUE(std::isnan(Cos(std::numeric_limits<double>::quiet_NaN())));
}

// The last steps on their own, since the functions reach them so rarely: each gives the nearest
// double, from any starting point the functions hand them.
TEST(RoundedMath, LastStepsGiveTheNearestDouble) {
  EXPECT_EQ(Bits(PowLastStep(0x1.fffffffffff43p-1, 0x1.fea53fa94fea5p-1)),
            Bits(0x1.fffffffffff43p-1));
  EXPECT_EQ(Bits(PowLastStep(0.5, 1021.5)), Bits(0x1.6a09e667f3bcdp-1022));  // just above 2^-1022
  EXPECT_EQ(Bits(PowLastStep(0x1.5676226f0e5c9p-2, 0x1.436815aeba61bp+9)),
            Bits(0x0.ef97f447743a7p-1022));  // subnormal
  EXPECT_EQ(Bits(PowLastStep(0x1.0000000000001p+0, 0x1p+53)), Bits(0x1.d8e64b8d4ddacp+2));
  // The arc cosine's from an estimate 2^-92 off, either way.
  const Dd third{0x1.0c152382d7366p+0, 0x1p-92};
  EXPECT_EQ(Bits(AcosLastStep(0.5, third)), Bits(0x1.0c152382d7366p+0));
  EXPECT_EQ(Bits(AcosLastStep(0x1.fffffffffffffp-1, Dd{0x1p-26, -0x1p-118})), Bits(0x1p-26));
  EXPECT_EQ(Bits(AcosLastStep(-0x1.fffffffffffffp-1, Dd{0x1.921fb52442d18p+1, 0x1p-91})),
            Bits(0x1.921fb52442d18p+1));
  EXPECT_EQ(Bits(AcosLastStep(-0.75, Dd{0x1.359d26f93b6c3p+1, -0x1p-91})),
            Bits(0x1.359d26f93b6c3p+1));
  // The cosine's, small, moderate and large, near a multiple of pi/2 included.
  EXPECT_EQ(Bits(CosLastStep(0x1.6a09e667f3bcdp-27)), Bits(0x1.fffffffffffffp-1));
  EXPECT_EQ(Bits(CosLastStep(2.5)), Bits(-0x1.9a2f7ef858b7dp-1));
  EXPECT_EQ(Bits(CosLastStep(1e22)), Bits(0x1.0be2cef01c8f4p-1));
  EXPECT_EQ(Bits(CosLastStep(0x1.6ac5b262ca1ffp+849)), Bits(-0x1.14ae72e6ba22fp-61));
  EXPECT_EQ(Bits(CosLastStep(-0x1.9fcf1eda58d5ep+711)), Bits(-0x1.df339d1e5cb05p-3));
  // An exact midpoint, which the power settles before its last step, never settles there: every
  // precision runs, and the result is one of the two doubles beside it.
  EXPECT_LE(std::llabs(Bits(PowLastStep(0x1.96e78p-1, 3.0)) - Bits(0x1.010092b34bf38p-1)), 1);
}

// The multiple-precision constants agree with the double-double ones to their last bit, and the
// functions give the nearest double, at the smallest, a middle and the largest size.
TEST(RoundedMath, MultiplePrecisionFunctionsAtEverySize) {
  for (const int size : {6, 20, precise::kMaxLimbs}) {
    const auto of = [size](double v) { return precise::FromDouble(v, size); };
    EXPECT_EQ(precise::RoundToDouble(precise::Exp(of(0.5)), 0), 0x1.a61298e1e069cp+0) << size;
    EXPECT_EQ(precise::RoundToDouble(precise::Log(of(1.5)), 0), 0x1.9f323ecbf984cp-2) << size;
    EXPECT_EQ(precise::RoundToDouble(precise::Log(of(0.75)), 0), -0x1.269621134db92p-2) << size;
    EXPECT_EQ(precise::RoundToDouble(precise::Reciprocal(of(3.0)), 0), 0x1.5555555555555p-2)
        << size;
    precise::Fixed cosine = precise::Zero(size);
    precise::Fixed sine = precise::Zero(size);
    precise::CosSin(of(-3.0), cosine, sine);
    EXPECT_EQ(precise::RoundToDouble(cosine, 0), -0x1.fae04be85e5d2p-1) << size;
    EXPECT_EQ(precise::RoundToDouble(sine, 0), -0x1.210386db6d55bp-3) << size;
    const precise::Fixed ln2 = precise::Ln2(size);
    EXPECT_EQ(precise::RoundToDouble(ln2, 0), 0x1.62e42fefa39efp-1) << size;
    EXPECT_EQ(precise::RoundToDouble(
                  precise::Subtract(ln2, precise::FromDouble(0x1.62e42fefa39efp-1, size)), 0),
              0x1.abc9e3b39803fp-56)
        << size;
    const precise::Fixed piOver2 = precise::PiOver2(size);
    EXPECT_EQ(precise::RoundToDouble(piOver2, 0), 0x1.921fb54442d18p+0) << size;
    EXPECT_EQ(precise::RoundToDouble(
                  precise::Subtract(piOver2, precise::FromDouble(0x1.921fb54442d18p+0, size)), 0),
              0x1.1a62633145c07p-54)
        << size;
  }
}

// On any platform the C library is within one unit in the last place of the exact result,
// so a correctly rounded result can differ from it by at most one.
TEST(RoundedMath, StaysWithinOneUnitOfTheCLibrary) {
  for (int i = 1; i <= 20000; ++i) {
    const double x = i / 16384.0;  // 0..1.22, the range of the cube roots' arguments
    const double acosArgument = i / 10000.0 - 1.0;
    const double cosArgument = i / 8000.0 - 0.4;  // -0.4..2.1, the cosines of the hue
    EXPECT_LE(std::llabs(Bits(Pow(x, kCubeRoot)) - Bits(std::pow(x, kCubeRoot))), 1) << x;
    EXPECT_LE(std::llabs(Bits(Pow(x, 3.0)) - Bits(std::pow(x, 3.0))), 1) << x;
    EXPECT_LE(std::llabs(Bits(Acos(acosArgument)) - Bits(std::acos(acosArgument))), 1)
        << acosArgument;
    EXPECT_LE(std::llabs(Bits(Cos(cosArgument)) - Bits(std::cos(cosArgument))), 1) << cosArgument;
  }
}

}  // namespace
}  // namespace slidepack::rounded
