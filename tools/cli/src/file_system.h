// What the tool asks of the operating system about the files it reads and
// writes: opening a file to read and telling what it is (a file, a pipe, a
// directory, a device), and replacing a file atomically (a temporary file
// beside it, flushed to disk, renamed over it). One source file per
// platform: file_system_posix.cpp, file_system_windows.cpp. The reasons are
// a few words for the end of a message: "no such file", "is a directory".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::cli::files {

inline constexpr const char* kNoSuchFile = "no such file";
inline constexpr const char* kIsDirectory = "is a directory";
inline constexpr const char* kIsDevice = "is a device, not a file";
inline constexpr const char* kPermissionDenied = "permission denied";

// What a path names.
enum class Kind { kMissing, kRegular, kPipe, kDirectory, kDevice, kOther };
// The kind of `path`, following symbolic links; kMissing also when it
// cannot be asked (the reason in `problem`).
Kind kindOf(const std::string& path, std::string& problem);

// A file open for reading.
class Reader {
 public:
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader();

  // Opens `path` (a directory is not opened); empty, or the reason.
  std::string open(const std::string& path);
  // What the open file is.
  Kind kind() const;
  // Up to `size` bytes into `into`: how many (0 at the end), or -1 with
  // the reason in `problem`.
  std::ptrdiff_t read(char* into, std::size_t size, std::string& problem);

 private:
  std::intptr_t handle_ = -1;  // a file descriptor or a HANDLE
};

// Replaces the file at `path` with `bytes`: a new file in the same
// directory (the permissions a new file gets), written, flushed to disk and
// renamed over `path` (a symbolic link's target on POSIX). On any failure
// the temporary file is removed and `path` is left exactly as it was.
// Empty, or the reason.
std::string replaceWhole(const std::string& path, std::string_view bytes);

// A temporary file's name beside `path`, unique to the process and the
// attempt: ".NAME.vexa-PROCESS-ATTEMPT.tmp" in the same directory.
inline std::string temporaryBeside(const std::string& path, const char* separators,
                                   unsigned long process, unsigned attempt) {
  const auto slash = path.find_last_of(separators);
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, nameAt) + "." + path.substr(nameAt) + ".vexa-" + std::to_string(process) +
         "-" + std::to_string(attempt) + ".tmp";
}

}  // namespace vexa::cli::files
