// SPDX-License-Identifier: MIT
#include "tests/support/failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Routes the global operator new and delete forms defined here through one malloc-based pair,
// Allocate and Release, which keep shared atomic counters. A FailingAllocations object arms a
// budget that Allocate spends, and its destructor disarms it. An AllocationCounter takes a
// snapshot of the totals and later reports the differences. The counters are process-wide, so
// allocations from other threads count too.
std::atomic<long> totalAllocations{0};
std::atomic<long> liveBlocks{0};
std::atomic<bool> armed{false};
std::atomic<int> remaining{0};
std::atomic<int> attemptsWhileArmed{0};

void* Allocate(std::size_t size) {
  totalAllocations.fetch_add(1);
  if (armed.load()) {
    attemptsWhileArmed.fetch_add(1);
    // fetch_sub gives the value before the decrement: with 2 allowed, calls see 2 and 1 and pass,
    // then 0, -1 and so on fail.
    if (remaining.fetch_sub(1) <= 0) {
      throw std::bad_alloc();
    }
  }
  // malloc(0) may return null, which would look like exhausted memory, so a zero size asks for one
  // byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    liveBlocks.fetch_add(1);
    return p;
  }
  throw std::bad_alloc();
}

void Release(void* p) {
  if (p != nullptr) {
    liveBlocks.fetch_sub(1);
    std::free(p);
  }
}

}  // namespace

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Release(p);
}

namespace slidepack::testing {

FailingAllocations::FailingAllocations(int allowed) {
  attemptsWhileArmed.store(0);
  remaining.store(allowed);
  // Arms last, so that no allocation is judged by an earlier budget.
  armed.store(true);
}

FailingAllocations::~FailingAllocations() {
  armed.store(false);
}

int FailingAllocations::attempts() const {
  return attemptsWhileArmed.load();
}

AllocationCounter::AllocationCounter()
    : start_(totalAllocations.load()), startLive_(liveBlocks.load()) {}

int AllocationCounter::count() const {
  return static_cast<int>(totalAllocations.load() - start_);
}

// Goes negative when blocks older than the counter are released.
int AllocationCounter::live() const {
  return static_cast<int>(liveBlocks.load() - startLive_);
}

}  // namespace slidepack::testing
