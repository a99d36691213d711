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

// Allocations made since the counter was last reset; for proving a path allocates nothing.
class AllocationCounter {
 public:
  AllocationCounter();
  int count() const;

 private:
  long start_;
};

}  // namespace slidepack::testing
