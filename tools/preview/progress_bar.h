// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace slidepack::tooling {

// A one-line bar on standard error, drawn only when standard error is a terminal and the work
// has taken more than a moment; otherwise it prints nothing at all.
class ProgressBar {
 public:
  // label: what is being done ("preview"); total: units of work.
  ProgressBar(std::string label, std::uint64_t total, std::FILE* stream = stderr);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar();  // clears the bar if one was drawn

  // Reports how many units are done; redraws a few times a second at most.
  void Update(std::uint64_t done);

  // Drawing rules, for tests: a terminal, and this long since the start.
  static constexpr std::chrono::milliseconds kQuietStart{400};
  static constexpr std::chrono::milliseconds kRedrawEvery{100};
  bool DrawsOnThisStream() const { return interactive_; }

 private:
  void Draw(std::uint64_t done);

  std::string label_;
  std::uint64_t total_;
  std::FILE* stream_;
  bool interactive_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace slidepack::tooling
