/*
 * Implements system.h on POSIX with the dynamic loader. dlopen and dlsym load and search
 * libraries, and dladdr finds the file behind a function's address, which gives both the
 * transport's path and this library's directory. The log is a raw descriptor written with write().
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "system.h"

namespace vexa::spy::sys {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// The file that holds this very function is this library, not the program. When the loader gives
// no answer, or the name has no slash, the directory is ".".
std::string thisLibraryDirectory() {
  Dl_info self{};
  if (dladdr(reinterpret_cast<void*>(&thisLibraryDirectory), &self) == 0 ||
      self.dli_fname == nullptr) {
    return ".";
  }
  const std::string file = self.dli_fname;
  const auto slash = file.rfind('/');
  return slash == std::string::npos ? "." : file.substr(0, slash);
}

}  // namespace

Library loadLibrary(const std::string& path) {
  Library library;
  // Clears any earlier error, so that the dlerror() below reports this dlopen.
  dlerror();
  // RTLD_NOW resolves every symbol at load time, so a missing one fails here rather than at the
  // first call.
  library.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library.handle == nullptr) {
    const char* why = dlerror();
    // dlerror() names the file: "<path>: cannot open shared object file: ..."
    library.problem = "cannot load " + (why != nullptr ? std::string(why) : path);
  }
  return library;
}

void* findFunction(void* library, const char* name) { return dlsym(library, name); }

std::string libraryPath(void* library) {
  // Finds the file through the address of the write function, so a library without that export
  // gives an empty path. realpath then resolves links, and the loader's own name is kept if that
  // fails.
  void* function = dlsym(library, "hidWriteData");
  Dl_info info{};
  if (function == nullptr || dladdr(function, &info) == 0 || info.dli_fname == nullptr) return {};
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return info.dli_fname;
  return resolved;
}

std::string besideThisLibrary(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  return thisLibraryDirectory() + '/' + path;
}

void pinThisLibrary() {
  // Linked with -z nodelete: nothing to do at run time.
}

std::string errorText(unsigned long code) {
  return std::string(std::strerror(static_cast<int>(code))) + " (errno " + std::to_string(code) +
         ")";
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::uint32_t processId() { return static_cast<std::uint32_t>(getpid()); }
std::uint32_t threadId() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

bool LogFile::open(const std::string& path, std::string& problem) {
  // O_APPEND places every write at the current end of the file. kOwnerOnly applies only when this
  // call creates the file, and O_CLOEXEC keeps the descriptor out of child programs.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) {
    problem = "cannot open the log " + path + ": " + errorText(static_cast<unsigned long>(errno));
    return false;
  }
  handle_ = fd;
  isFile_ = true;
  return true;
}

void LogFile::append(const std::string& text) {
  const int fd = isFile_ ? static_cast<int>(handle_) : STDERR_FILENO;
  const char* at = text.data();
  std::size_t left = text.size();
  // Repeats after a partial write and after EINTR, and gives up silently on any other failure.
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a log that cannot be written must not stop the exchange
    at += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace vexa::spy::sys
