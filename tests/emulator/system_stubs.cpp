/*
 * Builds the stub page that stands in for KERNEL32 and the transport library, and judges each call
 * into the DLL by what the stubs saw. place hands out 16-byte slots from the page start and wraps
 * each handler to count calls, and bind resolves imports to those slots or to new traps. Handlers
 * either record problems through fail or end the call through machine_.stop. afterCall turns the
 * problems and any per-call imbalance into failures, then resets the references, the mutex hold
 * and the locks. The mutex's creation and the mapped view last for the DLL's life.
 */
#include "system_stubs.h"

#include <strings.h>

#include <algorithm>

#include "hex.h"

namespace vexa::emulator {

namespace {

constexpr uint32_t kPageSize = 0x1000;
// With 0x1000-byte pages this gives (0x1000 - 16) / 16 = 255 stub slots before the return slot,
// and the constructor takes 19 of them.
constexpr uint32_t kStubSpacing = 16;
// The x86 HLT opcode, used to fill the return slot.
constexpr uint8_t kHlt = 0xF4;

constexpr const char* kKernel32 = "KERNEL32.dll";
constexpr const char* kTransportFile = "Tevra.dll";
constexpr const char* kWriteName = "hidWriteData";
constexpr const char* kReadName = "hidReadData";
// The module handle LoadLibraryA gives for the transport: any value that is
// not null and not mapped, so that the DLL cannot mistake it for memory.
constexpr uint32_t kTevraHandle = 0x7E5A0000;
constexpr size_t kMaxPath = 260;
// GetProcAddress takes an ordinal where the name pointer's high word is 0.
constexpr uint32_t kOrdinalLimit = 0x10000;
constexpr uint32_t kTrue = 1;
constexpr uint32_t kFalse = 0;

// An SRWLOCK is one pointer-sized word: 0 is unlocked; an exclusive owner
// sets bit 0.
constexpr uint32_t kLockFree = 0;
constexpr uint32_t kLockHeld = 1;
constexpr uint32_t kLockSize = 4;

// The fake transport's limits (fake_transport.h): it keeps at most this many
// bytes of a frame.
constexpr int32_t kMaxFrame = 512;

// Stack argument bytes each stub is placed with: four per 32-bit argument.
constexpr uint16_t kNoArgs = 0;
constexpr uint16_t kOneArg = 4;
constexpr uint16_t kTwoArgs = 8;
constexpr uint16_t kThreeArgs = 12;
constexpr uint16_t kFourArgs = 16;
constexpr uint16_t kFiveArgs = 20;
constexpr uint16_t kSixArgs = 24;

// The reader lock's objects: handles that are not null and not memory.
constexpr uint32_t kMutexHandle = 0x7E5B0004;
constexpr uint32_t kMappingHandle = 0x7E5B0008;
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
constexpr uint32_t kInfinite = 0xFFFFFFFF;
// createMutex requires both rights together: SYNCHRONIZE to wait on the handle and
// MUTEX_MODIFY_STATE to release it.
constexpr uint32_t kMutexModifyState = 0x0001;
constexpr uint32_t kSynchronize = 0x00100000;
constexpr uint32_t kProcessId = 0x1234;
constexpr uint32_t kThreadId = 0x1238;
constexpr uint32_t kTicks = 0x00C0FFEE;
const std::u16string kProgramPath = u"C:\\app\\emulated.exe";
constexpr uint32_t kWideUnit = 2;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// The return slot is the page's last 16 bytes. The view page is the page right after this one,
// mapped on the first MapViewOfFile.
SystemStubs::SystemStubs(Machine& machine, uint32_t page)
    : machine_(machine),
      page_(page),
      next_(page),
      returnAddress_(page + kPageSize - kStubSpacing),
      viewPage_(page + kPageSize) {
  const uint8_t stop[kStubSpacing] = {kHlt, kHlt, kHlt, kHlt, kHlt, kHlt, kHlt, kHlt,
                                      kHlt, kHlt, kHlt, kHlt, kHlt, kHlt, kHlt, kHlt};
  machine_.write(returnAddress_, stop, sizeof stop);

  using Args = std::vector<uint32_t>;
  kernel32_["LoadLibraryA"] =
      place("LoadLibraryA", kOneArg, [this](const Args& a) { return loadLibrary(a[0]); });
  kernel32_["GetProcAddress"] = place("GetProcAddress", kTwoArgs,
                                      [this](const Args& a) { return getProcAddress(a[0], a[1]); });
  kernel32_["FreeLibrary"] =
      place("FreeLibrary", kOneArg, [this](const Args& a) { return freeLibrary(a[0]); });
  kernel32_["AcquireSRWLockExclusive"] =
      place("AcquireSRWLockExclusive", kOneArg, [this](const Args& a) { return acquire(a[0]); });
  kernel32_["ReleaseSRWLockExclusive"] =
      place("ReleaseSRWLockExclusive", kOneArg, [this](const Args& a) { return release(a[0]); });
  // CreateMutexExW(attributes, name, flags, access): only the name and the desired access are
  // checked.
  kernel32_["CreateMutexExW"] =
      place("CreateMutexExW", kFourArgs, [this](const Args& a) { return createMutex(a[1], a[3]); });
  kernel32_["WaitForSingleObject"] =
      place("WaitForSingleObject", kTwoArgs, [this](const Args& a) { return waitFor(a[0], a[1]); });
  kernel32_["ReleaseMutex"] =
      place("ReleaseMutex", kOneArg, [this](const Args& a) { return releaseMutex(a[0]); });
  // No mapping exists before the DLL makes one.
  kernel32_["OpenFileMappingW"] =
      place("OpenFileMappingW", kThreeArgs, [](const Args&) { return 0u; });
  // Arguments 5 and 6 are the low half of the maximum size and the name; the high half is not
  // looked at.
  kernel32_["CreateFileMappingW"] = place(
      "CreateFileMappingW", kSixArgs, [this](const Args& a) { return createMapping(a[4], a[5]); });
  kernel32_["MapViewOfFile"] =
      place("MapViewOfFile", kFiveArgs, [this](const Args& a) { return mapView(a[0], a[4]); });
  kernel32_["UnmapViewOfFile"] =
      place("UnmapViewOfFile", kOneArg, [](const Args&) { return kTrue; });
  kernel32_["CloseHandle"] = place("CloseHandle", kOneArg, [](const Args&) { return kTrue; });
  kernel32_["GetCurrentProcessId"] =
      place("GetCurrentProcessId", kNoArgs, [](const Args&) { return kProcessId; });
  kernel32_["GetCurrentThreadId"] =
      place("GetCurrentThreadId", kNoArgs, [](const Args&) { return kThreadId; });
  kernel32_["GetTickCount64"] =
      place("GetTickCount64", kNoArgs, [](const Args&) { return kTicks; });
  kernel32_["GetModuleFileNameW"] = place("GetModuleFileNameW", kThreeArgs, [this](const Args& a) {
    return moduleFileName(a[0], a[1], a[2]);
  });
  writeStub_ = place("Tevra.dll!hidWriteData", kThreeArgs,
                     [this](const Args& a) { return hidWriteData(a[0], a[1], a[2]); });
  readStub_ = place("Tevra.dll!hidReadData", kThreeArgs,
                    [this](const Args& a) { return hidReadData(a[0], a[1], a[2]); });
}

// Registers handler at the next slot, wrapped so that every stub call, traps included, counts in
// stubCalls_. Throws once a slot would reach the return slot, so no slot overlaps the HLT bytes.
uint32_t SystemStubs::place(const char* name, uint16_t argumentBytes,
                            Machine::StubHandler handler) {
  if (next_ + kStubSpacing > returnAddress_) throw MachineError("the stub page is full");
  const uint32_t at = next_;
  next_ += kStubSpacing;
  machine_.placeStub(at, argumentBytes, name, [this, handler](const std::vector<uint32_t>& args) {
    ++stubCalls_;
    return handler(args);
  });
  return at;
}

uint32_t SystemStubs::bind(const PeImport& import) {
  // KERNEL32 matches in any letter case but only by name, so an import by ordinal or an unlisted
  // name gets a trap.
  if (strcasecmp(import.module.c_str(), kKernel32) == 0 && !import.ordinal) {
    const auto it = kernel32_.find(import.name);
    if (it != kernel32_.end()) return it->second;
  }
  // Unknown: a trap that ends the call. Its argument size is unknown, so it
  // never returns.
  const std::string name = import.describe();
  // Each unknown import gets its own trap and list entry, even when the name repeats, and each one
  // uses up a slot.
  unknown_.push_back(name);
  return place(name.c_str(), 0, [this, name](const std::vector<uint32_t>&) {
    machine_.stop("calls " + name + ", which the emulator does not provide");
    return 0u;
  });
}

void SystemStubs::script(const test::Script& script) {
  script_ = script;
  // As the fake transport's arm: counts cleared, -1 for "not called".
  record_ = test::TransportRecord{};
}

// Held locks and the mutex hold are cleared by afterCall instead, and mutexMade_ and the view
// persist.
void SystemStubs::beforeCall() {
  references_ = 0;
  loads_ = 0;
  problems_.clear();
}

void SystemStubs::afterCall(bool returned, std::vector<std::string>& failures) {
  for (const std::string& p : problems_) failures.push_back(p);
  problems_.clear();
  // A call cut short by a fault leaves unbalanced whatever it had begun.
  if (returned && loads_ > 1) {
    // loads_ counts refused loads too, so loading twice and freeing twice still fails here even
    // though references_ ends at 0.
    failures.push_back("LoadLibraryA(\"Tevra.dll\") called " + std::to_string(loads_) +
                       " times in one call");
  }
  if (returned && references_ != 0) {
    failures.push_back("LoadLibraryA(\"Tevra.dll\") not balanced by FreeLibrary: " +
                       std::to_string(references_) + " reference(s) left when the call returned");
  }
  // Cleared even after a fault, so a call cut short leaves nothing counted as loaded for the next
  // call.
  references_ = 0;
  if (mutexHeld_ && returned)
    failures.push_back("the reader lock (mutex) is still held when the call returned");
  mutexHeld_ = false;
  // Each held lock's word is written back to 0, so the next call's acquire does not stop on it.
  for (auto& [lock, held] : locks_) {
    if (!held) continue;
    if (returned) {
      failures.push_back("the lock at " + machine_.describe(lock) +
                         " is still held when the call returned");
    }
    held = false;
    machine_.write32(lock, kLockFree);
  }
}

// Only the exact, case-sensitive name Tevra.dll loads. loads_ rises before the reader-lock and
// presence checks. With kAbsent the load returns 0 and records no problem. Only a successful load
// adds a reference.
uint32_t SystemStubs::loadLibrary(uint32_t name) {
  std::string file;
  if (!machine_.readString(name, kMaxPath, file)) {
    fail("LoadLibraryA handed an unreadable name at " + hex(name));
    return 0;
  }
  if (file != kTransportFile) {
    fail("LoadLibraryA(" + quoted(file) + "): the only library to load is " +
         quoted(kTransportFile));
    return 0;
  }
  ++loads_;
  if (readerLockMissing("LoadLibraryA(\"Tevra.dll\")")) return 0;
  if (transport_ == test::TransportKind::kAbsent) return 0;
  ++references_;
  return kTevraHandle;
}

// Needs the transport handle while it is referenced, and a name given as a string. A transport
// variant that lacks a function yields 0 for it with no problem recorded.
uint32_t SystemStubs::getProcAddress(uint32_t module, uint32_t name) {
  if (module != kTevraHandle || !tevraLoaded()) {
    fail("GetProcAddress on module " + hex(module) + ", which is not a loaded Tevra.dll");
    return 0;
  }
  if (name < kOrdinalLimit) {
    fail("GetProcAddress by ordinal " + std::to_string(name) + "; the transport's are by name");
    return 0;
  }
  std::string function;
  if (!machine_.readString(name, kMaxPath, function)) {
    fail("GetProcAddress handed an unreadable name at " + hex(name));
    return 0;
  }
  if (function == kWriteName)
    return transport_ == test::TransportKind::kWithoutWrite ? 0 : writeStub_;
  if (function == kReadName) return transport_ == test::TransportKind::kWithoutRead ? 0 : readStub_;
  fail("GetProcAddress(Tevra.dll, " + quoted(function) + "): the transport has no such function");
  return 0;
}

// The reference drops before the reader-lock check, and TRUE is returned even when that check
// records a problem.
uint32_t SystemStubs::freeLibrary(uint32_t module) {
  if (module != kTevraHandle || !tevraLoaded()) {
    fail("FreeLibrary(" + hex(module) + ") of a module that is not loaded");
    return kFalse;
  }
  --references_;
  readerLockMissing("FreeLibrary of the transport");
  return kTrue;
}

// Both ends of the 4-byte word must be readable and writable. A lock this thread already holds, or
// a nonzero word not recorded as held, stops the call instead of recording a problem. Returns 0
// because the Win32 function returns nothing.
uint32_t SystemStubs::acquire(uint32_t lock) {
  const uint32_t needed = kRead | kWrite;
  if ((machine_.accessAt(lock) & needed) != needed ||
      (machine_.accessAt(lock + kLockSize - 1) & needed) != needed) {
    machine_.stop("AcquireSRWLockExclusive on " + machine_.describe(lock) +
                  ", which is not writable memory");
    return 0;
  }
  if (locks_[lock]) {
    machine_.stop("AcquireSRWLockExclusive on the lock at " + machine_.describe(lock) +
                  ", which this thread already holds: it would wait forever");
    return 0;
  }
  const uint32_t word = machine_.read32(lock);
  if (word != kLockFree) {
    machine_.stop("AcquireSRWLockExclusive on the lock at " + machine_.describe(lock) +
                  ", whose word reads " + hex(word) + ", not an unlocked SRWLOCK");
    return 0;
  }
  machine_.write32(lock, kLockHeld);
  locks_[lock] = true;
  return 0;
}

// Only a lock taken through acquire can be released, and its word goes back to 0.
uint32_t SystemStubs::release(uint32_t lock) {
  const auto it = locks_.find(lock);
  if (it == locks_.end() || !it->second) {
    fail("ReleaseSRWLockExclusive on " + machine_.describe(lock) + ", which is not held");
    return 0;
  }
  it->second = false;
  machine_.write32(lock, kLockFree);
  return 0;
}

// Served even when the transport is not loaded, after recording that. The length is read as signed
// and kept to 0..512 copied bytes. The return is the full length minus writeShortBy: length 10
// with writeShortBy 2 returns 8, and length -5 copies nothing.
uint32_t SystemStubs::hidWriteData(uint32_t channel, uint32_t length, uint32_t frame) {
  if (!tevraLoaded()) fail("hidWriteData called while Tevra.dll is not loaded");
  const auto signedLength = static_cast<int32_t>(length);
  ++record_.writeCalls;
  record_.writeChannel = static_cast<int32_t>(channel);
  record_.writeLength = signedLength;
  const int32_t kept = std::clamp(signedLength, 0, kMaxFrame);
  record_.frame.assign(static_cast<size_t>(kept), 0);
  machine_.read(frame, record_.frame.data(), record_.frame.size());
  return static_cast<uint32_t>(signedLength - script_.writeShortBy);
}

// A 6-byte scripted reply with size 4 writes and returns 4, while size -1 returns 0 without
// touching reply. Only the first and last of the n bytes are checked for write access.
uint32_t SystemStubs::hidReadData(uint32_t channel, uint32_t size, uint32_t reply) {
  if (!tevraLoaded()) fail("hidReadData called while Tevra.dll is not loaded");
  ++record_.readCalls;
  record_.readChannel = static_cast<int32_t>(channel);
  record_.readSize = static_cast<int32_t>(size);
  // Only the scripted bytes are written, and no more than were asked for.
  const int32_t asked = std::max(record_.readSize, 0);
  const auto n = static_cast<uint32_t>(std::min(static_cast<int32_t>(script_.reply.size()), asked));
  if (n == 0) return 0;
  if ((machine_.accessAt(reply) & kWrite) == 0 ||
      (machine_.accessAt(reply + n - 1) & kWrite) == 0) {
    machine_.stop("hidReadData handed a reply buffer at " + machine_.describe(reply) +
                  " that is not writable");
    return 0;
  }
  machine_.write(reply, script_.reply.data(), n);
  return n;
}

// No lock is required until the DLL creates its mutex. Returns true, after recording what, when
// the mutex exists but is not held.
bool SystemStubs::readerLockMissing(const char* what) {
  if (!mutexMade_ || mutexHeld_) return false;
  fail(std::string(what) +
       " outside the reader lock: another process's exchange could be under way");
  return true;
}

// A missing or unreadable name fails with 0. Too little access or a second creation is recorded,
// but the one handle is still returned.
uint32_t SystemStubs::createMutex(uint32_t name, uint32_t access) {
  if (name == 0 || (machine_.accessAt(name) & kRead) == 0) {
    fail("CreateMutexExW without a readable name: other processes could not find the mutex");
    return 0;
  }
  if ((access & (kSynchronize | kMutexModifyState)) != (kSynchronize | kMutexModifyState)) {
    fail("CreateMutexExW asks for access " + hex(access) +
         ", without which it cannot wait and release");
  }
  if (mutexMade_) fail("CreateMutexExW called again: the mutex is opened once per process");
  mutexMade_ = true;
  return kMutexHandle;
}

// A finite timeout, or taking the lock while Tevra.dll is loaded, is recorded but the lock is
// still granted. Waiting while already holding it stops the call.
uint32_t SystemStubs::waitFor(uint32_t handle, uint32_t milliseconds) {
  if (handle != kMutexHandle || !mutexMade_) {
    fail("WaitForSingleObject(" + hex(handle) + ") on a handle the DLL was not given");
    return kWaitFailed;
  }
  if (milliseconds != kInfinite)
    fail("WaitForSingleObject with a time limit of " + std::to_string(milliseconds) + " ms");
  if (mutexHeld_) {
    machine_.stop(
        "WaitForSingleObject on the reader mutex it already holds: the exchange would nest");
    return kWaitFailed;
  }
  if (tevraLoaded()) fail("the reader lock taken while Tevra.dll is loaded");
  mutexHeld_ = true;
  return kWaitObject0;
}

// Releasing while Tevra.dll is still loaded is recorded, but the lock is released anyway.
uint32_t SystemStubs::releaseMutex(uint32_t handle) {
  if (handle != kMutexHandle || !mutexHeld_) {
    fail("ReleaseMutex(" + hex(handle) + ") of a mutex that is not held");
    return kFalse;
  }
  if (tevraLoaded()) fail("the reader lock released while Tevra.dll is still loaded");
  mutexHeld_ = false;
  return kTrue;
}

// A nameless mapping is recorded but still made. A size of 0 or more than one page fails with 0.
uint32_t SystemStubs::createMapping(uint32_t size, uint32_t name) {
  if (name == 0)
    fail("CreateFileMappingW without a name: other processes could not find the record");
  if (size == 0 || size > kPageSize) {
    fail("CreateFileMappingW of " + std::to_string(size) + " bytes");
    return 0;
  }
  return kMappingHandle;
}

// The view page is mapped once and reused, so its contents persist across calls into the DLL; a
// size of 0 passes.
uint32_t SystemStubs::mapView(uint32_t mapping, uint32_t size) {
  if (mapping != kMappingHandle || size > kPageSize) {
    fail("MapViewOfFile(" + hex(mapping) + ", " + std::to_string(size) + " bytes)");
    return 0;
  }
  if (!viewMapped_) machine_.map(viewPage_, kPageSize, kRead | kWrite);
  viewMapped_ = true;
  return viewPage_;
}

// Writes kProgramPath as UTF-16LE, cut to size - 1 units, then a zero unit, and returns the units
// written. The path has 19 units, so size 10 writes 9 units plus the terminator at byte 18 and
// returns 9. Size 0 writes nothing.
uint32_t SystemStubs::moduleFileName(uint32_t module, uint32_t buffer, uint32_t size) {
  if (module != 0)
    fail("GetModuleFileNameW(" + hex(module) + "): the program's own is the one to name");
  if (size == 0) return 0;
  const uint32_t units = std::min(static_cast<uint32_t>(kProgramPath.size()), size - 1);
  for (uint32_t i = 0; i < units; ++i) {
    const uint8_t unit[kWideUnit] = {static_cast<uint8_t>(kProgramPath[i]),
                                     static_cast<uint8_t>(kProgramPath[i] >> 8)};
    machine_.write(buffer + i * kWideUnit, unit, kWideUnit);
  }
  const uint8_t zero[kWideUnit] = {0, 0};
  machine_.write(buffer + units * kWideUnit, zero, kWideUnit);
  return units;
}

}  // namespace vexa::emulator
