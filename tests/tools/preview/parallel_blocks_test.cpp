// SPDX-License-Identifier: MIT
// Work spread over threads: every item done once, a worker's failure reported under one rule,
// and the progress bar silent off a terminal and drawn on one.
#include "tools/preview/parallel_blocks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace slidepack::tooling {
namespace {

// Runs the block scheduler, the thread count and the progress bar for real and looks at what they
// leave behind. The scheduling tests hand ForEachBlock a maker that returns a block function; an
// atomic counter per item, or an exception, shows what became of the blocks. The thread count is
// tested by narrowing the calling thread's CPU mask, which has to be put back for whatever runs
// after it. The bar writes to a temporary file and to a pseudo-terminal whose other end is read
// here.
TEST(ForEachBlock, EveryItemOnceEachThreadItsOwnWorker) {
  for (const WorkOptions& options : {WorkOptions{1, nullptr}, WorkOptions{8, nullptr},
                                     WorkOptions{8, "work"}, WorkOptions{0, nullptr}}) {
    // A prime, so blocks of one equal size above 1 cannot cover it exactly, and a tail that is
    // dropped or done twice shows in the counters.
    const std::size_t count = 1'000'003;
    std::vector<std::atomic<int>> hits(count);
    std::atomic<int> workers{0};
    ForEachBlock(count, options, [&] {
      ++workers;
      return [&hits](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
          ++hits[i];
        }
      };
    });
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(hits[i].load(), 1) << i;
    }
    // With 0 the number is left to the default, so the bound is just a loose one.
    EXPECT_LE(workers.load(), options.threads > 0 ? options.threads : 1 << 20);
  }
}

