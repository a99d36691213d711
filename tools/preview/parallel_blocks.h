// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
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

// Threads sharing one job, the calling thread among them, under one rule for a worker's error:
// the first is kept, Stopped() turns true so that the others leave at their next block, and Join()
// rethrows it on the calling thread once every thread has ended. A thread the system cannot give
// is no error: those running share the work.
class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads();  // joins the threads Join() has not

  // Runs body() on a thread of its own; false when no more threads can be had.
  template <class Body>
  bool Start(Body body) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      threads_.emplace_back([this, body]() mutable {
        Run(body);
        std::lock_guard<std::mutex> ending(mutex_);
        --running_;
        ended_.notify_all();
      });
    } catch (...) {
      return false;
    }
    ++running_;
    return true;
  }

  // Runs body() on this thread, its error kept as a started thread's is.
  template <class Body>
  void Run(Body& body) noexcept {
    try {
      body();
    } catch (...) {
      Keep(std::current_exception());
    }
  }

  bool Stopped() const { return stopped_.load(std::memory_order_relaxed); }
  int Started() const { return static_cast<int>(threads_.size()); }

  // Waits up to `most` for the started threads to end; true once they all have.
  bool WaitFor(std::chrono::milliseconds most);

  // Waits for every started thread, then rethrows the first error kept, if any.
  void Join();

 private:
  void Keep(std::exception_ptr failure) noexcept;

  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<std::thread> threads_;
  int running_ = 0;  // started and not yet ended
  std::exception_ptr failure_;
  std::atomic<bool> stopped_{false};
};

// Runs work over the items [0, count) on all threads, in blocks handed out as threads come free.
// makeWorker() is called once on each thread and returns that thread's own callable, taking
// (begin, end); workers share nothing unless they choose to. An error from any worker is
// WorkerThreads': the others stop at their next block and it is rethrown here.
template <class MakeWorker>
void ForEachBlock(std::size_t count, const WorkOptions& options, MakeWorker makeWorker) {
  const int threads = ThreadsFor(options, count);
  // Blocks small enough to balance the load and move the bar, large enough to cost nothing.
  const std::size_t block =
      std::max<std::size_t>(4096, count / (static_cast<std::size_t>(threads) * 64));
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  WorkerThreads workers;
  auto body = [&] {
    auto worker = makeWorker();
    while (!workers.Stopped()) {
      const std::size_t begin = next.fetch_add(block, std::memory_order_relaxed);
      if (begin >= count) {
        break;
      }
      const std::size_t end = std::min(count, begin + block);
      worker(begin, end);
      done.fetch_add(end - begin, std::memory_order_relaxed);
    }
  };
  // With a bar, this thread only draws it and every worker is a thread of its own; without, this
  // thread is one of the workers.
  const bool drawing = options.progressLabel != nullptr;
  for (int t = drawing ? 0 : 1; t < threads && workers.Start(body); ++t) {
  }
  if (!drawing || workers.Started() == 0) {
    workers.Run(body);
  } else {
    ProgressBar bar(options.progressLabel, count);
    while (!workers.WaitFor(ProgressBar::kRedrawEvery)) {
      bar.Update(done.load(std::memory_order_relaxed));
    }
  }
  workers.Join();
}

// Runs work(i) for each i in [0, count), an item at a time to whichever thread comes free, on up
// to `threads` threads, this one among them; a worker's error as in ForEachBlock. Returns how
// many threads there were (fewer when no more could be had).
template <class Work>
int ForEachItem(int threads, int count, const Work& work) {
  std::atomic<int> next{0};
  WorkerThreads workers;
  const auto body = [&] {
    for (int i = next++; i < count && !workers.Stopped(); i = next++) {
      work(i);
    }
  };
  for (int t = 1; t < std::min(threads, count) && workers.Start(body); ++t) {
  }
  workers.Run(body);
  workers.Join();
  return workers.Started() + 1;
}

}  // namespace slidepack::tooling
