// SPDX-License-Identifier: MIT
#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <utility>

#include "tool_error.h"

namespace slidepack::tooling {
namespace {

// Temporary files in flight, for the signal handler: plain arrays, as a handler may touch only
// what needs no allocation or locking.
constexpr int kSlots = 8;
char g_temporaries[kSlots][PATH_MAX];
volatile std::sig_atomic_t g_slotInUse[kSlots];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

extern "C" void RemoveTemporariesAndDie(int signal) {
  RemoveTemporaryFiles();
  // Die of the same signal, so that the caller sees how the run ended.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Keeps the cleanup signals out while the list of temporaries changes.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t block;
    sigemptyset(&block);
    for (const int signal : kCleanupSignals) {
      sigaddset(&block, signal);
    }
    sigprocmask(SIG_BLOCK, &block, &previous_);
  }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

int RegisterTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) {
    return -1;
  }
  for (int i = 0; i < kSlots; ++i) {
    if (g_slotInUse[i] == 0) {
      std::memcpy(g_temporaries[i], path.c_str(), path.size() + 1);
      g_slotInUse[i] = 1;
      return i;
    }
  }
  return -1;
}

void UnregisterTemporary(int slot) {
  if (slot >= 0) {
    g_slotInUse[slot] = 0;
  }
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows a chain of symlinks on the last component; the file need not exist at the end.
std::string ResolveSymlinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return path;
    }
    std::string link(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<std::size_t>(length) >= link.size()) {
      return path;
    }
    link.resize(static_cast<std::size_t>(length));
    path = link.front() == '/' ? link : Folder(path) + "/" + link;
  }
  return path;
}

bool ReservesFailed(int error) {
  return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

void WriteDescriptor(int fd, const void* data, std::size_t size, const std::string& name) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t done = ::write(fd, bytes, size);
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done <= 0) {
      throw RunError("cannot write " + name + ": " + std::strerror(done < 0 ? errno : EIO));
    }
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
}

}  // namespace

void RemoveTemporaryFiles() noexcept {
  for (int i = 0; i < kSlots; ++i) {
    if (g_slotInUse[i] != 0) {
      ::unlink(g_temporaries[i]);
    }
  }
}

void InstallOutputSafeguards() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A descriptor the caller closed gets /dev/null opened against its direction, so that using
    // it fails instead of landing in whatever file the tool opens next.
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
          ::dup2(opened, fd);
          ::close(opened);
        }
      }
    }
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    for (const int signal : kCleanupSignals) {
      struct sigaction previous {};
      // A signal ignored by whoever started the tool (nohup) stays ignored.
      if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
        ::sigaction(signal, &action, nullptr);
      }
    }
    std::signal(SIGXFSZ, SIG_IGN);
  });
}

bool NamesStandardOutput(const std::string& path) {
  if (path == kStandardOutputName) {
    return true;
  }
  struct stat named {};
  struct stat output {};
  return !path.empty() && ::stat(path.c_str(), &named) == 0 &&
         ::fstat(STDOUT_FILENO, &output) == 0 && named.st_dev == output.st_dev &&
         named.st_ino == output.st_ino;
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  InstallOutputSafeguards();
  if (path_ == kStandardOutputName) {
    kind_ = Kind::kStandardOutput;
    fd_ = STDOUT_FILENO;
    return;
  }
  if (path_.empty()) {
    throw RunError("cannot write an output file with an empty name");
  }
  struct stat info {};
  const bool exists = ::stat(path_.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) {
    Fail(std::strerror(errno));
  }
  if (exists && S_ISDIR(info.st_mode)) {
    throw RunError("cannot write " + path_ + ": it is a directory");
  }
  if (exists && !S_ISREG(info.st_mode)) {
    // A device, FIFO or terminal: the bytes go to it, and the node itself stays.
    kind_ = Kind::kInPlace;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
      Fail(std::strerror(errno));
    }
    return;
  }

  target_ = ResolveSymlinks(path_);
  if (exists) {
    struct stat resolved {};
    if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
      Fail(std::strerror(errno));
    }
    // A name that does not lead back to the same file (a link into /proc to a deleted file) and
    // a file with other hard links are rewritten where they are.
    if (::stat(target_.c_str(), &resolved) != 0 || resolved.st_dev != info.st_dev ||
        resolved.st_ino != info.st_ino || info.st_nlink > 1) {
      kind_ = Kind::kRewriteInPlace;
      target_ = path_;
      return;
    }
  }

  // Named now: nothing after the rename may fail (a run whose output is in place has succeeded).
  folder_ = Folder(target_);
  // A short fixed name, so that it fits wherever the target's own name fits.
  std::string pattern = folder_ + "/.slidepack-XXXXXX";
  int error = 0;
  {
    // Made and listed with the signals held, and nothing allocated between, so that neither a
    // signal nor an exception can leave the file unlisted.
    const SignalBlock block;
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    error = errno;
    if (fd_ >= 0) {
      temporary_.swap(pattern);
      slot_ = RegisterTemporary(temporary_);
    }
  }
  if (fd_ < 0) {
    if (exists && (error == EACCES || error == EPERM)) {
      kind_ = Kind::kRewriteInPlace;  // the file is writable, its folder is not
      return;
    }
    Fail(std::strerror(error));
  }
  if (slot_ < 0) {
    Discard();
    Fail("too many output files at once");
  }
  if (exists) {
    struct stat made {};
    if (::fstat(fd_, &made) != 0) {
      Discard();
      Fail(std::strerror(errno));
    }
    if ((made.st_uid != info.st_uid || made.st_gid != info.st_gid) &&
        ::fchown(fd_, info.st_uid, info.st_gid) != 0) {
      Discard();  // the replacement would change hands: rewrite the file itself instead
      kind_ = Kind::kRewriteInPlace;
      return;
    }
    if (::fchmod(fd_, info.st_mode & 07777) != 0) {
      Discard();
      Fail(std::strerror(errno));
    }
  } else if (::fchmod(fd_, 0666 & ~CurrentUmask()) != 0) {
    Discard();
    Fail(std::strerror(errno));
  }
}

