// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace slidepack::testing {

// What a program run left: its exit status (or 128 + signal), standard output and error.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs argv[0] with the arguments, standard input from inputPath (or /dev/null), output and
// error captured. No shell is involved.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& inputPath = "");

}  // namespace slidepack::testing
