// SPDX-License-Identifier: MIT
#include "output_option.h"

#include <CLI/CLI.hpp>

#include "tools/files/output_file.h"

namespace slidepack::cli {

// Registers the -o option and writes a command's finished bytes with a one-line report. The
// fallback argument changes the help text alone, so a command that leaves -o optional has to
// handle an empty path itself. Both WriteOutputAndReport overloads pass through one template,
// which settles where the report goes, writes the bytes, and then reports.
CLI::Option* AddOutputOption(CLI::App& command, std::string& path, const std::string& help,
                             OutputDefault fallback) {
  const char* where = fallback == OutputDefault::kStandardOutput
                          ? " (default, or '-': standard output)"
                          : " ('-' for standard output)";
  return command.add_option("-o,--output", path, help + where)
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

namespace {

template <typename Bytes>
void WriteAndReport(const std::string& path, const Bytes& bytes, const std::string& what) {
  const bool toStandardOutput = tooling::NamesStandardOutput(path);
  // The standard output name is spelled out in words; another path keeps its own name, even if
  // NamesStandardOutput accepts it.
  const std::string line =
      (path == tooling::kStandardOutputName ? std::string("standard output") : path) + ": " + what +
      "\n";
  // The report follows the write, so a write that throws leaves no line claiming success.
  tooling::WriteOutputFile(path, bytes);
  if (toStandardOutput) {
    tooling::WriteStandardError(line);
  } else {
    tooling::WriteStandardOutput(line);
  }
}

}  // namespace

void WriteOutputAndReport(const std::string& path, const std::string& bytes,
                          const std::string& what) {
  WriteAndReport(path, bytes, what);
}

void WriteOutputAndReport(const std::string& path, const std::vector<std::uint8_t>& bytes,
                          const std::string& what) {
  WriteAndReport(path, bytes, what);
}

}  // namespace slidepack::cli
