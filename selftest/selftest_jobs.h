/* SPDX-License-Identifier: MIT */
/*
 * The jobs slidepack-selftest plays against a DLL, and the Linux build plays to make their
 * expected results: each stage alone in both packet forms, the range-limited adjuster, sliders
 * beyond -50..+50, record fields AllocatePackager corrects, and the golden jobs of
 * tests/sliders/golden. Appending a job is safe; the expected results follow at the next build.
 * Compiles as C99.
 */
#ifndef SLIDEPACK_SELFTEST_JOBS_H
#define SLIDEPACK_SELFTEST_JOBS_H

#include <stdint.h>

typedef struct SelftestJob {
  const char* name;
  int32_t deviceType; /* 7, 10..15: the 19652-byte grid form; any other: the 4964-byte form */
  int32_t rangeMode;  /* 1: the range-limited adjuster */
  int32_t auxIndex;
  /* In the record's order: white point, tone, saturation, black, cyan, magenta, yellow. */
  int8_t sliders[7];
} SelftestJob;

static const SelftestJob kSelftestJobs[] = {
    {"no slider set", 0, 0, 0, {0, 0, 0, 0, 0, 0, 0}},
    {"no slider set, grid", 7, 0, 0, {0, 0, 0, 0, 0, 0, 0}},
    {"no slider set, range-limited", 1, 1, 0, {0, 0, 0, 0, 0, 0, 0}},
    {"tone", 0, 0, 0, {0, 20, 0, 0, 0, 0, 0}},
    {"tone, grid", 10, 0, 0, {0, -35, 0, 0, 0, 0, 0}},
    {"cyan", 1, 0, 0, {0, 0, 0, 0, -10, 0, 0}},
    {"cyan, grid", 11, 0, 0, {0, 0, 0, 0, 40, 0, 0}},
    {"magenta", 2, 0, 0, {0, 0, 0, 0, 0, 25, 0}},
    {"magenta, grid", 12, 0, 0, {0, 0, 0, 0, 0, -45, 0}},
    {"yellow", 3, 0, 0, {0, 0, 0, 0, 0, 0, -35}},
    {"yellow, grid", 13, 0, 0, {0, 0, 0, 0, 0, 0, 30}},
    {"black", 4, 0, 0, {0, 0, 0, 15, 0, 0, 0}},
    {"black, grid", 14, 0, 0, {0, 0, 0, -20, 0, 0, 0}},
    {"white point", 4, 0, 0, {-15, 0, 0, 0, 0, 0, 0}},
    {"white point, grid", 15, 0, 0, {25, 0, 0, 0, 0, 0, 0}},
    {"white point +50", 6, 0, 0, {50, 0, 0, 0, 0, 0, 0}},
    {"white point -50, grid", 7, 0, 0, {-50, 0, 0, 0, 0, 0, 0}},
    {"saturation", 1, 0, 0, {0, 0, -40, 0, 0, 0, 0}},
    {"saturation, grid", 7, 0, 0, {0, 0, -25, 0, 0, 0, 0}},
    {"range-limited, tone and CMYK", 8, 1, 0, {0, 17, 0, -9, 22, -14, 6}},
    {"range-limited, white point, grid", 10, 1, 0, {-20, 0, 0, 0, 0, 0, 0}},
    {"range-limited, saturation", 9, 1, 0, {0, 0, 35, 0, 0, 0, 0}},
    {"sliders beyond -50..+50", 16, 0, 0, {63, 51, -51, 100, -128, 127, -63}},
    {"sliders beyond -50..+50, grid", 12, 0, 0, {-62, -100, 62, -51, 51, -63, 63}},
    {"sliders beyond -50..+50, range-limited", -1, 1, 0, {-63, 62, 127, 0, -51, 51, -100}},
    {"range mode 5, reset to 0", 5, 5, 0, {12, -8, 20, 4, -6, 9, -3}},
    {"range mode 2, grid", 11, 2, 40, {-12, 8, -20, -4, 6, -9, 3}},
    {"golden: tone and CMYK", 3, 0, 0, {0, 20, 0, 15, -10, 25, -35}},
    {"golden: white point", 0, 0, 0, {-30, 0, 0, 0, 0, 0, 0}},
    {"golden: saturation", 0, 0, 0, {0, 0, 40, 0, 0, 0, 0}},
    {"golden: all sliders", 5, 0, 0, {-45, 33, 50, -20, 12, -50, 9}},
    {"golden: all sliders, range-limited, grid", 12, 1, 0, {18, -12, -25, 30, 7, -3, 44}},
};

#define SLIDEPACK_SELFTEST_JOB_COUNT (sizeof kSelftestJobs / sizeof kSelftestJobs[0])

#endif /* SLIDEPACK_SELFTEST_JOBS_H */