// The default follows the CPUs this thread may run on, as taskset or a cpuset leaves them, not
// the machine's count.
TEST(DefaultThreadCount, IsTheCpusTheProcessMayRunOn) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(DefaultThreadCount(), CPU_COUNT(&saved));
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      allowed.push_back(cpu);
    }
  }
  for (std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    if (allowed.size() < count) {
      continue;
    }
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (std::size_t i = 0; i < count; ++i) {
      CPU_SET(allowed[i], &fewer);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
    EXPECT_EQ(DefaultThreadCount(), static_cast<int>(count));
    // 2^30 items, so that a shortage of work is no reason for fewer threads.
    EXPECT_EQ(ThreadsFor({0, nullptr}, std::size_t{1} << 30), static_cast<int>(count));
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

TEST(ForEachBlock, AWorkersFailureReachesTheCaller) {
  EXPECT_THROW(ForEachBlock(100'000, {4, nullptr},
                            [] {
                              return [](std::size_t begin, std::size_t) {
                                if (begin > 50'000) {
                                  throw std::runtime_error("no");
                                }
                              };
                            }),
               std::runtime_error);
  EXPECT_THROW(ForEachBlock(100'000, {4, "work"},
                            []() -> void (*)(std::size_t, std::size_t) { throw std::bad_alloc(); }),
               std::bad_alloc);
  // The others stop at their next block: of ten million items, a failure in the first block
  // leaves most undone, with or without the bar.
  for (const char* label : {static_cast<const char*>(nullptr), "work"}) {
    std::atomic<std::size_t> done{0};
    EXPECT_THROW(ForEachBlock(10'000'000, {4, label},
                              [&done] {
                                return [&done](std::size_t begin, std::size_t end) {
                                  if (begin == 0) {
                                    throw std::runtime_error("first block");
                                  }
                                  std::this_thread::sleep_for(std::chrono::microseconds(200));
                                  done += end - begin;
                                };
                              }),
                 std::runtime_error);
    EXPECT_LT(done.load(), 5'000'000u);
  }
}

// One rule for a worker's error wherever threads share a job: the first error is the one the
// caller sees, the other workers leave at their next block instead of finishing the job, and the
// error reaches the calling thread even when this thread's own share went well.
TEST(WorkerThreads, TheFirstErrorIsKeptAndTheOthersStopAtTheirNextBlock) {
  WorkerThreads workers;
  std::atomic<bool> firstThrown{false};
  std::atomic<int> blocksAfter{0};
  ASSERT_TRUE(workers.Start([&] {
    firstThrown = true;
    throw std::runtime_error("first");
  }));
  while (!firstThrown) {
    std::this_thread::yield();
  }
  while (!workers.Stopped()) {
    std::this_thread::yield();
  }
  for (int t = 0; t < 3; ++t) {
    workers.Start([&] {
      while (!workers.Stopped()) {
        ++blocksAfter;
      }
      throw std::logic_error("later");
    });
  }
  auto mine = [] {};
  workers.Run(mine);
  try {
    workers.Join();
    FAIL() << "the error was lost";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "first");
  }
  EXPECT_EQ(blocksAfter.load(), 0) << "workers went on after the error";
}

TEST(WorkerThreads, AnErrorOnTheCallingThreadStopsTheStartedOnes) {
  WorkerThreads workers;
  std::atomic<int> running{0};
  for (int t = 0; t < 4; ++t) {
    ASSERT_TRUE(workers.Start([&] {
      ++running;
      while (!workers.Stopped()) {
        std::this_thread::yield();
      }
    }));
  }
  while (running < 4) {
    std::this_thread::yield();
  }
  auto failing = [] { throw std::bad_alloc(); };
  workers.Run(failing);
  EXPECT_THROW(workers.Join(), std::bad_alloc);  // returns at all: the others left their loops
}

// Every thread loop of the tool is one of these two; whichever thread fails, at whatever point,
// the others stop early and the caller gets that error, not another's and not a silent success.
TEST(ForEachItem, EveryItemOnceAndAWorkersErrorStopsTheRest) {
  for (const int threads : {1, 3, 16}) {
    std::vector<std::atomic<int>> hits(500);
    EXPECT_EQ(ForEachItem(threads, 500, [&hits](int i) { ++hits[static_cast<std::size_t>(i)]; }),
              std::min(threads, 500));
    for (const std::atomic<int>& hit : hits) {
      ASSERT_EQ(hit.load(), 1);
    }
    std::atomic<int> done{0};
    EXPECT_THROW(ForEachItem(threads, 100'000,
                             [&done](int i) {
                               if (i == 40) {
                                 throw std::out_of_range("item 40");
                               }
                               ++done;
                               std::this_thread::sleep_for(std::chrono::microseconds(20));
                             }),
                 std::out_of_range);
    EXPECT_LT(done.load(), 50'000) << threads << " threads: the others ran on to the end";
  }
}

std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  // An int, so that a byte of 0xFF is not taken for EOF.
  for (int c; (c = std::fgetc(file)) != EOF;) {
    text += static_cast<char>(c);
  }
  return text;
}

TEST(ProgressBar, SilentWhenNotATerminal) {
  std::FILE* file = std::tmpfile();
  {
    ProgressBar bar("preview", 100, file);
    EXPECT_FALSE(bar.DrawsOnThisStream());
    // Past the quiet start, so that silence comes from the stream and not from being early.
    std::this_thread::sleep_for(ProgressBar::kQuietStart + ProgressBar::kRedrawEvery);
    bar.Update(50);
  }
  EXPECT_EQ(Contents(file), "");
  std::fclose(file);
}

TEST(ProgressBar, OnATerminalOnlyAfterAMomentAndClearedAtTheEnd) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::FILE* terminal = std::fopen(ptsname(master), "w");
  ASSERT_NE(terminal, nullptr);
  {
    ProgressBar bar("preview", 200, terminal);
    EXPECT_TRUE(bar.DrawsOnThisStream());
    bar.Update(10);  // too soon: short work shows nothing
    std::fflush(terminal);
    // With nothing drawn, a blocking read would hang here.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[512];
    EXPECT_LT(read(master, buffer, sizeof buffer), 1);
    std::this_thread::sleep_for(ProgressBar::kQuietStart + ProgressBar::kRedrawEvery);
    bar.Update(100);
    std::fflush(terminal);
    const ssize_t got = read(master, buffer, sizeof buffer - 1);
    ASSERT_GT(got, 0);
    buffer[got] = '\0';
    // 100 of 200 is half: 20 of the 40 cells are filled.
    EXPECT_NE(std::string(buffer).find("preview [####################....................]  50%"),
              std::string::npos)
        << buffer;
  }
  std::fflush(terminal);
  char buffer[64];
  const ssize_t got = read(master, buffer, sizeof buffer - 1);
  ASSERT_GT(got, 0);
  // Sent as the bar goes out of scope: back to the first column, then erase the line.
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), "\r\033[2K");
  std::fclose(terminal);
  close(master);
}

}  // namespace
}  // namespace slidepack::tooling
