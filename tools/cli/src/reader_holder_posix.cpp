#include <linux/futex.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <time.h>

#include "reader_holder.h"
#include "reader_lock.h"

namespace vexa::cli::sys {

namespace {
constexpr int kRecordTries = 100;
constexpr int64_t kMsPerSecond = 1000;
constexpr long kNsPerMs = 1000 * 1000;

// Whether thread `tid` exists (/proc has an entry for every thread id).
bool threadExists(uint32_t tid) {
  struct stat info;
  return stat(("/proc/" + std::to_string(tid)).c_str(), &info) == 0;
}

int64_t monotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kMsPerSecond + now.tv_nsec / kNsPerMs;
}
}  // namespace

ReaderHolder findReaderHolder() {
  using namespace vexa::link;
  ReaderHolder holder;
  const int id = shmget(kReaderLockKey, 0, 0);
  if (id < 0) return holder;  // no program has used the reader since the machine started
  shmid_ds info;
  if (shmctl(id, IPC_STAT, &info) != 0 || info.shm_segsz < sizeof(SharedReaderLock)) return holder;
  const void* at = shmat(id, nullptr, SHM_RDONLY);
  if (at == reinterpret_cast<void*>(-1)) return holder;
  const auto* shared = static_cast<const SharedReaderLock*>(at);
  const uint32_t word = __atomic_load_n(&shared->word, __ATOMIC_ACQUIRE);
  const uint32_t tid = word & FUTEX_TID_MASK;
  // A holder that died leaves its id until the next exchange takes over.
  if (__atomic_load_n(&shared->magic, __ATOMIC_RELAXED) == kReaderLockMagic && tid != 0 &&
      threadExists(tid)) {
    holder.held = true;
    const HolderRecord& record = shared->holder;
    for (int i = 0; i < kRecordTries; ++i) {
      HolderRecord copy;
      if (!readHolderRecord(record, copy)) continue;
      if (copy.pid != 0 && static_cast<uint32_t>(copy.tid) == tid) {
        holder.pid = copy.pid;
        holder.program = printableName(copy.name, kHolderNameBytes);
        holder.heldForMs = monotonicMs() - copy.sinceMs;
      }
      break;
    }
  }
  shmdt(at);
  return holder;
}

}  // namespace vexa::cli::sys
