// SPDX-License-Identifier: MIT
// Many driver threads call the exports at once: slider fills of both forms, packagers made on one
// thread and released on another, resource and media queries. Every answer and every buffer must
// be the one the same call gives on a single thread. Built with ThreadSanitizer by
// scripts/test-threads.sh; SLIDEPACK_CONCURRENCY_SECONDS keeps the threads going that long.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "slidepack/slidepack.h"
#include "tests/support/descriptors.h"
#include "tests/support/split_mix64.h"

namespace slidepack::testing {
namespace {

// Put into each buffer before a call, so that a byte the export left alone can be told from one it
// wrote.
constexpr std::uint8_t kUnwritten = 0xA5;
constexpr int kMinThreads = 16;
// With no run time set, each thread makes exactly this many calls: 16 threads give 960.
constexpr int kMinCallsPerThread = 60;

// One slider fill and what it gave on a single thread.
struct FillCase {
  PackagerDescriptor descriptor{};
  std::uint32_t bufferSize = 0;
  std::int32_t result = 0;
  std::int32_t download = 0;
  std::uint32_t packetSize = 0;
  std::vector<std::uint8_t> buffer;
};

// Must run before any other thread exists, since its answers are the reference for all of them. It
// records what the exports give without judging it, so a packet that is wrong in the same way on
// one thread and on many passes here. Ten descriptors with five buffer sizes make 50 cases.
std::vector<FillCase> FillCases() {
  const Sliders none;
  const Sliders all{13, -7, 25, 5, -3, 9, -11};
  const Sliders outOfRange{.tone = 80, .cyan = -128, .yellow = 127};
  const Sliders whitePointAndSaturation{.whitePoint = -40, .saturation = 45};
  const PackagerDescriptor descriptors[] = {
      MakeDescriptor(0, 0, all),
      MakeDescriptor(7, 1, all),
      MakeDescriptor(3, 1, none),
      MakeDescriptor(12, 0, none),
      MakeDescriptor(-1, 2, outOfRange),
      MakeDescriptor(15, -1, outOfRange),
      MakeDescriptor(16, 9, whitePointAndSaturation),
      MakeDescriptor(10, 1, whitePointAndSaturation),
      MakeDescriptor(INT32_MAX, 1, {.black = 50, .magenta = -50}),
      MakeDescriptor(9, 0, {.saturation = -50}),
  };
  std::vector<FillCase> cases;
  for (const PackagerDescriptor& d : descriptors) {
    const std::uint32_t size = ResMgrGetSliderPacketSize(&d);
    // Too small, exact, and larger by amounts that leave the tail unaligned.
    for (std::uint32_t bufferSize : {0u, size - 1, size, size + 1, size + 37}) {
      FillCase c;
      c.descriptor = d;
      c.bufferSize = bufferSize;
      // The vector keeps the untouched tail as well, so a concurrent fill that writes beyond the
      // packet compares unequal.
      c.buffer.assign(bufferSize, kUnwritten);
      c.result = ResMgrGetSliderPacket(&d, c.buffer.data(), bufferSize);
      c.download = ResMgrDownloadSliders(&d);
      c.packetSize = size;
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

// Each thread's own call sequence, the same on every run.
class Sequence : public slidepack::testing::SplitMix64 {
 public:
  using SplitMix64::SplitMix64;
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
};

// What the threads share: the cases (read by all at once), packagers every thread queries, and a
// queue through which packagers made on one thread are released on another.
class Driver {
 public:
  explicit Driver(std::vector<FillCase> cases) : cases_(std::move(cases)) {
    // By reference, so the new packagers land in the array. This happens before the threads start,
    // and the array is not changed again while they run.
    for (SlidepackPackager*& packager : shared_) {
      PackagerDescriptor d = MakeDescriptor();
      packager = AllocatePackager(&d);
    }
  }
  // Runs after the threads are joined, so it takes no lock. The queue still holds the packagers
  // that were made but never drawn for release.
  ~Driver() {
    for (SlidepackPackager* packager : handOff_) {
      DeallocatePackager(packager);
    }
    for (SlidepackPackager* packager : shared_) {
      DeallocatePackager(packager);
    }
  }
  // A copy would hold the same packagers and release them a second time.
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  void Run(int thread, std::chrono::steady_clock::time_point until, std::latch& start) {
    // The thread number goes into the seed: threads draw different calls, and a given thread draws
    // the same ones on every run.
    Sequence sequence(0x51DE9AC0u + static_cast<std::uint64_t>(thread));
    // Holds each thread until all have arrived, so that their calls overlap from the start. The
    // latch must be made for exactly the number of threads, or they wait here for ever.
    start.arrive_and_wait();
    // Goes on until both the minimum count and the time are reached.
    for (int calls = 0; calls < kMinCallsPerThread || std::chrono::steady_clock::now() < until;
         ++calls) {
      // Out of eight draws three go to fills; the other kinds of call get one each, with 7 falling
      // to the default.
      switch (sequence.Below(8)) {
        case 0:
        case 1:
        case 2:
          FillSliders(cases_[sequence.Below(cases_.size())]);
          break;
        case 3:
          AskSliders(cases_[sequence.Below(cases_.size())]);
          break;
        case 4:
          MakePackager(sequence.Below(3));
          break;
        case 5:
          ReleasePackager();
          break;
        case 6:
          // One more than the number of packagers: 0 to 2 pick a shared one and 3 stands for none.
          AskResources(sequence.Below(shared_.size() + 1));
          break;
        default:
          AskMediaSignatures(static_cast<std::uint32_t>(sequence.Below(1u << 31)));
          break;
      }
      // Relaxed is enough for a tally that orders nothing else; it is read after the threads are
      // joined.
      calls_.fetch_add(1, std::memory_order_relaxed);
    }
  }

  long calls() const { return calls_.load(); }
  long mismatches() const { return mismatches_.load(); }
  std::string firstMismatch() {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstMismatch_;
  }

 private:
  void Check(bool ok, const std::string& what) {
    // fetch_add returns the count before the addition, so only the thread that takes it from 0 to
    // 1 stores its text. Later mismatches are counted but leave the first message in place.
    if (!ok && mismatches_.fetch_add(1) == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      firstMismatch_ = what;
    }
  }

  // The descriptor is the shared case itself: many threads read one record at once.
  void FillSliders(const FillCase& c) {
    // Each call has its own buffer, so only the descriptor is shared and a difference cannot come
    // from another thread's writes to the buffer.
    std::vector<std::uint8_t> buffer(c.bufferSize, kUnwritten);
    const std::int32_t result = ResMgrGetSliderPacket(&c.descriptor, buffer.data(), c.bufferSize);
    Check(result == c.result && buffer == c.buffer,
          "slider fill for device " + std::to_string(c.descriptor.deviceType) + ", buffer " +
              std::to_string(c.bufferSize) + " differs from the single-threaded one");
  }

  void AskSliders(const FillCase& c) {
    Check(ResMgrDownloadSliders(&c.descriptor) == c.download, "slider download answer");
    Check(ResMgrGetSliderPacketSize(&c.descriptor) == c.packetSize, "slider packet size");
  }

  void MakePackager(std::size_t which) {
    const std::int32_t rangeModes[] = {9, 1, -3};
    PackagerDescriptor d = MakeDescriptor(7, rangeModes[which]);
    d.auxIndex = 40;
    SlidepackPackager* packager = AllocatePackager(&d);
    Check(packager != nullptr, "no packager");
    // Range modes of 5 and more are expected to become 0 and the others to stay: 9 gives 0, 1
    // stays 1 and -3 stays -3. The auxiliary index of 40 must become 0 each time.
    Check(d.rangeMode == (rangeModes[which] >= 5 ? 0 : rangeModes[which]) && d.auxIndex == 0,
          "the record's corrections");
    if (packager != nullptr) {
      // Taken only for the queue, after the packager is made, so that allocations on several
      // threads can overlap. The lock also makes the finished packager visible to the thread that
      // later takes it out.
      std::lock_guard<std::mutex> lock(mutex_);
      handOff_.push_back(packager);
    }
  }

  // Releases the oldest packager in the queue, most likely made on another thread.
  void ReleasePackager() {
    SlidepackPackager* packager = nullptr;
    {
      // Once popped, the packager belongs to this thread alone. The queries and the release
      // therefore run outside the lock, where they can overlap with other exports.
      std::lock_guard<std::mutex> lock(mutex_);
      if (!handOff_.empty()) {
        packager = handOff_.front();
        handOff_.pop_front();
      }
    }
    if (packager != nullptr) {
      AskResourcesOf(packager);
    }
    DeallocatePackager(packager);  // null when the queue was empty: ignored
  }

  // A packager every thread uses at once, or none.
  void AskResources(std::size_t which) {
    AskResourcesOf(which < shared_.size() ? shared_[which] : nullptr);
  }

  void AskResourcesOf(SlidepackPackager* packager) {
    const PackagerDescriptor d = MakeDescriptor(2);
    std::uint8_t buffer[8] = {kUnwritten, kUnwritten, kUnwritten, kUnwritten,
                              kUnwritten, kUnwritten, kUnwritten, kUnwritten};
    Check(ResMgrDownloadResources(&d, packager) == 0, "resource download answer");
    Check(ResMgrGetResourcePacketSize(packager) == 0, "resource packet size");
    // Only the fill tells the two cases apart: 0 with a packager and -1 without. The other two
    // queries answer 0 either way.
    Check(ResMgrGetResourcePacket(buffer, sizeof buffer, packager) == (packager ? 0 : -1),
          "resource fill answer");
    Check(std::all_of(std::begin(buffer), std::end(buffer),
                      [](std::uint8_t b) { return b == kUnwritten; }),
          "the resource fill wrote into the buffer");
  }

  void AskMediaSignatures(std::uint32_t ignored) {
    std::uint8_t buffer[2] = {kUnwritten, kUnwritten};
    Check(ResMgrDownloadMediaSignatures(ignored) == 0, "media download answer");
    Check(ResMgrGetMediaSignaturesPacketSize() == 1, "media packet size");
    // A buffer of size 0 is refused and keeps its bytes.
    Check(ResMgrGetMediaSignaturesPacket(ignored, buffer, 0) == -1 && buffer[0] == kUnwritten,
          "media fill into an empty buffer");
    // The packet is one byte, so of the two offered the first becomes 0 and the second must keep
    // its 0xA5.
    Check(ResMgrGetMediaSignaturesPacket(ignored, buffer, 2) == 0 && buffer[0] == 0 &&
              buffer[1] == kUnwritten,
          "media fill");
  }

  // Const and filled before the threads start, so they can all read it without the mutex.
  const std::vector<FillCase> cases_;
  std::array<SlidepackPackager*, 3> shared_{};
  // Guards handOff_ and firstMismatch_ while the threads run.
  std::mutex mutex_;
  std::deque<SlidepackPackager*> handOff_;
  std::atomic<long> calls_{0};
  std::atomic<long> mismatches_{0};
  std::string firstMismatch_;
};

std::chrono::seconds RunTime() {
  const char* text = std::getenv("SLIDEPACK_CONCURRENCY_SECONDS");
  // Unset, or text that does not begin with a number, gives 0 seconds, which leaves only the
  // minimum number of calls.
  return std::chrono::seconds(text != nullptr ? std::atol(text) : 0);
}

TEST(ConcurrentExports, EveryAnswerIsTheSingleThreadedOne) {
  Driver driver(FillCases());
  // hardware_concurrency may return 0 when the number is unknown; the minimum then applies.
  const int threads = std::max(kMinThreads, static_cast<int>(std::thread::hardware_concurrency()));
  const auto until = std::chrono::steady_clock::now() + RunTime();
  // Declared here, like the driver, so that it outlives the threads that refer to it until they
  // are joined.
  std::latch start(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop changes it, perhaps before the new thread has read
    // it.
    pool.emplace_back([&driver, t, until, &start] { driver.Run(t, until, start); });
  }
  for (std::thread& thread : pool) {
    thread.join();
  }
  // Read only after the joins, when every count is final and the first message has been stored.
  EXPECT_EQ(driver.mismatches(), 0) << driver.firstMismatch();
  std::printf("%d threads, %ld calls\n", threads, driver.calls());
}

}  // namespace
}  // namespace slidepack::testing
