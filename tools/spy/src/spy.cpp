// The frame spy: a transport library that forwards both calls to the real
// transport unchanged and logs each one (docs/spy.md).
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

#include "log.h"
#include "log_format.h"
#include "settings.h"
#include "system.h"
#include "transport.h"

extern "C" std::int32_t VEXA_CALL hidWriteData(std::int32_t channel, std::int32_t length,
                                               unsigned char* frame);
extern "C" std::int32_t VEXA_CALL hidReadData(std::int32_t channel, std::int32_t size,
                                              unsigned char* reply);

namespace vexa::spy {
namespace {

constexpr const char* kSource = "spy";
constexpr const char* kTransportVariable = "VEXA_SPY_TRANSPORT";
constexpr const char* kSettingsFile = "spy.ini";
constexpr const char* kTransportKey = "transport";
constexpr const char* kLogKey = "log";

std::int64_t steadyNanoseconds() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Spy {
 public:
  // The real transport's functions, loaded at the first call that needs
  // them; null while it cannot be loaded (tried again at every call).
  bool forwarding(WriteFunction& write, ReadFunction& read) {
    std::lock_guard<std::mutex> lock(mutex_);
    configure();
    if (write_ == nullptr) loadTransport();
    write = write_;
    read = read_;
    return write_ != nullptr;
  }

  void logWrite(CallRecord& call, const unsigned char* frame, std::int32_t length) {
    call.command = commandOf(frame, length);
    lastCommand_.store(call.command);
    call.bytes = std::string_view(reinterpret_cast<const char*>(frame),
                                  static_cast<std::size_t>(loggedLength(frame, length)));
    log_.write(writeLine(call));
  }

  // One line for diagnosis (docs/spy.md): loads the real transport if
  // that has not been done yet, as the first call would.
  std::string status() {
    std::lock_guard<std::mutex> lock(mutex_);
    configure();
    if (write_ == nullptr) loadTransport();
    std::string text = write_ != nullptr ? "state=forwarding transport=" + loadedPath_
                                         : "state=missing transport=" + transportPath_;
    text += " log=" + (logPath_.empty() ? std::string("stderr") : logPath_);
    if (write_ == nullptr) text += " problem=" + problem_;
    return text;
  }

  void logRead(CallRecord& call, const unsigned char* reply) {
    call.command = lastCommand_.load();
    call.bytes =
        std::string_view(reinterpret_cast<const char*>(reply),
                         static_cast<std::size_t>(deliveredLength(reply, call.count, call.result)));
    log_.write(readLine(call));
  }

 private:
  // Settings: the environment, else spy.ini beside the spy. Read once.
  void configure() {
    if (configured_) return;
    configured_ = true;
    // The library releases its transport after every exchange: the spy,
    // its settings and the real transport stay for the life of the process.
    sys::pinThisLibrary();
    const std::string iniPath = sys::besideThisLibrary(kSettingsFile);
    const SettingsFile ini =
        parseSettings(readWholeFile(iniPath), iniPath, {kTransportKey, kLogKey});
    transportPath_ = sys::environment(kTransportVariable);
    if (transportPath_.empty()) transportPath_ = sys::besideThisLibrary(ini.get(kTransportKey));
    logPath_ = sys::environment(kLogVariable);
    if (logPath_.empty()) logPath_ = sys::besideThisLibrary(ini.get(kLogKey));
    log_.open(logPath_);
    for (const std::string& problem : ini.problems) log_.noteOnce(problem);
  }

  void loadTransport() {
    if (transportPath_.empty()) {
      refuse(std::string("no transport to forward to (set ") + kTransportVariable +
             " or 'transport = <path>' in " + sys::besideThisLibrary(kSettingsFile) + ")");
      return;
    }
    const sys::Library library = sys::loadLibrary(transportPath_);
    if (library.handle == nullptr) {
      refuse(library.problem);
      return;
    }
    auto* write = reinterpret_cast<WriteFunction>(sys::findFunction(library.handle, kWriteName));
    auto* read = reinterpret_cast<ReadFunction>(sys::findFunction(library.handle, kReadName));
    if (write == nullptr || read == nullptr) {
      refuse(transportPath_ + " does not export both " + kWriteName + " and " + kReadName);
      return;
    }
    if (write == &::hidWriteData) {
      refuse(transportPath_ + " is the spy itself");
      return;
    }
    // Kept loaded for as long as the spy is: never released.
    write_ = write;
    read_ = read;
    loadedPath_ = sys::libraryPath(library.handle);
    log_.start(loadedPath_);
  }

  void refuse(const std::string& problem) {
    problem_ = problem;
    log_.noteOnce(problem + ", so the spy answers as a missing transport");
  }

  std::mutex mutex_;
  bool configured_ = false;
  std::string transportPath_;
  std::string loadedPath_;
  std::string logPath_;
  std::string problem_;
  Log log_{kSource};
  WriteFunction write_ = nullptr;
  ReadFunction read_ = nullptr;
  std::atomic<int> lastCommand_{kNoCommand};
};

Spy& theSpy() {
  // Never destroyed: the application may call in while the process ends.
  static Spy* spy = new Spy;
  return *spy;
}

CallRecord beginCall(std::int32_t channel, std::int32_t count) {
  CallRecord call;
  call.unixMicroseconds = nowMicroseconds();
  call.processId = sys::processId();
  call.threadId = sys::threadId();
  call.channel = channel;
  call.count = count;
  call.nanoseconds = steadyNanoseconds();
  return call;
}

void endCall(CallRecord& call, std::int32_t result) {
  call.nanoseconds = steadyNanoseconds() - call.nanoseconds;
  call.result = result;
}

}  // namespace
}  // namespace vexa::spy

using namespace vexa::spy;

// Both functions answer as a missing transport does (nothing written, 0)
// while the real one cannot be loaded. Nothing of the spy's own may escape
// into the application, and nothing of the spy's changes what passes.
extern "C" std::int32_t VEXA_CALL hidWriteData(std::int32_t channel, std::int32_t length,
                                               unsigned char* frame) {
  WriteFunction write = nullptr;
  ReadFunction read = nullptr;
  try {
    if (!theSpy().forwarding(write, read)) return 0;
  } catch (...) {
    return 0;
  }
  CallRecord call = beginCall(channel, length);
  const std::int32_t result = write(channel, length, frame);
  try {
    endCall(call, result);
    theSpy().logWrite(call, frame, length);
  } catch (...) {
  }
  return result;
}

extern "C" std::int32_t VEXA_CALL hidReadData(std::int32_t channel, std::int32_t size,
                                              unsigned char* reply) {
  WriteFunction write = nullptr;
  ReadFunction read = nullptr;
  try {
    if (!theSpy().forwarding(write, read)) return 0;
  } catch (...) {
    return 0;
  }
  CallRecord call = beginCall(channel, size);
  const std::int32_t result = read(channel, size, reply);
  try {
    endCall(call, result);
    theSpy().logRead(call, reply);
  } catch (...) {
  }
  return result;
}

// The spy's state in one line of text (docs/spy.md), for diagnosis: copies
// at most size - 1 bytes and a terminating zero into `text`, and returns the
// length of the whole line.
extern "C" std::int32_t VEXA_CALL vexaSpyStatus(char* text, std::int32_t size) {
  try {
    return copyStatus(theSpy().status(), text, size);
  } catch (...) {
    return 0;
  }
}
