// SPDX-License-Identifier: MIT
#pragma once

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace slidepack::cli {

// Adds --threads N to a command that works on pictures: how many threads decode, adjust and
// encode, 1 to 1024. Left unset, threads stays 0: as many as the CPUs the process may run on.
CLI::Option* AddThreadsOption(CLI::App& command, int& threads);

}  // namespace slidepack::cli
