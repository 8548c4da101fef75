#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "transport/platform.h"

namespace vexa::virtual_reader {
namespace {

constexpr mode_t kFileMode = 0644;
constexpr mode_t kModeBits = 07777;
constexpr const char* kTemporaryInfix = ".tmp.";
// Names taken by leftovers of killed writers are passed over.
constexpr int kTemporaryAttempts = 100;
constexpr std::intptr_t kNoHandle = -1;
constexpr std::uint64_t kNanosecondsPerSecond = 1000000000;

std::string problemWith(const std::string& what) { return what + ": " + std::strerror(errno); }

int fdOf(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

std::string replaceFileAtomically(const std::string& path, const std::string& contents) {
  // The mode of the file replaced, or the usual one for a new file.
  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0;
  const mode_t mode = replacing ? (old.st_mode & kModeBits) : kFileMode;
  // A name of its own beside the file, so that the rename stays in one file
  // system and no other writer (thread or process) shares it.
  static std::atomic<unsigned> serial{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < kTemporaryAttempts && fd < 0; ++attempt) {
    temporary = path + kTemporaryInfix + std::to_string(::getpid()) + "." +
                std::to_string(serial.fetch_add(1));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return problemWith(temporary);
  auto abandon = [&](const std::string& problem) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    return problem;
  };
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(problemWith(temporary));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, mode) != 0) return abandon(problemWith(temporary));
  // On the disk before it takes the old file's place: after a power cut
  // the name holds the old file or the new one, whole.
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return abandon(problemWith(temporary));
  }
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return abandon(problemWith(temporary));
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return abandon(problemWith(path));
  // The rename itself, on the disk too (where the directory can be opened).
  const std::string directory = std::filesystem::path(path).parent_path().string();
  const int dir = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::string pathFromUtf8(const std::string& utf8) { return utf8; }

// The library is linked with -z nodelete: the loader never unloads it.
void pinThisModule() {}

FileStamp stampOf(const std::string& path) {
  struct stat s {};
  if (::stat(path.c_str(), &s) != 0) return {};
  FileStamp stamp;
  stamp.exists = true;
  stamp.size = static_cast<std::uint64_t>(s.st_size);
  stamp.modified = static_cast<std::uint64_t>(s.st_mtim.tv_sec) * kNanosecondsPerSecond +
                   static_cast<std::uint64_t>(s.st_mtim.tv_nsec);
  stamp.fileNumber = static_cast<std::uint64_t>(s.st_ino);
  return stamp;
}

ProcessLock::ProcessLock(std::string path) : path_(std::move(path)), handle_(kNoHandle) {}

ProcessLock::~ProcessLock() {
  if (handle_ != kNoHandle) ::close(fdOf(handle_));
}

std::string ProcessLock::acquire() {
  if (handle_ == kNoHandle) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
    if (fd < 0) return problemWith(path_);
    handle_ = fd;
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  while (::fcntl(fdOf(handle_), F_SETLKW, &whole) != 0) {
    if (errno != EINTR) return problemWith(path_);
  }
  return {};
}

void ProcessLock::release() {
  if (handle_ == kNoHandle) return;
  struct flock whole {};
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  ::fcntl(fdOf(handle_), F_SETLK, &whole);
}

std::uint64_t ProcessLock::generation() {
  std::uint64_t value = 0;
  if (::pread(fdOf(handle_), &value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    return 0;
  }
  return value;
}

void ProcessLock::setGeneration(std::uint64_t generation) {
  // Read only under the lock: a torn write (the writer killed) reads as
  // another number, which only makes the next process load the field again.
  if (::pwrite(fdOf(handle_), &generation, sizeof generation, 0) < 0) return;
}

}  // namespace vexa::virtual_reader
