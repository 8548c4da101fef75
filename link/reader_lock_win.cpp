// The reader lock on Windows: a named mutex in the global namespace
// (reader_lock.h), opened at the first exchange and kept for the process's
// life, and a named file mapping beside it with the record of who holds the
// reader. A mutex whose holder died is abandoned; the next waiter gets it
// (WAIT_ABANDONED) and goes on as with any other. Both objects grant every
// user what sharing them needs (waiting and releasing; reading and writing
// the record) and no more, so that a service and the programs of any user
// meet at them; the library builds that security descriptor itself, since
// the functions that parse one are not in KERNEL32.
#include <windows.h>

#include "lock.h"
#include "reader_lock.h"

namespace vexa::link {

namespace {

constexpr DWORD kMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;
constexpr DWORD kRecordAccess = FILE_MAP_READ | FILE_MAP_WRITE;
constexpr DWORD kRecordRights = SECTION_QUERY | SECTION_MAP_READ | SECTION_MAP_WRITE;
constexpr DWORD kModulePathUnits = MAX_PATH;

// UTF-16 and UTF-8, for the program's name.
constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kHighSurrogateLast = 0xDBFF;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kLowSurrogateLast = 0xDFFF;
constexpr uint32_t kSupplementaryFirst = 0x10000;
constexpr int kSurrogateBits = 10;
constexpr uint32_t kOneByteEnd = 0x80;
constexpr uint32_t kTwoByteEnd = 0x800;
constexpr uint32_t kThreeByteEnd = 0x10000;
constexpr int kContinuationBits = 6;
constexpr uint32_t kContinuationMark = 0x80;
constexpr uint32_t kContinuationMask = 0x3F;
constexpr uint8_t kLeadMark[] = {0, 0, 0xC0, 0xE0, 0xF0};  // by the sequence's length

// A DACL with one entry granting `mask` to Everyone (S-1-1-0). The ACE's
// SidStart holds the SID's first four bytes; the other eight follow it.
struct EveryoneDacl {
  ACL acl;
  ACCESS_ALLOWED_ACE ace;
  DWORD sidRest[2];
};
constexpr DWORD kWorldSidStart = 0x00000101;  // revision 1, one sub-authority, authority 0 0 ...
constexpr DWORD kWorldSidAuthorityEnd = 0x01000000;  // ... 0 0 0 1 (SECURITY_WORLD_SID_AUTHORITY)
constexpr DWORD kWorldSidRid = 0;                    // SECURITY_WORLD_RID

struct OpenToEveryone {
  EveryoneDacl dacl;
  SECURITY_DESCRIPTOR descriptor;
  SECURITY_ATTRIBUTES attributes;

