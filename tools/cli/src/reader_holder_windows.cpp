#include <windows.h>

#include "reader_holder.h"
#include "reader_lock.h"

namespace vexa::cli::sys {

namespace {
constexpr int kRecordTries = 100;

// Whether the mutex is held: a wait of no time that succeeds is given back
// at once (an abandoned one is thereby taken over, as the next exchange
// would).
bool mutexHeld() {
  for (const wchar_t* name : vexa::link::kReaderMutexNames) {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name);
    if (mutex == nullptr) continue;
    const DWORD result = WaitForSingleObject(mutex, 0);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(mutex);
    CloseHandle(mutex);
    return result == WAIT_TIMEOUT;
  }
  return false;
}

bool processRuns(int32_t pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
}

// The record in the mapping of that name, when it names a running holder.
bool readRecord(const wchar_t* name, ReaderHolder& holder) {
  using namespace vexa::link;
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name);
  if (mapping == nullptr) return false;
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(SharedReaderLock));
  CloseHandle(mapping);
  if (view == nullptr) return false;
  const auto* shared = static_cast<const SharedReaderLock*>(view);
  bool found = false;
  if (__atomic_load_n(&shared->magic, __ATOMIC_RELAXED) == kReaderLockMagic) {
    const HolderRecord& record = shared->holder;
    for (int i = 0; i < kRecordTries; ++i) {
      HolderRecord copy;
      if (!readHolderRecord(record, copy)) continue;
      found = copy.pid != 0 && processRuns(copy.pid);
      if (found) {
        holder.pid = copy.pid;
        holder.program = printableName(copy.name, kHolderNameBytes);
        holder.heldForMs = static_cast<int64_t>(GetTickCount64()) - copy.sinceMs;
      }
      break;
    }
  }
  UnmapViewOfFile(view);
  return found;
}
}  // namespace

ReaderHolder findReaderHolder() {
  ReaderHolder holder;
  if (!mutexHeld()) return holder;
  holder.held = true;
  for (const wchar_t* name : vexa::link::kReaderRecordNames) {
    if (readRecord(name, holder)) break;
  }
  return holder;
}

}  // namespace vexa::cli::sys
