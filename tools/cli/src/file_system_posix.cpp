// The tool's files on Linux: open(2), fstat(2), read(2); a replacement
// written with O_EXCL beside the target, fsync'd and rename(2)d over it.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "file_system.h"

namespace vexa::cli::files {
namespace {

constexpr const char* kSeparators = "/";
// A new file's mode before the umask, as any program creates files.
constexpr mode_t kNewFileMode = 0666;
// Names tried for the temporary file before giving up.
constexpr unsigned kTemporaryAttempts = 100;
// Symbolic links followed to the file they name, as the system's own limit.
constexpr int kMostLinks = 40;

std::string reasonOf(int error) {
  if (error == ENOENT || error == ENOTDIR) return kNoSuchFile;
  if (error == EACCES || error == EPERM) return kPermissionDenied;
  if (error == EISDIR) return kIsDirectory;
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Kind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return Kind::kRegular;
  if (S_ISFIFO(mode)) return Kind::kPipe;
  if (S_ISDIR(mode)) return Kind::kDirectory;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return Kind::kDevice;
  return Kind::kOther;
}

// A write that goes on after a short write or a signal; the reason, or empty.
std::string writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return reasonOf(n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string directoryOf(const std::string& path) {
  const auto slash = path.find_last_of(kSeparators);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a symbolic link names (through a chain of links, also to a file
// not there yet), so that the link stays a link; the path itself otherwise.
std::string followed(std::string path) {
  for (int hop = 0; hop < kMostLinks; ++hop) {
    struct stat s {};
    if (::lstat(path.c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) return path;
    std::array<char, PATH_MAX> target{};
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
    if (n <= 0) return path;
    const std::string next(target.data(), static_cast<std::size_t>(n));
    path = next.front() == '/' ? next : directoryOf(path) + "/" + next;
  }
  return path;
}

// A file larger than RLIMIT_FSIZE allows fails its write with EFBIG
// instead of ending the process, while this is alive.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous_);
  }
  ~FileSizeSignalIgnored() { ::sigaction(SIGXFSZ, &previous_, nullptr); }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

}  // namespace

Kind kindOf(const std::string& path, std::string& problem) {
  struct stat s {};
  if (::stat(path.c_str(), &s) != 0) {
    problem = reasonOf(errno);
    return Kind::kMissing;
  }
  return kindOfMode(s.st_mode);
}

Reader::~Reader() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::string Reader::open(const std::string& path) {
  std::string problem;
  if (kindOf(path, problem) == Kind::kDirectory) return kIsDirectory;
  if (!problem.empty()) return problem;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return reasonOf(errno);
  handle_ = fd;
  return {};
}

Kind Reader::kind() const {
  struct stat s {};
  if (handle_ < 0 || ::fstat(static_cast<int>(handle_), &s) != 0) return Kind::kOther;
  return kindOfMode(s.st_mode);
}

std::ptrdiff_t Reader::read(char* into, std::size_t size, std::string& problem) {
  while (true) {
    const ssize_t n = ::read(static_cast<int>(handle_), into, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    problem = reasonOf(errno);
    return -1;
  }
}

std::string replaceWhole(const std::string& path, std::string_view bytes) {
  const std::string target = followed(path);
  std::string problem;
  const Kind kind = kindOf(target, problem);
  if (kind == Kind::kDirectory) return kIsDirectory;
  if (kind != Kind::kRegular && kind != Kind::kMissing) return kIsDevice;
  const FileSizeSignalIgnored guard;
  std::string temporary;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < kTemporaryAttempts; ++attempt) {
    temporary =
        temporaryBeside(target, kSeparators, static_cast<unsigned long>(::getpid()), attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd < 0 && errno != EEXIST) return "cannot create a file beside it: " + reasonOf(errno);
  }
  if (fd < 0) return "cannot create a file beside it: every name tried is taken";
  problem = writeAll(fd, bytes);
  if (problem.empty() && ::fsync(fd) != 0) problem = reasonOf(errno);
  if (::close(fd) != 0 && problem.empty()) problem = reasonOf(errno);
  if (problem.empty() && ::rename(temporary.c_str(), target.c_str()) != 0)
    problem = reasonOf(errno);
  if (!problem.empty()) {
    ::unlink(temporary.c_str());
    return problem;
  }
  // The rename itself to disk; a directory that cannot be synced still
  // holds the new file.
  const int directory = ::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return {};
}

}  // namespace vexa::cli::files
