// SPDX-License-Identifier: MIT
#include "output_option.h"

#include <CLI/CLI.hpp>

namespace slidepack::cli {

CLI::Option* AddOutputOption(CLI::App& command, std::string& path, const std::string& help) {
  return command.add_option("-o,--output", path, help + " ('-' for standard output)")
      ->type_name("FILE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            // "-o=x" reaches us as "=x": a file name nobody means to write.
            if (!value.empty() && value.front() == '=') {
              return "'" + value + "' is no file name: write -o FILE or --output=FILE";
            }
            if (value.empty()) {
              return "needs a file name";
            }
            return {};
          },
          "", "output file name"));
}

}  // namespace slidepack::cli
