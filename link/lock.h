// The library's two locks. The command lock serialises the command
// sequences of one process (lock_win.cpp, lock_posix.cpp). The reader lock
// keeps the exchanges of different processes apart: it is held from the
// transport's load to its release, around the frame's write and the
// reply's read (reader_lock_win.cpp, reader_lock_posix.cpp; what it shares
// between processes is in reader_lock.h). The reader lock is only ever
// taken under the command lock, so one thread of a process at a time waits
// for it.
#pragma once

namespace vexa::link {

void acquireCommandLock();
void releaseCommandLock();

// Waits until no other process is in an exchange with the reader. Where the
// lock across processes cannot be had (no shared memory, a name taken by
// something else), the exchange goes ahead under the command lock alone.
void acquireReaderLock();
void releaseReaderLock();
// Releases what the reader lock keeps open for the process (Windows: when
// the library is unloaded while the process goes on).
void closeReaderLock();

// Holds the command lock for its lifetime; ownership moves with the object.
class CommandLock {
 public:
  CommandLock() : held_(true) { acquireCommandLock(); }
  CommandLock(CommandLock&& other) : held_(other.held_) { other.held_ = false; }
  CommandLock(const CommandLock&) = delete;
  CommandLock& operator=(const CommandLock&) = delete;
  CommandLock& operator=(CommandLock&&) = delete;
  ~CommandLock() {
    if (held_) releaseCommandLock();
  }

 private:
  bool held_;
};

// Holds the reader lock for its scope: one exchange.
class ReaderLock {
 public:
  ReaderLock() { acquireReaderLock(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;
  ~ReaderLock() { releaseReaderLock(); }
};

}  // namespace vexa::link
