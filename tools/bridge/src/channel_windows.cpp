/*
 * Carries the bridge's calls to its host through one shared block and two auto-reset events, for
 * both ends. The bridge's end creates the block and events and starts the host with only those
 * handles and its own process. It then posts each message into its kind's slot and waits for that
 * slot's answered number. The host's end attaches, greets, takes messages in the order they were
 * posted and answers them. Messages carry one running number across both slots, and that number is
 * how the host finds which slot comes next. Every wait first watches the block briefly, then
 * sleeps on an event, after raising a waiting word so that the other side knows to signal.
 */
#include "channel_windows.h"

#include <atomic>
#include <vector>

#include "system.h"

namespace vexa::bridge {
namespace sys = spy::sys;
namespace {

// The handles the host inherits: the application's process, the mapping and the two events.
constexpr int kHandles = 4;
// How long a side watches the block before it sleeps on its event, and how
// often it yields the processor meanwhile.
constexpr LONGLONG kWatchMicroseconds = 200;
constexpr LONGLONG kMicrosecondsPerSecond = 1000000;
// With kYieldEvery at 16, the thread is switched and the clock read only on every 16th turn.
constexpr unsigned kYieldEvery = 16;

// The block's words that the two processes hand each other, read and
// written whole and in order on both sides.
std::atomic_ref<std::uint32_t> word(std::uint32_t& field) {
  // Stores and loads through atomic_ref are sequentially consistent by default, and the waiting
  // handshakes rely on that: a side's store of its number is ordered before its look at the other
  // side's waiting word.
  return std::atomic_ref<std::uint32_t>(field);
}
std::uint32_t wordOf(const std::uint32_t& field) {
  // The const_cast is needed because atomic_ref takes a non-const reference; this path only loads.
  return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(field)).load();
}

std::uint32_t valueOf(HANDLE handle) {
  // Windows keeps kernel handle values within 32 bits so that 32- and 64-bit processes can share
  // them, which lets a 64-bit bridge pass them to a 32-bit host as numbers.
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// Watches for `done()` for kWatchMicroseconds; whether it came.
template <typename Done>
bool watch(Done done) {
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  // The watch time in counter ticks: at a frequency of 10,000,000 per second, 10,000,000 * 200 /
  // 1,000,000 = 2000 ticks.
  const LONGLONG ticks = frequency.QuadPart * kWatchMicroseconds / kMicrosecondsPerSecond;
  for (unsigned turn = 1;; ++turn) {
    if (done()) return true;
    YieldProcessor();
    if (turn % kYieldEvery == 0) {
      // Another thread of this machine's may be the one to answer.
      SwitchToThread();
      QueryPerformanceCounter(&now);
      // Once the time has passed, one last look decides, so a condition that became true during
      // the final turns is not missed.
      if (now.QuadPart - start.QuadPart > ticks) return done();
    }
  }
}

std::string exitText(HANDLE process) {
  DWORD code = 0;
  // Called only after the process handle has been seen signalled, so the code read is the host's
  // exit code.
  GetExitCodeProcess(process, &code);
  return "the host has exited (exit code " + std::to_string(code) + ")";
}

}  // namespace

HANDLE inheritedHandle(std::uint32_t value) {
  // Inherited handles keep their values in the child, so the number given on the command line is
  // the handle itself in the host.
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

bool Channel::create(std::string& problem) {
  // Any block and events from an earlier host are closed first, so a restarted host gets fresh
  // ones.
  close();
  mapping_ =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Block), nullptr);
  // Auto-reset events: a wait that wakes on one also resets it, so one signal wakes one wait.
  posted_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  answered_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // A real handle is needed because the pseudo handle would mean the host itself once in the host;
  // SYNCHRONIZE is all the host needs to wait for this process's exit.
  const BOOL self = DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(),
                                    &self_, SYNCHRONIZE, FALSE, 0);
  if (mapping_ == nullptr || posted_ == nullptr || answered_ == nullptr || !self) {
    problem = "cannot make the channel to the host: " + sys::errorText(GetLastError());
    close();
    return false;
  }
  block_ = static_cast<Block*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Block)));
  if (block_ == nullptr) {
    problem = "cannot map the channel to the host: " + sys::errorText(GetLastError());
    close();
    return false;
  }
  initBlock(*block_);
  // Numbering restarts with each new block, matching a new host whose own count starts again.
  last_ = lastWrite_ = 0;
  return true;
}

