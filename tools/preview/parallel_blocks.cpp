// SPDX-License-Identifier: MIT
#include "parallel_blocks.h"

namespace slidepack::tooling {

int ThreadsFor(const WorkOptions& options, std::size_t items) {
  int threads = options.threads;
  if (threads <= 0) {
    threads = static_cast<int>(std::thread::hardware_concurrency());
  }
  // Fewer threads than blocks of the smallest size would only start threads with nothing to do.
  const std::size_t blocks = items / 4096 + 1;
  if (static_cast<std::size_t>(threads) > blocks) {
    threads = static_cast<int>(blocks);
  }
  return threads < 1 ? 1 : threads;
}

}  // namespace slidepack::tooling
