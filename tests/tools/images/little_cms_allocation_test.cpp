// SPDX-License-Identifier: MIT
// Little CMS out of memory at every allocation in turn, inside CIEDE2000 and the ICC device link:
// each call either completes or throws, never crashes (2.14's own mutexes crashed on a failed
// allocation). This program replaces malloc, calloc and realloc with ones that fail from the
// n-th call on while armed, so it is built without sanitizers, which replace them too.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "tools/images/delta_e.h"
#include "tools/luts/icc_device_link.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
}

namespace {

bool armed = false;
long allowed = 0;  // allocations that still succeed while armed
long made = 0;

bool Allow() {
  if (!armed) {
    return true;
  }
  ++made;
  return made <= allowed;
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) noexcept {
  return Allow() ? __libc_malloc(size) : nullptr;
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  return Allow() ? __libc_calloc(count, size) : nullptr;
}
void* realloc(void* pointer, std::size_t size) noexcept {
  return Allow() ? __libc_realloc(pointer, size) : nullptr;
}
}

namespace slidepack::tooling {
namespace {

// Runs call with the heap exhausted after 0, 1, 2, ... allocations until it completes without
// meeting the limit; returns how many limits it was run under.
template <class Call>
long EveryAllocationFailing(Call call) {
  for (long n = 0;; ++n) {
    bool completed = false;
    made = 0;
    allowed = n;
    armed = true;
    try {
      call();
      completed = true;
    } catch (const std::bad_alloc&) {
    } catch (const std::runtime_error&) {  // the tool's "Little CMS could not ..." errors
    }
    armed = false;
    if (completed && made <= n) {
      return n;
    }
  }
}

TEST(LittleCmsOutOfMemory, DeltaE2000FailsCleanlyAtEveryAllocation) {
  const std::vector<std::uint8_t> a{0, 0, 0, 10, 200, 30}, b{255, 255, 255, 12, 190, 40};
  const long limits =
      EveryAllocationFailing([&] { MeasureDeltaE2000(a.data(), 3, b.data(), 3, 2); });
  EXPECT_GT(limits, 10);  // Little CMS was reached
}

TEST(LittleCmsOutOfMemory, DeviceLinkFailsCleanlyAtEveryAllocation) {
  std::vector<std::uint8_t> packet(19652, 0);
  for (std::size_t i = 0; i < packet.size(); i += 4) {
    packet[i + 1] = packet[i + 2] = packet[i + 3] = static_cast<std::uint8_t>(i / 4 % 256);
  }
  for (const IccVersion version : {IccVersion::kV2, IccVersion::kV4}) {
    const long limits = EveryAllocationFailing(
        [&] { DeviceLinkFromGridPacket(packet.data(), packet.size(), "test", version); });
    EXPECT_GT(limits, 10);
  }
}

}  // namespace
}  // namespace slidepack::tooling
