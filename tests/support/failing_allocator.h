// SPDX-License-Identifier: MIT
#pragma once

namespace slidepack::testing {

// Replaces the global allocator of the test program: while a FailingAllocations is alive, the
// allocation after `allowed` successful ones fails (operator new throws std::bad_alloc, and so the
// nothrow form gives null), as do all later ones. Counts allocations either way.
class FailingAllocations {
 public:
  explicit FailingAllocations(int allowed);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  int attempts() const;
};

// Allocations made since the counter was made, for proving a path allocates nothing, and blocks
// allocated since then and not yet released, for proving it leaks nothing (without depending on
// LeakSanitizer, whose stack scan may still find a stale pointer to a lost block).
class AllocationCounter {
 public:
  AllocationCounter();
  int count() const;
  int live() const;

 private:
  long start_;
  long startLive_;
};

}  // namespace slidepack::testing