bool Channel::startHost(const std::string& host, const std::string& transport,
                        PROCESS_INFORMATION& process, std::string& problem) {
  HostArguments arguments;
  arguments.application = valueOf(self_);
  arguments.block = valueOf(mapping_);
  arguments.posted = valueOf(posted_);
  arguments.answered = valueOf(answered_);
  arguments.transport = transport;
  std::string commandLine = hostCommandLine(host, arguments);

  HANDLE inherited[kHandles] = {self_, mapping_, posted_, answered_};
  SIZE_T size = 0;
  // This first call only reports, in `size`, how large the list must be; its failure is expected.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    problem = "cannot list the host's handles: " + sys::errorText(GetLastError());
    return false;
  }
  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes;
  // Inheritable only while the host is made: another process that this one
  // starts meanwhile could take them too, and would only hold them.
  for (HANDLE handle : inherited)
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  const BOOL started = CreateProcessA(host.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                      nullptr, &startup.StartupInfo, &process);
  // Saved before SetHandleInformation can overwrite the error left by CreateProcessA.
  const DWORD code = GetLastError();
  for (HANDLE handle : inherited) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  DeleteProcThreadAttributeList(attributes);
  if (!started) {
    // The bridge tests hProcess against null, so a failed start must leave no handle values
    // behind.
    process = PROCESS_INFORMATION{};
    problem = "cannot start the host " + host + ": " + sys::errorText(code);
    return false;
  }
  return true;
}

template <typename Done>
bool Channel::awaitAnswered(Done done, HANDLE watched, DWORD limitMs, std::string& problem) {
  if (watch(done)) return true;
  // The deadline counts from the end of the watch, so the whole wait can run up to
  // kWatchMicroseconds past limitMs.
  const ULONGLONG deadline = GetTickCount64() + limitMs;
  std::atomic_ref<std::uint32_t> waiting = word(block_->bridgeWaiting);
  for (;;) {
    // Said before the last look: the host, which writes before it reads
    // this, either is seen to have answered or sees it and signals.
    waiting.store(1);
    if (done()) break;
    const ULONGLONG now = GetTickCount64();
    // Once the deadline has passed, a wait of 0 returns WAIT_TIMEOUT at once unless an object is
    // already signalled.
    const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    HANDLE waits[] = {answered_, watched};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, left);
    // The answered event serves every wait on this end, so a wake may come from an earlier answer;
    // looping raises the waiting word again and takes another look.
    if (woke == WAIT_OBJECT_0) continue;
    waiting.store(0);
    // A last look after the host exits or time runs out, so an answer written just before still
    // counts.
    if (done()) return true;
    problem = woke == WAIT_OBJECT_0 + 1 ? exitText(watched)
              : woke == WAIT_TIMEOUT
                  ? "no answer within " + std::to_string(limitMs) + " ms"
                  : "cannot wait for the host: " + sys::errorText(GetLastError());
    return false;
  }
  waiting.store(0);
  return true;
}

std::optional<Hello> Channel::awaitHello(HANDLE host, DWORD limitMs, std::string& problem) {
  // The host stores greeted only after putHello, so a nonzero word means the greeting is complete.
  if (!awaitAnswered([this] { return wordOf(block_->greeted) != 0; }, host, limitMs, problem)) {
    return std::nullopt;
  }
  const std::optional<Hello> hello = takeHello(*block_);
  if (!hello) problem = "the host greeted in a protocol other than this bridge's";
  return hello;
}

std::uint32_t Channel::post(const Message& message) {
  putMessage(*block_, message);
  // One count runs across both slots: for example, a write posted as 5 and the read after it as 6.
  const std::uint32_t number = ++last_;
  if (message.kind == Kind::write) lastWrite_ = number;
  // Stored after putMessage, so the host never sees a number before the message it names.
  word(slotOf(*block_, message.kind).posted).store(number);
  // Posted before this look: the host either sees the message or is seen
  // to sleep.
  if (word(block_->hostWaiting).load() != 0) SetEvent(posted_);
  return number;
}

