// The reader lock on Linux: a priority-inheritance futex in a System V
// shared memory segment (reader_lock.h). Taking and releasing it when no
// other process holds it are one compare-and-swap each, with no system call;
// a waiter sleeps in the kernel (FUTEX_LOCK_PI), which knows the holder by
// its thread id and, when the holder dies, hands the lock to a waiter. A
// holder that died while nobody waited leaves its id in the word: the next
// process hears from the kernel that no such thread exists and takes the
// lock over. The segment is no file; it stays until the machine restarts (or
// `ipcrm -M`), all zero (free) when made.
#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "lock.h"
#include "reader_lock.h"

namespace vexa::link {

namespace {

// How long a waiter sleeps before it looks whether the holder still lives
// (it is woken at once when the lock is released or its holder dies).
constexpr long kHolderCheckSeconds = 1;
// After the kernel found the word and its own record at odds, which passes
// when the waiters it had recorded have left: a pause, and at most this many
// (10 s) before the exchange goes ahead without the lock.
constexpr long kInconsistentPauseNs = 10 * 1000 * 1000;
constexpr int kInconsistentTries = 1000;
constexpr long kNsPerMs = 1000 * 1000;
constexpr long kMsPerSecond = 1000;
// /proc/PID/stat: the start time is the 22nd field; the 3rd follows the
// closing parenthesis of the program name.
constexpr int kStartTimeFieldAfterName = 22 - 3;
constexpr int kDecimalBase = 10;
constexpr size_t kStatBytes = 1024;
constexpr size_t kStatPathBytes = 40;

SharedReaderLock* shared = nullptr;
bool attached = false;  // attaching was tried (once per process)
bool held = false;      // the current exchange holds the shared lock

// This process and thread, found at the first exchange (again after fork).
struct ProcessFacts {
  bool known = false;
  int32_t pid = 0;
  uint64_t start = 0;
  char name[kHolderNameBytes] = {};
};
ProcessFacts self;
thread_local int32_t threadId = 0;

void forgetFactsInChild() {
  self.known = false;
  threadId = 0;
  held = false;
}

long futex(uint32_t* word, int op, const timespec* timeout) {
  return syscall(SYS_futex, word, op, 0, timeout, nullptr, 0);
}

bool swapWord(uint32_t expected, uint32_t desired) {
  return __atomic_compare_exchange_n(&shared->word, &expected, desired, false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_RELAXED);
}

// The start time of process `pid` (0: this one), 0 when it does not exist or
// cannot be read.
uint64_t startTimeOf(int32_t pid) {
  char path[kStatPathBytes] = "/proc/self/stat";
  if (pid != 0) snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[kStatBytes];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  // The program name, in parentheses, may hold spaces and parentheses: the
  // fields are counted from the last ')'.
  const char* p = strrchr(text, ')');
  if (p == nullptr) return 0;
  for (int field = 0; field < kStartTimeFieldAfterName && *p != '\0'; ++p) {
    if (*p == ' ') ++field;
  }
  return strtoull(p, nullptr, kDecimalBase);
}

void learnProcess() {
  self.pid = static_cast<int32_t>(getpid());
  self.start = startTimeOf(0);
  const char* name = program_invocation_short_name;
  int i = 0;
  for (; name != nullptr && name[i] != '\0' && i < kHolderNameBytes - 1; ++i)
    self.name[i] = name[i];
  self.name[i] = '\0';
  self.known = true;
}

void attach() {
  attached = true;
  pthread_atfork(nullptr, nullptr, forgetFactsInChild);
  int id = shmget(kReaderLockKey, sizeof(SharedReaderLock), IPC_CREAT | kReaderLockMode);
  // A segment of another size under the key is not refused by shmget with
  // size 0; its size and magic are checked below.
  if (id < 0) id = shmget(kReaderLockKey, 0, 0);
  if (id < 0) return;
  shmid_ds info;
  if (shmctl(id, IPC_STAT, &info) != 0 || info.shm_segsz < sizeof(SharedReaderLock)) return;
  void* at = shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) return;
  auto* segment = static_cast<SharedReaderLock*>(at);
  uint32_t magic = 0;
  __atomic_compare_exchange_n(&segment->magic, &magic, kReaderLockMagic, false, __ATOMIC_ACQ_REL,
                              __ATOMIC_ACQUIRE);
  if (magic != 0 && magic != kReaderLockMagic) {
    shmdt(at);
    return;
  }
  shared = segment;
}

int64_t monotonicMs(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * kMsPerSecond + now.tv_nsec / kNsPerMs;
}

// Whether the thread named by `word` is no longer the holder that recorded
// itself: its process has gone, or another process has its id since.
bool holderGone(uint32_t word) {
  HolderRecord record;
  if (!readHolderRecord(shared->holder, record) || record.pid == 0) return false;
  if (static_cast<uint32_t>(record.tid) != (word & FUTEX_TID_MASK)) return false;
  return startTimeOf(record.pid) != record.processStart;
}

bool lockShared() {
  const uint32_t me = static_cast<uint32_t>(threadId);
  if (swapWord(0, me)) return true;
  int inconsistent = 0;
  for (;;) {
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);  // FUTEX_LOCK_PI's clock
    deadline.tv_sec += kHolderCheckSeconds;
    if (futex(&shared->word, FUTEX_LOCK_PI, &deadline) == 0) return true;
    const int error = errno;
    const uint32_t seen = __atomic_load_n(&shared->word, __ATOMIC_RELAXED);
    switch (error) {
      case EINTR:
      case EAGAIN:  // the holder is exiting: try again
        break;
      case ESRCH:  // no thread has the id in the word: its holder died
      case EPERM:  // an id no process can hold
        if (swapWord(seen, me)) return true;
        break;
      case ETIMEDOUT:
        if (holderGone(seen) && swapWord(seen, me)) return true;
        break;
      case EDEADLK:  // the word already names this thread (a dead holder's id, reused)
        return true;
      case EINVAL: {
        if (++inconsistent > kInconsistentTries) return false;
        const timespec pause{0, kInconsistentPauseNs};
        nanosleep(&pause, nullptr);
        break;
      }
      default:  // no priority-inheritance futexes here: go ahead without
        return false;
    }
  }
}

void recordHolder() {
  HolderRecord& record = shared->holder;
  beginHolderRecord(record);
  record.pid = self.pid;
  record.tid = threadId;
  record.processStart = self.start;
  record.sinceMs = monotonicMs(CLOCK_MONOTONIC_COARSE);
  for (int i = 0; i < kHolderNameBytes; ++i) record.name[i] = self.name[i];
  endHolderRecord(record);
}

void clearHolder() {
  HolderRecord& record = shared->holder;
  beginHolderRecord(record);
  record.pid = 0;
  endHolderRecord(record);
}

}  // namespace

void acquireReaderLock() {
  if (!attached) attach();
  if (shared == nullptr) return;
  if (!self.known) learnProcess();
  if (threadId == 0) threadId = static_cast<int32_t>(gettid());
  held = lockShared();
  if (held) recordHolder();
}

void releaseReaderLock() {
  if (!held) return;
  held = false;
  clearHolder();
  if (!swapWord(static_cast<uint32_t>(threadId), 0)) {
    // Waiters, or the kernel's owner-died mark: the kernel hands it on.
    futex(&shared->word, FUTEX_UNLOCK_PI, nullptr);
  }
}

// The segment stays attached until the process ends: a destructor run at
// exit cannot tell whether another thread is still in an exchange.
void closeReaderLock() {}

}  // namespace vexa::link
