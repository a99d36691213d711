// SPDX-License-Identifier: MIT
// GoogleTest's porting hook, found before its own (empty) one when building for MinGW's -win32
// thread model. GoogleTest brings its own Win32 mutex and thread-local storage there; only its
// Notification wants std::mutex and std::condition_variable, which that model lacks. GoogleTest
// uses Notification for its own threading tests alone, so a spinning flag does.
#ifndef GOOGLETEST_INCLUDE_GTEST_INTERNAL_CUSTOM_GTEST_PORT_H_
#define GOOGLETEST_INCLUDE_GTEST_INTERNAL_CUSTOM_GTEST_PORT_H_

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true); }
  void WaitForNotification() {
    while (!notified_.load()) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace testing::internal

#endif  // GOOGLETEST_INCLUDE_GTEST_INTERNAL_CUSTOM_GTEST_PORT_H_
