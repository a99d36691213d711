// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/preview/progress_bar.h"

namespace slidepack::tooling {

// How a job over many pixels runs: on how many threads (0: DefaultThreadCount()) and, when label
// is set, with a progress bar of that name (drawn only on a terminal, see ProgressBar).
struct WorkOptions {
  int threads = 0;
  const char* progressLabel = nullptr;
};

// The CPUs this process may run on (its affinity mask, as taskset or a container's cpuset leaves
// it), not the machine's count; at least 1.
int DefaultThreadCount();

// The most threads a command takes (--threads).
inline constexpr int kMostThreads = 1024;

int ThreadsFor(const WorkOptions& options, std::size_t items);

// Runs work over the items [0, count) on all threads, in blocks handed out as threads come free.
// makeWorker() is called once on each thread and returns that thread's own callable, taking
// (begin, end); workers share nothing unless they choose to. An exception from any worker stops
// the others at their next block and is rethrown here.
template <class MakeWorker>
void ForEachBlock(std::size_t count, const WorkOptions& options, MakeWorker makeWorker) {
  const int threads = ThreadsFor(options, count);
  // Blocks small enough to balance the load and move the bar, large enough to cost nothing.
  const std::size_t block =
      std::max<std::size_t>(4096, count / (static_cast<std::size_t>(threads) * 64));
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> failed{false};
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable finished;
  int running = 0;  // bodies started and not yet finished

  auto body = [&] {
    try {
      auto worker = makeWorker();
      while (!failed.load(std::memory_order_relaxed)) {
        const std::size_t begin = next.fetch_add(block, std::memory_order_relaxed);
        if (begin >= count) {
          break;
        }
        const std::size_t end = std::min(count, begin + block);
        worker(begin, end);
        done.fetch_add(end - begin, std::memory_order_relaxed);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!failure) {
        failure = std::current_exception();
      }
      failed = true;
    }
    std::lock_guard<std::mutex> lock(mutex);
    --running;
    finished.notify_all();
  };

  // With a bar, this thread only draws it and every worker is a thread of its own; without, this
  // thread is one of the workers.
  const bool drawing = options.progressLabel != nullptr;
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int t = drawing ? 0 : 1; t < threads; ++t) {
    std::lock_guard<std::mutex> lock(mutex);
    try {
      pool.emplace_back(body);
      ++running;
    } catch (...) {
      break;  // no more threads to be had: those running share the work
    }
  }
  if (!drawing || pool.empty()) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++running;
    }
    body();
  }
  if (drawing) {
    ProgressBar bar(options.progressLabel, count);
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      finished.wait_for(lock, ProgressBar::kRedrawEvery);
      lock.unlock();
      bar.Update(done.load(std::memory_order_relaxed));
      lock.lock();
    }
  }
  for (std::thread& thread : pool) {
    thread.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace slidepack::tooling
