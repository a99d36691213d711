// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace slidepack::cli {

// Adds -o/--output FILE to a command; "-" names standard output. `help` says what goes there.
CLI::Option* AddOutputOption(CLI::App& command, std::string& path, const std::string& help);

}  // namespace slidepack::cli