OutputFile::~OutputFile() {
  if (!committed_) {
    Discard();
  }
}

void OutputFile::Fail(const std::string& reason) {
  throw RunError("cannot write " + (IsStandardOutput() ? "standard output" : path_) + ": " +
                 reason);
}

void OutputFile::Discard() noexcept {
  if (kind_ == Kind::kStandardOutput) {
    return;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    const SignalBlock block;
    ::unlink(temporary_.c_str());
    UnregisterTemporary(slot_);
    slot_ = -1;
    temporary_.clear();
  }
}

void OutputFile::WriteAll(const void* data, std::size_t size) {
  if (committed_) {
    Fail("written after it was finished");
  }
  if (kind_ == Kind::kRewriteInPlace) {
    pending_.append(static_cast<const char*>(data), size);
    return;
  }
  try {
    WriteDescriptor(fd_, data, size, IsStandardOutput() ? "standard output" : path_);
  } catch (...) {
    Discard();
    throw;
  }
#if defined(__linux__)
  if (kind_ == Kind::kReplace) {
    // The disk starts on what is written while the rest is made, so that the sync at the end
    // waits for little more than the last piece. Only a start: failures show in that sync.
    ::sync_file_range(fd_, static_cast<off_t>(written_), static_cast<off_t>(size),
                      SYNC_FILE_RANGE_WRITE);
  }
#endif
  written_ += size;
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  WriteAll(bytes.data(), bytes.size());
}

void OutputFile::Write(std::string_view text) {
  WriteAll(text.data(), text.size());
}

void OutputFile::Commit() {
  if (committed_) {
    return;
  }
  switch (kind_) {
    case Kind::kStandardOutput:
      break;
    case Kind::kInPlace: {
      const int fd = std::exchange(fd_, -1);
      if (::close(fd) != 0) {
        Fail(std::strerror(errno));
      }
      break;
    }
    case Kind::kRewriteInPlace: {
      fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0) {
        Fail(std::strerror(errno));
      }
      // Reserve the space first: a full disk then leaves the old contents as they were.
      const auto size = static_cast<off_t>(pending_.size());
      if (const int error = size > 0 ? ::posix_fallocate(fd_, 0, size) : 0; ReservesFailed(error)) {
        Discard();
        Fail(std::strerror(error));
      }
      {
        // No interruption half-way: the signals wait until the file is whole.
        const SignalBlock block;
        try {
          if (::lseek(fd_, 0, SEEK_SET) != 0) {
            Fail(std::strerror(errno));
          }
          WriteDescriptor(fd_, pending_.data(), pending_.size(), path_);
        } catch (...) {
          Discard();
          throw;
        }
        if (::ftruncate(fd_, size) != 0 || ::fsync(fd_) != 0) {
          const int error = errno;
          Discard();
          Fail(std::strerror(error));
        }
      }
      const int fd = std::exchange(fd_, -1);
      if (::close(fd) != 0) {
        Fail(std::strerror(errno));
      }
      break;
    }
    case Kind::kReplace: {
      if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0) {
        const int error = errno;
        Discard();
        Fail(std::strerror(error));
      }
      {
        const SignalBlock block;
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
          const int error = errno;
          ::unlink(temporary_.c_str());
          UnregisterTemporary(std::exchange(slot_, -1));
          temporary_.clear();
          Fail(std::strerror(error));
        }
        UnregisterTemporary(std::exchange(slot_, -1));
        temporary_.clear();
      }
      // The rename itself lasts only once the folder is synced; a failure here loses nothing.
      const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
      }
      break;
    }
  }
  committed_ = true;
}

void WriteOutputFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  OutputFile file(path);
  file.Write(bytes);
  file.Commit();
}

void WriteOutputFile(const std::string& path, std::string_view text) {
  OutputFile file(path);
  file.Write(text);
  file.Commit();
}

void WriteStandardOutput(std::string_view text) {
  std::cout.flush();  // whatever a library printed comes first
  WriteDescriptor(STDOUT_FILENO, text.data(), text.size(), "standard output");
}

void CloseStandardOutput() {
  if (!std::cout.flush()) {
    throw RunError("cannot write standard output");
  }
  // Closing reports errors a file system keeps until then; a descriptor closed by the caller
  // (EBADF) had nothing written to it.
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF && errno != EINTR) {
    throw RunError(std::string("cannot write standard output: ") + std::strerror(errno));
  }
}

void WriteStandardError(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t done = ::write(STDERR_FILENO, text.data(), text.size());
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done <= 0) {
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(done));
  }
}

}  // namespace slidepack::tooling
