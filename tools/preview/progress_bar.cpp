// SPDX-License-Identifier: MIT
#include "progress_bar.h"

#include <unistd.h>

namespace slidepack::tooling {

// Draws a text progress bar in place on one terminal line. Update decides whether a redraw is due,
// and Draw rewrites the line after a carriage return and sets drawn_, which tells the destructor
// that there is a line to erase. When isatty does not report a terminal, nothing is written.
ProgressBar::ProgressBar(std::string label, std::uint64_t total, std::FILE* stream)
    : label_(std::move(label)),
      total_(total),
      stream_(stream),
      interactive_(isatty(fileno(stream)) == 1),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

ProgressBar::~ProgressBar() {
  if (drawn_) {
    std::fputs("\r\033[2K", stream_);  // back to the start of the line, and erase it
    std::fflush(stream_);
  }
}

void ProgressBar::Update(std::uint64_t done) {
  if (!interactive_) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < kQuietStart || (drawn_ && now - lastDraw_ < kRedrawEvery)) {
    return;
  }
  lastDraw_ = now;
  Draw(done);
}

void ProgressBar::Draw(std::uint64_t done) {
  constexpr int kWidth = 40;
  // A total of 0 counts as finished, and done is capped at total_ so the bar cannot overrun: 15 of
  // 30 fills 20 cells and shows 50%.
  const double fraction = total_ == 0 ? 1.0
                                      : static_cast<double>(done > total_ ? total_ : done) /
                                            static_cast<double>(total_);
  const int filled = static_cast<int>(fraction * kWidth);
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) {
    bar[i] = i < filled ? '#' : '.';
  }
  bar[kWidth] = '\0';
  std::fprintf(stream_, "\r%s [%s] %3d%%", label_.c_str(), bar, static_cast<int>(fraction * 100));
  std::fflush(stream_);
  drawn_ = true;
}

}  // namespace slidepack::tooling
