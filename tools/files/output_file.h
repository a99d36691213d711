// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace slidepack::tooling {

// The output name that stands for standard output wherever a command takes an output file.
inline constexpr std::string_view kStandardOutputName = "-";

// Call once at the start of main: makes sure descriptors 0..2 are open (a closed standard output
// must fail its writes, not receive an output file), removes temporary files on SIGINT, SIGTERM,
// SIGHUP, SIGQUIT and SIGPIPE, and turns an exceeded file size limit (SIGXFSZ) into a write error.
void InstallOutputSafeguards();

// Whether an output name leads to standard output: "-", or a name such as /dev/stdout for the
// very file standard output is. A command then sends its report to standard error instead.
bool NamesStandardOutput(const std::string& path);

// Removes every temporary file in flight, at once and without allocating: for a run that must
// end now (a signal, an exhausted heap).
void RemoveTemporaryFiles() noexcept;

// One output, written whole or not at all.
//  - A regular file, existing or new (through any symlinks, which are followed): the bytes go to
//    a temporary file with a short name in the target's folder, which is synced and renamed over
//    the target, carrying the target's mode, owner and group. When the replacement could not
//    carry them (a file with other hard links, or an owner this process cannot give), the target
//    is rewritten in place once its new size has been reserved.
//  - Anything else (a device, a FIFO, a terminal) and "-" (standard output): written in place,
//    never replaced.
// Every failure throws a ToolError (exit 1) that names the file and the reason. A file that is
// never committed leaves nothing behind.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  void Write(std::span<const std::uint8_t> bytes);
  void Write(std::string_view text);
  // Finishes the output: syncs and renames the temporary file, or closes the target. Nothing that
  // can fail comes after the rename, so that a caller that commits last has succeeded once its
  // output is in place.
  void Commit();

  bool IsStandardOutput() const { return kind_ == Kind::kStandardOutput; }
  const std::string& path() const { return path_; }

 private:
  enum class Kind { kStandardOutput, kInPlace, kRewriteInPlace, kReplace };

  void WriteAll(const void* data, std::size_t size);
  void Discard() noexcept;
  [[noreturn]] void Fail(const std::string& reason);

  std::string path_;       // as given, for messages
  std::string target_;     // the file that ends up holding the bytes, symlinks resolved
  std::string temporary_;  // kReplace: the file being written
  std::string folder_;     // kReplace: the folder synced after the rename
  std::string pending_;    // kRewriteInPlace: the bytes, written on Commit
  Kind kind_ = Kind::kReplace;
  int fd_ = -1;
  std::uint64_t written_ = 0;  // bytes written to fd_ so far
  int slot_ = -1;              // kReplace: the temporary's place in the signal handler's list
  bool committed_ = false;
};

// The whole output in one go: OutputFile, Write, Commit.
void WriteOutputFile(const std::string& path, std::span<const std::uint8_t> bytes);
void WriteOutputFile(const std::string& path, std::string_view text);

// Standard output, every write checked; throws a ToolError (exit 1) when a write fails.
void WriteStandardOutput(std::string_view text);
// Flushes and closes standard output at the end of a run, so that a late error (a full disk
// behind a redirection) is reported too. Throws a ToolError (exit 1).
void CloseStandardOutput();

// Standard error, as far as it goes: a note that cannot be shown does not stop the run.
void WriteStandardError(std::string_view text) noexcept;

}  // namespace slidepack::tooling
