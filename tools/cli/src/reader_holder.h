// Who holds the reader: the process that is in an exchange with it, as the
// library's reader lock records it (link/reader_lock.h). Used by `vexa
// doctor`. One source file per platform: reader_holder_posix.cpp,
// reader_holder_windows.cpp.
#pragma once

#include <stdint.h>

#include <string>

namespace vexa::cli::sys {

struct ReaderHolder {
  bool held = false;    // a process is in an exchange with the reader
  int32_t pid = 0;      // 0 when the holder is not recorded
  std::string program;  // the holder's program, printable characters only
  int64_t heldForMs = 0;
};

// Looks once, without waiting. (On Windows a free lock is taken and given
// back in the same instant: that is how a mutex tells whether it is held.)
ReaderHolder findReaderHolder();

// The record's program name, cut at its end or its size, each byte outside
// printable ASCII replaced by '?' (it comes from another process).
inline std::string printableName(const char* name, int size) {
  constexpr char kFirstPrintable = ' ';
  constexpr char kLastPrintable = '~';
  std::string out;
  for (int i = 0; i < size && name[i] != '\0'; ++i) {
    const char c = name[i];
    out.push_back(c >= kFirstPrintable && c <= kLastPrintable ? c : '?');
  }
  return out;
}

}  // namespace vexa::cli::sys
