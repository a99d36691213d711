// SPDX-License-Identifier: MIT
#include "delta_e.h"

#include <lcms2.h>

#include <algorithm>
#include <new>
#include <vector>

#include "tools/files/tool_error.h"
#include "tools/images/little_cms.h"

namespace slidepack::tooling {
namespace {

// Scores two runs of 8-bit RGB pixels against each other and reduces the differences to a mean, a
// 95th percentile and a maximum. Pairs that differ are packed into two byte buffers, which flush
// converts to Lab, scores and empties a batch at a time. Equal pairs are never stored; they count
// again through count, as the divisor of the mean and as leading zeros in the percentile's rank.
constexpr std::size_t kBatch = 4096;

// Owns the three Little CMS handles. A profile that could not be made leaves transform null, so
// the caller has one pointer to test, and the destructor releases whichever handles exist.
struct Transform {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM transform = nullptr;
  Transform() {
    if (srgb != nullptr && lab != nullptr) {
      transform = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL,
                                     INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    }
  }
  ~Transform() {
    if (transform != nullptr) {
      cmsDeleteTransform(transform);
    }
    if (lab != nullptr) {
      cmsCloseProfile(lab);
    }
    if (srgb != nullptr) {
      cmsCloseProfile(srgb);
    }
  }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
};

}  // namespace

DeltaE2000 MeasureDeltaE2000(const std::uint8_t* a, std::size_t strideA, const std::uint8_t* b,
                             std::size_t strideB, std::size_t count) {
  DeltaE2000 result;
  if (count == 0) {
    return result;
  }
  UseCheckedMutexes();
  // Compared with the count after set-up, so that only a new failed allocation becomes bad_alloc;
  // a null transform without one is reported as a ToolError.
  const unsigned failedBefore = LittleCmsFailedAllocations();
  const Transform lcms;
  if (LittleCmsFailedAllocations() != failedBefore) {
    throw std::bad_alloc();
  }
  if (lcms.transform == nullptr) {
    throw RunError("Little CMS could not make the sRGB to CIELAB transform");
  }
  // Equal colours differ by 0: only the others go through Little CMS, in batches.
  std::vector<double> differences;
  std::vector<std::uint8_t> left, right;
  std::vector<cmsCIELab> leftLab(kBatch), rightLab(kBatch);
  double sum = 0.0;
  const auto flush = [&] {
    const std::size_t n = left.size() / 3;
    cmsDoTransform(lcms.transform, left.data(), leftLab.data(), static_cast<cmsUInt32Number>(n));
    cmsDoTransform(lcms.transform, right.data(), rightLab.data(), static_cast<cmsUInt32Number>(n));
    for (std::size_t i = 0; i < n; ++i) {
      const double d = cmsCIE2000DeltaE(&leftLab[i], &rightLab[i], 1.0, 1.0, 1.0);
      sum += d;
      result.largest = std::max(result.largest, d);
      differences.push_back(d);
    }
    left.clear();
    right.clear();
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = a + i * strideA;
    const std::uint8_t* q = b + i * strideB;
    if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) {
      continue;
    }
    left.insert(left.end(), p, p + 3);
    right.insert(right.end(), q, q + 3);
    // Sizes are in bytes, three to a pixel: 12288 bytes are 4096 pixels, all that leftLab and
    // rightLab can hold.
    if (left.size() == 3 * kBatch) {
      flush();
    }
  }
  flush();
  result.mean = sum / static_cast<double>(count);
  // Nearest rank: the ceil(0.95 n)-th smallest, the equal pairs (0) coming first.
  const std::size_t rank = (95 * count + 99) / 100;
  const std::size_t zeros = count - differences.size();
  // With 100 pairs of which 10 differ, rank is 95 and zeros 90, so the element at index 4 is
  // taken, the fifth smallest difference. With only 5 differing, rank equals zeros and the
  // percentile stays 0.
  if (rank > zeros) {
    const auto at = differences.begin() + static_cast<std::ptrdiff_t>(rank - zeros - 1);
    std::nth_element(differences.begin(), at, differences.end());
    result.percentile95 = *at;
  }
  return result;
}

}  // namespace slidepack::tooling