bool Channel::awaitAnswer(Kind kind, std::uint32_t number, HANDLE host, DWORD limitMs,
                          std::string& problem) {
  const Slot& slot = slotOf(*block_, kind);
  // Equality with this message's number: an answer still in the slot from an earlier message
  // carries a smaller number and does not count.
  return awaitAnswered([&slot, number] { return wordOf(slot.answered) == number; }, host, limitMs,
                       problem);
}

bool Channel::awaitWriteTaken(HANDLE host, DWORD limitMs, std::string& problem) {
  // Until the write slot's answered number reaches lastWrite_, the host may still be reading that
  // write, and a new one would overwrite it.
  return awaitAnswered([this] { return wordOf(block_->write.answered) == lastWrite_; }, host,
                       limitMs, problem);
}

std::optional<Answer> Channel::answer(const Message& message) const {
  return takeAnswer(*block_, message);
}

bool Channel::attach(const HostArguments& arguments, std::string& problem) {
  close();
  // On this end the handles come from the command line; self_ stays null, because the host watches
  // the application through its own handle.
  mapping_ = inheritedHandle(arguments.block);
  posted_ = inheritedHandle(arguments.posted);
  answered_ = inheritedHandle(arguments.answered);
  block_ = static_cast<Block*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Block)));
  // A mapping that blockIsOurs rejects is refused before the host writes anything into it.
  if (block_ == nullptr || !blockIsOurs(*block_)) {
    problem = "the handles given are not the bridge's channel";
    return false;
  }
  return true;
}

void Channel::greet(const Hello& hello) {
  putHello(*block_, hello);
  word(block_->greeted).store(1);
  // Signalled even when the bridge is not waiting; awaitAnswered rechecks greeted, so a stale
  // signal costs only one extra look.
  SetEvent(answered_);
}

std::optional<Kind> Channel::awaitPosted(HANDLE application) {
  const auto posted = [this] { return nextPosted().has_value(); };
  std::atomic_ref<std::uint32_t> waiting = word(block_->hostWaiting);
  while (!watch(posted)) {
    // As in awaitAnswered: said before the last look.
    waiting.store(1);
    // This look after raising hostWaiting pairs with post(): either it sees the number, or post()
    // sees the word and signals.
    if (posted()) break;
    HANDLE waits[] = {posted_, application};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    waiting.store(0);
    // Any wake other than the posted event, such as the application's exit or a failed wait, ends
    // the serving.
    if (woke != WAIT_OBJECT_0) return std::nullopt;
  }
  waiting.store(0);
  // Looked up again because the watch loop does not keep what it found.
  return nextPosted();
}

std::optional<Kind> Channel::nextPosted() const {
  for (Kind kind : {Kind::write, Kind::read}) {
    // Only a slot whose posted number is exactly last_ + 1 is next: after message 5 is answered, a
    // read posted as 6 is taken, while a write already answered as 5 still shows 5.
    if (wordOf(slotOf(*block_, kind).posted) == last_ + 1) return kind;
  }
  return std::nullopt;
}

std::optional<Message> Channel::message(Kind kind) const { return takeMessage(*block_, kind); }

void Channel::answer(Kind kind, const Answer& answer) {
  putAnswer(*block_, kind, answer);
  // Incremented before the store, so the answered number equals the message's posted number, which
  // is what the bridge compares.
  ++last_;
  word(slotOf(*block_, kind).answered).store(last_);
  // Answered before this look, as in post().
  if (word(block_->bridgeWaiting).load() != 0) SetEvent(answered_);
}

void Channel::close() {
  // The view is unmapped before the mapping handle is closed; on the host's end self_ is null and
  // is skipped.
  if (block_ != nullptr) UnmapViewOfFile(block_);
  for (HANDLE* handle : {&mapping_, &posted_, &answered_, &self_}) {
    if (*handle != nullptr) CloseHandle(*handle);
    *handle = nullptr;
  }
  block_ = nullptr;
}

}  // namespace vexa::bridge
