// SPDX-License-Identifier: MIT
#include "parallel_blocks.h"

#include <sched.h>

namespace slidepack::tooling {

int DefaultThreadCount() {
  // A set sized for far more CPUs than any machine has, so that a large machine is not cut off
  // at the fixed cpu_set_t's 1024.
  constexpr int kLargestMachine = 1 << 16;
  cpu_set_t* set = CPU_ALLOC(kLargestMachine);
  if (set == nullptr) {
    return 1;
  }
  const std::size_t size = CPU_ALLOC_SIZE(kLargestMachine);
  int count = 1;
  if (sched_getaffinity(0, size, set) == 0) {
    count = CPU_COUNT_S(size, set);
  } else {
    count = static_cast<int>(std::thread::hardware_concurrency());
  }
  CPU_FREE(set);
  return count < 1 ? 1 : count;
}

int ThreadsFor(const WorkOptions& options, std::size_t items) {
  int threads = options.threads;
  if (threads <= 0) {
    threads = DefaultThreadCount();
  }
  // Fewer threads than blocks of the smallest size would only start threads with nothing to do.
  const std::size_t blocks = items / 4096 + 1;
  if (static_cast<std::size_t>(threads) > blocks) {
    threads = static_cast<int>(blocks);
  }
  return threads < 1 ? 1 : threads;
}

WorkerThreads::~WorkerThreads() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) {
      thread.join();
    }
  }
}

void WorkerThreads::Keep(std::exception_ptr failure) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failure_) {
    failure_ = std::move(failure);
  }
  stopped_.store(true, std::memory_order_relaxed);
}

bool WorkerThreads::WaitFor(std::chrono::milliseconds most) {
  std::unique_lock<std::mutex> lock(mutex_);
  return ended_.wait_for(lock, most, [this] { return running_ == 0; });
}

void WorkerThreads::Join() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) {
      thread.join();
    }
  }
  if (failure_) {
    std::rethrow_exception(failure_);
  }
}

}  // namespace slidepack::tooling
