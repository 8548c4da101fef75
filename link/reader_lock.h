// What the reader lock shares between the processes of the machine: where it
// lies and the record of who holds the reader. Read by the library's reader
// lock (reader_lock_win.cpp, reader_lock_posix.cpp) and by `vexa doctor`,
// which names the holder; the layout is the same for 32- and 64-bit
// processes.
//
//   Linux    one System V shared memory segment under kReaderLockKey, mode
//            0666, holding SharedReaderLock: the lock is a priority-
//            inheritance futex in it, which the kernel hands on when its
//            holder dies
//   Windows  a named mutex (abandoned when its holder dies, and then taken
//            over), and a named file mapping holding SharedReaderLock for
//            the record alone
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vexa::link {

// "VEXA": the segment's key (Linux).
inline constexpr int32_t kReaderLockKey = 0x56455841;
inline constexpr unsigned kReaderLockMode = 0666;

#if defined(_WIN32)
// Global: the namespace every session shares, so that a service in session
// 0 and a user's program meet at the same objects. Local (the session's own)
// where the global one cannot be had: a program without the privilege to
// create a global file mapping, an object there that denies access.
inline constexpr const wchar_t* kReaderMutexNames[] = {L"Global\\vexa-reader",
                                                       L"Local\\vexa-reader"};
inline constexpr const wchar_t* kReaderRecordNames[] = {L"Global\\vexa-reader-holder",
                                                        L"Local\\vexa-reader-holder"};
#endif

// Layout 1. A segment or mapping that holds another value here is not ours
// (or of another layout): the lock is then not used.
inline constexpr uint32_t kReaderLockMagic = 0x31584556;  // "VEX1"

inline constexpr int kHolderNameBytes = 64;

// Written by the holder when it takes the reader and cleared (pid 0) when it
// releases it. `sequence` is odd while a holder writes, so a reader in
// another process can tell a whole record from a half-written one.
struct HolderRecord {
  uint32_t sequence;
  int32_t pid;  // 0: nobody holds the reader
  int32_t tid;  // Linux: the holding thread, whose id the lock word carries
  uint32_t reserved;
  // Linux: the holder's start time (clock ticks after boot, from
  // /proc/PID/stat), which tells the holder from a later process that got
  // its id.
  uint64_t processStart;
  // When the holder took the reader: milliseconds of the system's monotonic
  // clock (Linux CLOCK_MONOTONIC, Windows GetTickCount64).
  int64_t sinceMs;
  char name[kHolderNameBytes];  // the holder's program, UTF-8, NUL-terminated
};

struct SharedReaderLock {
  uint32_t magic;
  // Linux: 0 when free, else the holder's thread id with the kernel's
  // waiter and owner-died bits (FUTEX_LOCK_PI's protocol).
  uint32_t word;
  HolderRecord holder;
};

static_assert(offsetof(SharedReaderLock, holder) == 8);
static_assert(offsetof(HolderRecord, processStart) == 16);
static_assert(offsetof(HolderRecord, name) == 32);
static_assert(sizeof(SharedReaderLock) == 104);

// The holder's side of the record: `sequence` made odd, the fields written,
// then made even again. A reader takes `sequence`, the fields, then
// `sequence` again, and keeps what it read when both are the same even
// number. The library runs on x86 and x86-64, whose processors keep stores
// in order and loads in order; the compiler is kept from reordering them
// (a fence for the compiler alone, which ThreadSanitizer also accepts).
inline void beginHolderRecord(HolderRecord& record) {
  const uint32_t odd = (__atomic_load_n(&record.sequence, __ATOMIC_RELAXED) + 1) | 1;
  __atomic_store_n(&record.sequence, odd, __ATOMIC_RELAXED);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
}
inline void endHolderRecord(HolderRecord& record) {
  __atomic_store_n(&record.sequence, __atomic_load_n(&record.sequence, __ATOMIC_RELAXED) + 1,
                   __ATOMIC_RELEASE);
}
// The reader's side: `copy` gets the record; false when it was being
// written.
inline bool readHolderRecord(const HolderRecord& record, HolderRecord& copy) {
  const uint32_t before = __atomic_load_n(&record.sequence, __ATOMIC_ACQUIRE);
  if ((before & 1) != 0) return false;
  __builtin_memcpy(&copy, &record, sizeof copy);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  return __atomic_load_n(&record.sequence, __ATOMIC_RELAXED) == before;
}

}  // namespace vexa::link
