#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "transport/platform.h"

namespace vexa::virtual_reader {
namespace {

constexpr mode_t kFileMode = 0644;
constexpr std::intptr_t kNoHandle = -1;
constexpr std::uint64_t kNanosecondsPerSecond = 1000000000;

std::string problemWith(const std::string& what) { return what + ": " + std::strerror(errno); }

int fdOf(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

std::string replaceFileAtomically(const std::string& path, const std::string& contents) {
  const std::string temporary = path + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
  if (fd < 0) return problemWith(temporary);
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string problem = problemWith(temporary);
      ::close(fd);
      ::unlink(temporary.c_str());
      return problem;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const std::string problem = problemWith(temporary);
    ::unlink(temporary.c_str());
    return problem;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string problem = problemWith(path);
    ::unlink(temporary.c_str());
    return problem;
  }
  return {};
}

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