  explicit OpenToEveryone(DWORD mask) {
    dacl.acl.AclRevision = ACL_REVISION;
    dacl.acl.Sbz1 = 0;
    dacl.acl.AclSize = sizeof dacl;
    dacl.acl.AceCount = 1;
    dacl.acl.Sbz2 = 0;
    dacl.ace.Header.AceType = ACCESS_ALLOWED_ACE_TYPE;
    dacl.ace.Header.AceFlags = 0;
    dacl.ace.Header.AceSize = sizeof dacl - sizeof dacl.acl;
    dacl.ace.Mask = mask;
    dacl.ace.SidStart = kWorldSidStart;
    dacl.sidRest[0] = kWorldSidAuthorityEnd;
    dacl.sidRest[1] = kWorldSidRid;
    descriptor.Revision = SECURITY_DESCRIPTOR_REVISION;
    descriptor.Sbz1 = 0;
    descriptor.Control = SE_DACL_PRESENT;
    descriptor.Owner = nullptr;
    descriptor.Group = nullptr;
    descriptor.Sacl = nullptr;
    descriptor.Dacl = &dacl.acl;
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = FALSE;
  }
};

HANDLE readerMutex = nullptr;
HANDLE recordMapping = nullptr;
SharedReaderLock* shared = nullptr;  // the record's view
bool opened = false;                 // opening was tried (once per process)
bool held = false;                   // the current exchange holds the mutex

int32_t processId = 0;
char programName[kHolderNameBytes];

HANDLE openMutex() {
  OpenToEveryone security(kMutexAccess);
  for (const wchar_t* name : kReaderMutexNames) {
    HANDLE mutex = CreateMutexExW(&security.attributes, name, 0, kMutexAccess);
    if (mutex != nullptr) return mutex;
  }
  return nullptr;
}

void openRecord() {
  OpenToEveryone security(kRecordRights);
  for (const wchar_t* name : kReaderRecordNames) {
    // Opened first: creating one in the global namespace needs a privilege
    // that opening it does not.
    HANDLE mapping = OpenFileMappingW(kRecordAccess, FALSE, name);
    if (mapping == nullptr) {
      mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &security.attributes, PAGE_READWRITE, 0,
                                   sizeof(SharedReaderLock), name);
    }
    if (mapping == nullptr) continue;
    void* view = MapViewOfFile(mapping, kRecordAccess, 0, 0, sizeof(SharedReaderLock));
    if (view != nullptr) {
      auto* record = static_cast<SharedReaderLock*>(view);
      uint32_t magic = 0;
      __atomic_compare_exchange_n(&record->magic, &magic, kReaderLockMagic, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE);
      if (magic == 0 || magic == kReaderLockMagic) {
        recordMapping = mapping;
        shared = record;
        return;
      }
      UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
  }
}

// UTF-16 to UTF-8, as much as fits `size` bytes with the terminating zero;
// an unpaired surrogate becomes '?'.
void toUtf8(const wchar_t* text, char* out, int size) {
  auto unit = [text](int i) { return static_cast<uint32_t>(static_cast<uint16_t>(text[i])); };
  int n = 0;
  for (int i = 0; text[i] != 0; ++i) {
    uint32_t c = unit(i);
    const bool high = c >= kHighSurrogateFirst && c <= kHighSurrogateLast;
    if (high && unit(i + 1) >= kLowSurrogateFirst && unit(i + 1) <= kLowSurrogateLast) {
      c = kSupplementaryFirst + ((c - kHighSurrogateFirst) << kSurrogateBits) +
          (unit(i + 1) - kLowSurrogateFirst);
      ++i;
    } else if (c >= kHighSurrogateFirst && c <= kLowSurrogateLast) {
      c = '?';
    }
    const int length = c < kOneByteEnd ? 1 : c < kTwoByteEnd ? 2 : c < kThreeByteEnd ? 3 : 4;
    if (n + length > size - 1) break;
    if (length == 1) {
      out[n++] = static_cast<char>(c);
      continue;
    }
    out[n++] = static_cast<char>(kLeadMark[length] | (c >> (kContinuationBits * (length - 1))));
    for (int k = length - 2; k >= 0; --k) {
      out[n++] = static_cast<char>(kContinuationMark |
                                   ((c >> (kContinuationBits * k)) & kContinuationMask));
    }
  }
  out[n] = '\0';
}

void learnProcess() {
  processId = static_cast<int32_t>(GetCurrentProcessId());
  static wchar_t path[kModulePathUnits];
  const DWORD length = GetModuleFileNameW(nullptr, path, kModulePathUnits);
  path[length < kModulePathUnits ? length : kModulePathUnits - 1] = 0;
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p != 0; ++p) {
    if (*p == L'\\' || *p == L'/') name = p + 1;
  }
  toUtf8(name, programName, kHolderNameBytes);
}

void open() {
  opened = true;
  readerMutex = openMutex();
  if (readerMutex == nullptr) return;
  openRecord();
  learnProcess();
}

void recordHolder() {
  HolderRecord& record = shared->holder;
  beginHolderRecord(record);
  record.pid = processId;
  record.tid = static_cast<int32_t>(GetCurrentThreadId());
  record.processStart = 0;
  record.sinceMs = static_cast<int64_t>(GetTickCount64());
  for (int i = 0; i < kHolderNameBytes; ++i) record.name[i] = programName[i];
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
  if (!opened) open();
  if (readerMutex == nullptr) return;
  const DWORD result = WaitForSingleObject(readerMutex, INFINITE);
  // WAIT_ABANDONED: the holder died in its exchange; the mutex is now ours.
  held = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  if (held && shared != nullptr) recordHolder();
}

void releaseReaderLock() {
  if (!held) return;
  held = false;
  if (shared != nullptr) clearHolder();
  ReleaseMutex(readerMutex);
}

void closeReaderLock() {
  if (shared != nullptr) UnmapViewOfFile(shared);
  if (recordMapping != nullptr) CloseHandle(recordMapping);
  if (readerMutex != nullptr) CloseHandle(readerMutex);
  shared = nullptr;
  recordMapping = nullptr;
  readerMutex = nullptr;
  opened = false;
}

}  // namespace vexa::link
