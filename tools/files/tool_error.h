// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>

namespace slidepack::tooling {

// Exit statuses of every slidepack command.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure =
    1;                                // could not finish: output failed, packets differ, no memory
inline constexpr int kExitUsage = 2;  // the command line or an input file is wrong

// The one-line error a command stops with; main prints "slidepack: MESSAGE" and exits with status.
class ToolError : public std::runtime_error {
 public:
  ToolError(int status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  int status() const noexcept { return status_; }

 private:
  int status_;
};

inline ToolError UsageError(const std::string& message) {
  return ToolError(kExitUsage, message);
}
inline ToolError RunError(const std::string& message) {
  return ToolError(kExitFailure, message);
}

}  // namespace slidepack::tooling
