// SPDX-License-Identifier: MIT
// Checks the error bounds written beside the power's fast logarithm and exponential
// (maths/pow_fast.h) against MPFR, on the internals themselves: for each argument the error of
// hi + lo over the bound claimed for that argument, which must stay below 1. The families aim at
// where each term of the bounds is largest: x at the table rows' edges (|t| largest), x near 1
// (log x kept relative, the |t|^3 term alone), x over the whole range (the table's and log 2's
// parts), x within 2^-20 of 1 (the t^2 term), x by the rows whose A is smallest (A + t exact),
// z where |r| is largest, z near 0, z at both ends of the range and where |N| and |r| are both
// largest; y log x up to the largest |z| (its 2^-76.1 |z| term) for x anywhere, x near 1 and y of
// all-ones significands. And the products that split one operand by its bits, against Dekker's.
// Prints the largest ratio of each family; fails if any reaches 1.
// Usage: slidepack_pow_error_bounds [--samples N]   (N per family; the default keeps it cheap)
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "maths/pow_fast.h"
#include "tests/support/split_mix64.h"

namespace {

namespace rounded = slidepack::rounded;

// A fixed seed: the same arguments on every run.
class Random : public slidepack::testing::SplitMix64 {
 public:
  Random() : SplitMix64(0x2727) {}
  double Uniform(double low, double high) { return low + (high - low) * Unit(); }
  double Sign() { return (Next() & 1) != 0 ? -1.0 : 1.0; }
};

constexpr mpfr_prec_t kPrecision = 320;

class Number {
 public:
  Number() { mpfr_init2(value_, kPrecision); }
  ~Number() { mpfr_clear(value_); }
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

struct Family {
  std::string name;
  double worst = 0.0;  // the largest error over its bound
  double worstAt = 0.0;
  long checked = 0;
  long over = 0;

