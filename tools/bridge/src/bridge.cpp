// The bridge: a 64-bit transport library that makes each call of the
// application's in a host process, which has the reader's real (32-bit)
// transport loaded (docs/bridge.md).
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "channel_windows.h"
#include "log.h"
#include "log_format.h"
#include "protocol.h"
#include "settings.h"
#include "system.h"
#include "transport.h"

namespace vexa::bridge {
namespace {

namespace sys = spy::sys;

constexpr const char* kSource = "bridge";
constexpr const char* kSettingsFile = "bridge.ini";
constexpr const char* kHostKey = "host";
constexpr const char* kTransportKey = "transport";
constexpr const char* kLogKey = "log";
constexpr const char* kLimitKey = "timeout_ms";
constexpr const char* kHostVariable = "VEXA_BRIDGE_HOST";
constexpr const char* kTransportVariable = "VEXA_BRIDGE_TRANSPORT";
constexpr const char* kDefaultHost = "tevra-host32.exe";
constexpr const char* kDefaultTransport = "x86\\Tevra.dll";
// How long the host may take to answer a call (a read: with the write
// before it), the real transport's own time included.
constexpr DWORD kDefaultCallLimitMs = 1000;
// How long a new host may take to start, load the transport and greet.
constexpr DWORD kStartLimitMs = 5000;
// The states vexaBridgeStatus reports.
constexpr const char* kIdle = "idle";
constexpr const char* kRunning = "running";
constexpr const char* kFailed = "failed";

// The variable's value when set, else `otherwise`.
std::string setting(const char* variable, const std::string& otherwise) {
  const std::string value = sys::environment(variable);
  return value.empty() ? otherwise : value;
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Bridge {
 public:
  // Makes the call in the host. `buffer` is the caller's frame or reply
  // buffer; a read's answer is copied into it. A write of a whole frame is
  // answered at once with its length, and made while the caller goes on to
  // its read; any other call waits for its answer (docs/bridge.md).
  std::int32_t forward(Kind kind, std::int32_t channel, std::int32_t count, unsigned char* buffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    configure();
    const auto carried = carriedBytes(count, buffer == nullptr);
    if (!carried) {
      log_.noteOnce("a call of " + std::to_string(count) +
                    " bytes is more than the bridge carries (" + std::to_string(kMaxBytes) +
                    "), answered with 0");
      return 0;
    }
    std::string problem;
    if (!startedHost(problem)) return fail(problem);
    Message message;
    message.kind = kind;
    message.channel = channel;
    message.count = count;
    message.nullBuffer = buffer == nullptr;
    message.answeredEarly = kind == Kind::write && buffer != nullptr && count > 0;
    if (*carried > 0) {
      message.bytes.assign(reinterpret_cast<const char*>(buffer),
                           static_cast<std::size_t>(*carried));
    }
    // A write goes in the write slot once the host has taken the last one.
    if (kind == Kind::write && !channel_.awaitWriteTaken(host_.hProcess, callLimitMs_, problem)) {
      return fail("the host stopped answering: " + problem);
    }
    const std::uint32_t number = channel_.post(message);
    if (message.answeredEarly) return count;
    if (!channel_.awaitAnswer(kind, number, host_.hProcess, callLimitMs_, problem)) {
      return fail("the host stopped answering: " + problem);
    }
    const std::optional<Answer> answer = channel_.answer(message);
    if (!answer) return fail("the host sent an answer that is not one");
    std::copy(answer->bytes.begin(), answer->bytes.end(), buffer);
    return answer->result;
  }

  std::string status() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Before the first exchange too: the host and the transport it will use.
    configure();
    std::string text = "state=" + state_ + " host=" + hostPath_;
    if (state_ == kRunning) {
      text += " host_pid=" + std::to_string(host_.dwProcessId) + " transport=" + loadedTransport_;
    } else {
      text += " transport=" + transportPath_;
    }
    if (!problem_.empty()) text += " problem=" + problem_;
    return text;
  }

 private:
  void configure() {
    if (configured_) return;
    configured_ = true;
    // The library releases its transport after every exchange: the bridge
    // and its host stay for the life of the process.
    sys::pinThisLibrary();
    const std::string iniPath = sys::besideThisLibrary(kSettingsFile);
    const spy::SettingsFile ini = spy::parseSettings(readWholeFile(iniPath), iniPath,
                                                     {kHostKey, kTransportKey, kLogKey, kLimitKey});
    hostPath_ = sys::besideThisLibrary(setting(kHostVariable, ini.get(kHostKey, kDefaultHost)));
    transportPath_ = sys::besideThisLibrary(
        setting(kTransportVariable, ini.get(kTransportKey, kDefaultTransport)));
    log_.open(setting(spy::kLogVariable, sys::besideThisLibrary(ini.get(kLogKey))));
    for (const std::string& problem : ini.problems) log_.noteOnce(problem);
    const std::string limit = ini.get(kLimitKey);
    if (!limit.empty()) {
      char* end = nullptr;
      const unsigned long value = std::strtoul(limit.c_str(), &end, 10);
      if (*end == '\0' && value > 0) {
        callLimitMs_ = static_cast<DWORD>(value);
      } else {
        log_.noteOnce(iniPath + ": " + kLimitKey + " = " + limit + " is not a number of ms");
      }
    }
    state_ = kIdle;
  }

  // A host ready for calls: the one running, or a new one when there is
  // none. A host that has exited since the last call is a failure of this
  // call (the application hears of it); the next call starts a new one.
  bool startedHost(std::string& problem) {
    if (host_.hProcess != nullptr) {
      DWORD code = 0;
      if (WaitForSingleObject(host_.hProcess, 0) == WAIT_TIMEOUT) return true;
      GetExitCodeProcess(host_.hProcess, &code);
      problem = "the host has exited (exit code " + std::to_string(code) + ")";
      return false;
    }
    if (!channel_.create(problem) ||
        !channel_.startHost(hostPath_, transportPath_, host_, problem)) {
      return false;
    }
    CloseHandle(host_.hThread);
    host_.hThread = nullptr;
    const std::optional<Hello> hello = channel_.awaitHello(host_.hProcess, kStartLimitMs, problem);
    if (!hello) {
      problem = "the host " + hostPath_ + " did not start: " + problem;
      return false;
    }
    if (hello->status != Hello::ready) {
      problem = "the host cannot load the transport: " + hello->text;
      return false;
    }
    // Silent when all is well: the transport loaded is in the status.
    loadedTransport_ = hello->text;
    state_ = kRunning;
    return true;
  }

  void dropHost() {
    channel_.close();
    if (host_.hProcess != nullptr) {
      // A host that hangs or speaks nonsense must not outlive its use.
      if (WaitForSingleObject(host_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(host_.hProcess, 1);
      }
      CloseHandle(host_.hProcess);
    }
    host_ = PROCESS_INFORMATION{};
  }

  // The call is answered as a failed write; the next one starts a new host.
  std::int32_t fail(const std::string& cause) {
    log_.noteOnce(cause);
    state_ = kFailed;
    problem_ = cause;
    dropHost();
    return 0;
  }

  std::mutex mutex_;
  bool configured_ = false;
  std::string hostPath_;
  std::string transportPath_;
  std::string loadedTransport_;
  DWORD callLimitMs_ = kDefaultCallLimitMs;
  spy::Log log_{kSource};
  Channel channel_;
  PROCESS_INFORMATION host_{};
  std::string state_ = kIdle;
  std::string problem_;
};

Bridge& theBridge() {
  // Never destroyed: the application may call in while the process ends;
  // the host watches the application's process and exits with it.
  static Bridge* bridge = new Bridge;
  return *bridge;
}

}  // namespace
}  // namespace vexa::bridge

using namespace vexa::bridge;

extern "C" std::int32_t VEXA_CALL hidWriteData(std::int32_t channel, std::int32_t length,
                                               unsigned char* frame) {
  try {
    return theBridge().forward(Kind::write, channel, length, frame);
  } catch (...) {
    return 0;
  }
}

extern "C" std::int32_t VEXA_CALL hidReadData(std::int32_t channel, std::int32_t size,
                                              unsigned char* reply) {
  try {
    return theBridge().forward(Kind::read, channel, size, reply);
  } catch (...) {
    return 0;
  }
}

// The bridge's state in one line of text (docs/bridge.md), for diagnosis:
// copies at most size - 1 bytes and a terminating zero into `text`, and
// returns the length of the whole line.
extern "C" std::int32_t VEXA_CALL vexaBridgeStatus(char* text, std::int32_t size) {
  try {
    return vexa::spy::copyStatus(theBridge().status(), text, size);
  } catch (...) {
    return 0;
  }
}
