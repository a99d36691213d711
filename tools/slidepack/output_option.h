// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace slidepack::cli {

// Whether a command without -o writes to standard output, as its help then says.
enum class OutputDefault { kNone, kStandardOutput };

// Adds -o/--output FILE to a command; "-" names standard output. `help` says what goes there.
CLI::Option* AddOutputOption(CLI::App& command, std::string& path, const std::string& help,
                             OutputDefault fallback = OutputDefault::kNone);

// Writes bytes to the output, then one line saying what was written there ("FILE: what"), on
// standard output, or on standard error when the output is standard output. Whether it is, is
// asked before writing: a replaced file is no longer the one standard output holds.
void WriteOutputAndReport(const std::string& path, const std::string& bytes,
                          const std::string& what);
void WriteOutputAndReport(const std::string& path, const std::vector<std::uint8_t>& bytes,
                          const std::string& what);

}  // namespace slidepack::cli
