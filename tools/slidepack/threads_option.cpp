// SPDX-License-Identifier: MIT
#include "threads_option.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "tools/preview/parallel_blocks.h"

namespace slidepack::cli {

// Registers --threads with a check on the text and a conversion that stores the number. The check
// runs first, so the conversion sees only accepted digits. The caller's variable is held by
// reference and must outlive parsing.
CLI::Option* AddThreadsOption(CLI::App& command, int& threads) {
  return command
      .add_option_function<std::string>(
          "--threads",
          [&threads](const std::string& text) {
            threads = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
          },
          "threads to decode, adjust and encode on, 1 to " + std::to_string(tooling::kMostThreads) +
              " (default: the CPUs this process may run on)")
      ->type_name("N")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // Decimal digits only: no sign, no "0x", nothing after the number.
            const bool digits = !text.empty() && text.size() <= 5 &&
                                text.find_first_not_of("0123456789") == std::string::npos;
            // At most five digits reach strtol, so it cannot overflow. Text that fails the digit
            // test becomes 0 and is refused by the range test below, just as a typed 0 is; "008"
            // passes as 8.
            const long value = digits ? std::strtol(text.c_str(), nullptr, 10) : 0;
            if (value < 1 || value > tooling::kMostThreads) {
              return "takes a whole number of threads from 1 to " +
                     std::to_string(tooling::kMostThreads) + ", not '" + text + "'";
            }
            return {};
          },
          "", "thread count"));
}

}  // namespace slidepack::cli