  void Note(double ratio, double argument) {
    ++checked;
    if (!(ratio < 1.0)) {
      if (over < 5) {
        std::printf("  %s: %a exceeds its bound %.3g times\n", name.c_str(), argument, ratio);
      }
      ++over;
    }
    if (ratio > worst || ratio != ratio) {
      worst = ratio;
      worstAt = argument;
    }
  }
  void Print() const {
    std::printf("%-36s %8ld arguments, largest error / bound %.3f (2^%.2f) at %a%s\n", name.c_str(),
                checked, worst, std::log2(worst), worstAt, over != 0 ? "  OVER" : "");
  }
};

// The error of LogFastTable(x) over its bound: 2^-51.1 |t|^3 + 2^-75.6 t^2 + 2^-83 (where
// A != 0) + 2^-104 |log x|.
double LogRatio(double x) {
  const rounded::FastLog log = rounded::LogFastTable(x);
  Number exact;
  Number value;
  mpfr_set_d(exact.get(), x, MPFR_RNDN);
  mpfr_log(exact.get(), exact.get(), MPFR_RNDN);
  mpfr_set_d(value.get(), log.hi, MPFR_RNDN);
  mpfr_add_d(value.get(), value.get(), log.lo, MPFR_RNDN);  // exact at this precision
  const double logX = mpfr_get_d(exact.get(), MPFR_RNDN);
  mpfr_sub(value.get(), value.get(), exact.get(), MPFR_RNDN);
  const double error = std::fabs(mpfr_get_d(value.get(), MPFR_RNDN));
  const double t = std::fabs(log.t);
  const double bound = std::exp2(-51.1) * t * t * t + std::exp2(-75.6) * t * t +
                       (log.nearOne ? 0.0 : 0x1p-83) + 0x1p-104 * std::fabs(logX);
  return error / bound;
}

// The error of TimesLog(y, LogFastTable(x)) against y log x over its bound:
// |y| (2^-50.7 |t|^3 + 2^-82.6 (where A != 0)) + 2^-76.1 |y log x|.
double ProductRatio(double x, double y) {
  const rounded::FastLog log = rounded::LogFastTable(x);
  const rounded::Dd z = rounded::TimesLog(y, log);
  Number exact;
  Number value;
  mpfr_set_d(exact.get(), x, MPFR_RNDN);
  mpfr_log(exact.get(), exact.get(), MPFR_RNDN);
  mpfr_mul_d(exact.get(), exact.get(), y, MPFR_RNDN);
  mpfr_set_d(value.get(), z.hi, MPFR_RNDN);
  mpfr_add_d(value.get(), value.get(), z.lo, MPFR_RNDN);
  const double magnitude = std::fabs(mpfr_get_d(exact.get(), MPFR_RNDN));
  mpfr_sub(value.get(), value.get(), exact.get(), MPFR_RNDN);
  const double error = std::fabs(mpfr_get_d(value.get(), MPFR_RNDN));
  const double t = std::fabs(log.t);
  const double bound =
      std::fabs(y) * (std::exp2(-50.7) * t * t * t + (log.nearOne ? 0.0 : std::exp2(-82.6))) +
      std::exp2(-76.1) * magnitude;
  return error / bound;
}

// The relative error of ExpFastTable(hi + lo) = value 2^k over its bound, 2^-68.6.
double ExpRatio(double hi, double lo) {
  const rounded::Scaled fast = rounded::ExpFastTable(rounded::Dd{hi, lo});
  Number exact;
  Number value;
  mpfr_set_d(exact.get(), hi, MPFR_RNDN);
  mpfr_add_d(exact.get(), exact.get(), lo, MPFR_RNDN);
  mpfr_exp(exact.get(), exact.get(), MPFR_RNDN);
  mpfr_mul_2si(exact.get(), exact.get(), -fast.k, MPFR_RNDN);
  mpfr_set_d(value.get(), fast.value.hi, MPFR_RNDN);
  mpfr_add_d(value.get(), value.get(), fast.value.lo, MPFR_RNDN);
  mpfr_sub(value.get(), value.get(), exact.get(), MPFR_RNDN);
  mpfr_div(value.get(), value.get(), exact.get(), MPFR_RNDN);
  return std::fabs(mpfr_get_d(value.get(), MPFR_RNDN)) / std::exp2(-68.6);
}

}  // namespace

int main(int argc, char** argv) {
  long samples = 40000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
      samples = std::strtol(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: %s [--samples N]\n", argv[0]);
      return 2;
    }
  }
  Random g;
  Family rowEdges{"log, x at the rows' edges"};
  Family nearOne{"log, x within 2^-8 of 1"};
  Family logWhole{"log, x over the whole range"};
  Family expLargestR{"exp, |r| largest"};
  Family expSmall{"exp, z near 0"};
  Family expWhole{"exp, z over the whole range"};
  Family tSquared{"log, x within 2^-20 of 1 (t^2 term)"};
  Family headSmallest{"log, |A| smallest (rows by 1 and 2)"};
  Family productWhole{"y log x, |y log x| large"};
  Family productNearOne{"y log x, x near 1, |y log x| large"};
  Family productOnes{"y log x, all-ones y, |y log x| large"};
  Family expFarEnds{"exp, |N| and |r| largest"};
  constexpr double kStep = 0x1.62e42fefa39efp-9;  // log(2) / 256, near enough to aim at
  for (long n = 0; n < samples; ++n) {
    // m half a row from the nearest 1 + i/256, where |t| is largest; any binary exponent.
    const double row = std::floor(g.Uniform(0.0, 256.0));
    const double m = 1.0 + (row + 0.5 + g.Sign() * g.Unit() * 0x1p-12) / 256.0;
    const double edge = std::ldexp(m, static_cast<int>(g.Uniform(-1022.0, 1024.0)));
    rowEdges.Note(LogRatio(edge), edge);
    const double near = 1.0 + g.Sign() * std::exp2(g.Uniform(-52.0, -8.0));
    nearOne.Note(LogRatio(near), near);
    const double x = std::exp2(g.Uniform(-1074.0, 1024.0));
    if (x > 0.0 && std::isfinite(x)) {
      logWhole.Note(LogRatio(x), x);
    }

    // z as the power forms it: hi with a lo of up to 2^-42.5 (below 2^-52 |hi| near 0).
    const double z = (std::floor(g.Uniform(-745.0, 709.0) / kStep) + 0.5) * kStep +
                     g.Sign() * g.Unit() * 0x1p-20;
    expLargestR.Note(ExpRatio(z, g.Sign() * g.Unit() * 0x1p-43), z);
    const double small = g.Sign() * std::exp2(g.Uniform(-60.0, -8.0));
    expSmall.Note(ExpRatio(small, small * g.Sign() * g.Unit() * 0x1p-53), small);
    const double whole = g.Uniform(-745.1, 709.78);
    expWhole.Note(ExpRatio(whole, g.Sign() * g.Unit() * 0x1p-43), whole);

    // |t| from 2^-30 to 2^-20, where the t^2 term weighs most beside the |t|^3 and |log x| ones.
    const double tiny = 1.0 + g.Sign() * std::exp2(g.Uniform(-30.0, -20.0));
    tSquared.Note(LogRatio(tiny), tiny);
    // x near 1 + i/256 for the rows whose A is nearest |t| (e = 0 above 1, e = -1 below 2), where
    // A + t must still be exact.
    constexpr double kSmallRows[] = {1.0, 2.0, 253.0, 254.0, 255.0};
    const double smallRow = kSmallRows[g.Next() % 5];
    const double nearRow =
        (1.0 + (smallRow + g.Uniform(-0.5, 0.5)) / 256.0) * (smallRow > 100.0 ? 0.5 : 1.0);
    headSmallest.Note(LogRatio(nearRow), nearRow);

    // y log x up to the largest |z| the fast path takes, where the 2^-76.1 |z| term is largest:
    // x over the whole range, x near 1, and y of all-ones significands (yl largest).
    const double wideX = std::exp2(g.Uniform(-1074.0, 1024.0));
    if (wideX > 0.0 && std::isfinite(wideX) && wideX != 1.0) {
      const double wideY = g.Uniform(-745.0, 709.0) / std::log(wideX);
      productWhole.Note(ProductRatio(wideX, wideY), wideX);
      const double ones =
          std::copysign(std::ldexp(2.0 - 0x1p-52 * static_cast<double>(1 + (g.Next() & 7)),
                                   std::ilogb(wideY) - 1),
                        wideY);
      productOnes.Note(ProductRatio(wideX, ones), wideX);
    }
    const double nearX = 1.0 + g.Sign() * std::exp2(g.Uniform(-40.0, -9.0));
    const double nearY = g.Sign() * g.Uniform(100.0, 709.0) / std::fabs(std::log(nearX));
    productNearOne.Note(ProductRatio(nearX, nearY), nearX);
  }
  // |N| largest, where N times the rest of log(2)/256 leaves r's low part largest, at |r|'s
  // largest too: where taking the series at h + l rounded shows most. Its own draws, so that the
  // families above keep their arguments.
  Random farDraws;
  for (long n = 0; n < samples; ++n) {
    const double far =
        farDraws.Sign() < 0.0 ? farDraws.Uniform(-745.0, -650.0) : farDraws.Uniform(650.0, 709.0);
    const double z =
        (std::floor(far / kStep) + 0.5) * kStep + farDraws.Sign() * farDraws.Unit() * 0x1p-24;
    expFarEnds.Note(ExpRatio(z, farDraws.Sign() * 0x1p-43), z);
  }
  // The fast path's products with one operand split by its bits: exactly Dekker's, whatever the
  // significands (random bits, and the all-ones ones that fill every partial sum).
  long productsDiffer = 0;
  for (long n = 0; n < 8 * samples; ++n) {
    const auto any = [&g](int exponent) {
      const std::uint64_t fraction =
          (g.Next() & 3) == 0 ? (std::uint64_t{1} << 52) - 1 - (g.Next() & 7) : g.Next() >> 12;
      return g.Sign() * std::ldexp(1.0 + static_cast<double>(fraction) * 0x1p-52, exponent);
    };
    const double a = any(static_cast<int>(g.Uniform(-80.0, 80.0)));
    const double b = any(static_cast<int>(g.Uniform(-80.0, 80.0)));
    const rounded::Dd mixed = rounded::TwoProdLastSplit(a, b, rounded::Split(b));
    const rounded::Dd dekker = rounded::TwoProd(a, b);
    if (mixed.hi != dekker.hi || mixed.lo != dekker.lo) {
      if (productsDiffer < 5) {
        std::printf("  products: %a * %a gives lo %a, Dekker's %a\n", a, b, mixed.lo, dekker.lo);
      }
      ++productsDiffer;
    }
  }
  std::printf("%-36s %8ld products, %ld unlike Dekker's\n", "one operand split by its bits",
              8 * samples, productsDiffer);
  bool failed = productsDiffer != 0;
  for (const Family* f : {&rowEdges, &nearOne, &logWhole, &expLargestR, &expSmall, &expWhole,
                          &tSquared, &headSmallest, &productWhole, &productNearOne, &productOnes}) {
    f->Print();
    failed = failed || f->over != 0;
  }
  expFarEnds.Print();
  failed = failed || expFarEnds.over != 0;
  mpfr_free_cache();
  return failed ? 1 : 0;
}
