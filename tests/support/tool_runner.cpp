// SPDX-License-Identifier: MIT
#include "support/tool_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Handed to posix_spawn below, so the child runs with the test process's own environment.
extern char** environ;

namespace slidepack::testing {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Output goes to temporary files rather than pipes, so a child can write any amount without the
// parent draining it meanwhile. argv needs at least one entry, and argv[0] must be a path, as
// posix_spawn does not search PATH.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& inputPath) {
  char outName[] = "/tmp/slidepack-run-out-XXXXXX";
  char errName[] = "/tmp/slidepack-run-err-XXXXXX";
  const int outFd = mkstemp(outName);
  const int errFd = mkstemp(errName);
  if (outFd < 0 || errFd < 0) {
    throw std::runtime_error("cannot make capture files");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inputPath.empty() ? "/dev/null" : inputPath.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  close(errFd);
  ProgramRun run;
  // When the spawn fails, status keeps its default of -1. A child killed by signal 9 gives 137.
  if (spawned == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Read after waitpid, when the child has finished writing, and by name, so that reading starts
  // at the file's beginning.
  run.out = Slurp(outName);
  run.err = Slurp(errName);
  unlink(outName);
  unlink(errName);
  return run;
}

}  // namespace slidepack::testing
