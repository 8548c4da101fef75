// What the spy and the bridge need from the operating system. One source
// file per platform: system_posix.cpp, system_windows.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::spy::sys {

// A library loaded by path, or why it could not be.
struct Library {
  void* handle = nullptr;
  std::string problem;
};
// Loads the library at `path` (its own directory is searched for what it
// needs). The spy keeps it for the life of the process; the bridge's host
// releases it after each exchange.
Library loadLibrary(const std::string& path);
void* findFunction(void* library, const char* name);
// The file the system loaded for `library`.
std::string libraryPath(void* library);

// `path` as it stands when absolute, else taken from the directory of the
// library this code is linked into.
std::string besideThisLibrary(const std::string& path);
// Keeps the library this code is linked into loaded until the process ends,
// however often the application releases it.
void pinThisLibrary();

// The system's text for one of its error codes (errno, GetLastError()),
// with the code.
std::string errorText(unsigned long code);

// The variable's value; empty when unset.
std::string environment(const char* name);
std::uint32_t processId();
std::uint32_t threadId();

// Where log lines go: a file opened for appending, created readable and
// writable by its owner only, or the process's standard error.
class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  // Returns false, and leaves standard error as the destination, with the
  // reason in `problem`.
  bool open(const std::string& path, std::string& problem);
  // Appends `text` in one write, so that lines of several processes
  // sharing a file do not interleave.
  void append(const std::string& text);

 private:
  std::intptr_t handle_ = 0;
  bool isFile_ = false;
};

}  // namespace vexa::spy::sys
