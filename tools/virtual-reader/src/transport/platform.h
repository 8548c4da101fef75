// What the virtual reader needs from the operating system. One source file
// per platform implements it.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::virtual_reader {

// Writes `contents` to a temporary file of its own beside `path` (the
// name taken with exclusive creation), flushes it to the disk, then
// renames it over `path` (keeping the mode of the file it replaces), so
// that readers of `path` see the old file or the new one and never a part,
// whenever the writer is killed or the power fails. On any failure the
// temporary is removed and `path` is left as it was. Returns an empty
// string, or the problem.
std::string replaceFileAtomically(const std::string& path, const std::string& contents);

// A path given in UTF-8 (by the field functions' callers) as the file
// functions of this system take it: unchanged on Linux, in the ANSI code
// page on Windows (where the reader opens files by their narrow names).
std::string pathFromUtf8(const std::string& utf8);

// Keeps this library loaded until the process ends, however often the
// application releases it, so that the field lives from one exchange to
// the next.
void pinThisModule();

// What tells one version of a file from the next without reading it: its
// size, modification time and (where the system has one) file number.
// A file that is not there has the empty stamp.
struct FileStamp {
  bool exists = false;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // in the system's finest unit
  std::uint64_t fileNumber = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp stampOf(const std::string& path);

// An exclusive lock between processes, on a lock file of its own (locking
// the field file itself would not survive its replacement by rename). The
// lock file also holds a generation number, which every process that saves
// the field counts up, so that the others know to load it again.
class ProcessLock {
 public:
  explicit ProcessLock(std::string path);
  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  // Waits for the lock (opening or creating the file the first time).
  // Returns an empty string, or the problem; the lock is then not held.
  std::string acquire();
  void release();

  // Only while the lock is held. A lock file without a number reads as 0.
  std::uint64_t generation();
  void setGeneration(std::uint64_t generation);

 private:
  std::string path_;
  std::intptr_t handle_;  // a file descriptor or a HANDLE; kNoHandle when not open
};

}  // namespace vexa::virtual_reader
