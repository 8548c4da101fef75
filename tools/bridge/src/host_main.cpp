// tevra-host32.exe (and tevra-host64.exe): loads the reader's real
// transport and makes, for the bridge in the application, the calls the
// application made (docs/bridge.md). Exits when the application does.
//
// The real transport is loaded for each exchange and released after it, as
// the vexa library loads and releases it in a 32-bit application: a
// transport that opens the reader when it is loaded then holds it only
// during this application's exchange, which the library's reader lock keeps
// apart from every other program's (several applications each have a host).
#include <windows.h>

#include <string>
#include <vector>

#include "channel_windows.h"
#include "host_arguments.h"
#include "protocol.h"
#include "system.h"
#include "transport.h"

namespace vexa::bridge {
namespace {

namespace sys = spy::sys;

enum ExitCode : int {
  kDone = 0,
  kBadArguments = 2,
  kNoApplication = 3,
  kNoTransport = 4,
  kBadMessage = 5
};

// The reader's transport, loaded by path.
class RealTransport {
 public:
  explicit RealTransport(std::string path) : path_(std::move(path)) {}
  RealTransport(const RealTransport&) = delete;
  RealTransport& operator=(const RealTransport&) = delete;
  ~RealTransport() { release(); }

  bool loaded() const { return module_ != nullptr; }

  // Loads it; the file loaded in `text`, or why it could not be.
  bool load(std::string& text) {
    const sys::Library library = sys::loadLibrary(path_);
    if (library.handle == nullptr) {
      text = library.problem;
      return false;
    }
    write_ =
        reinterpret_cast<spy::WriteFunction>(sys::findFunction(library.handle, spy::kWriteName));
    read_ = reinterpret_cast<spy::ReadFunction>(sys::findFunction(library.handle, spy::kReadName));
    module_ = library.handle;
    if (write_ == nullptr || read_ == nullptr) {
      text = path_ + " does not export both " + spy::kWriteName + " and " + spy::kReadName;
      release();
      return false;
    }
    text = sys::libraryPath(module_);
    return true;
  }

  void release() {
    if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
    module_ = nullptr;
    write_ = nullptr;
    read_ = nullptr;
  }

  // The call, made with exactly the arguments the application passed.
  Answer call(Message& message) const {
    unsigned char* buffer =
        message.nullBuffer ? nullptr : reinterpret_cast<unsigned char*>(message.bytes.data());
    Answer answer;
    if (message.kind == Kind::write) {
      answer.result = write_(message.channel, message.count, buffer);
    } else {
      answer.result = read_(message.channel, message.count, buffer);
      answer.bytes = message.bytes;
    }
    return answer;
  }

 private:
  std::string path_;
  void* module_ = nullptr;
  spy::WriteFunction write_ = nullptr;
  spy::ReadFunction read_ = nullptr;
};

// Makes the calls of each exchange with exactly the arguments the
// application passed. The exchange begins with the write, which loads the
// transport, and ends with the read, or with a write that did not take the
// whole frame (the library then reads nothing); the transport is released
// then. A transport that cannot be loaded any more answers as a missing one:
// nothing written, nothing read. A read after a write that was answered early
// and that the real transport did not take whole is not made (the
// application would not have made it): it returns 0 with the buffer as it was.
class Caller {
 public:
  explicit Caller(RealTransport& real) : real_(real) {}

  Answer call(Message& message) {
    if (message.kind == Kind::read && earlyWriteFailed_) {
      earlyWriteFailed_ = false;
      return unanswered(message);
    }
    Answer answer;
    std::string problem;
    if (real_.loaded() || real_.load(problem)) {
      answer = real_.call(message);
      if (message.kind == Kind::read || answer.result != message.count) real_.release();
    } else {
      answer = unanswered(message);
    }
    if (message.kind == Kind::write) {
      earlyWriteFailed_ = message.answeredEarly && answer.result != message.count;
    }
    return answer;
  }

 private:
  // Nothing written, or nothing read into the buffer as it was.
  static Answer unanswered(Message& message) {
    Answer nothing;
    if (message.kind == Kind::read) nothing.bytes = std::move(message.bytes);
    return nothing;
  }

  RealTransport& real_;
  bool earlyWriteFailed_ = false;
};

int serve(const HostArguments& arguments) {
  // A missing dependency of the transport must not stop on a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const HANDLE application = inheritedHandle(arguments.application);
  Channel channel;
  std::string problem;
  if (!channel.attach(arguments, problem)) return kNoApplication;

  Hello hello;
  RealTransport real(arguments.transport);
  hello.status = real.load(hello.text) ? Hello::ready : Hello::noTransport;
  real.release();  // loaded again by each exchange
  channel.greet(hello);
  if (hello.status != Hello::ready) return kNoTransport;

  // Until the application exits, or posts what it never posts: the bridge
  // then starts a new host.
  Caller caller(real);
  while (const std::optional<Kind> kind = channel.awaitPosted(application)) {
    std::optional<Message> message = channel.message(*kind);
    if (!message) return kBadMessage;
    channel.answer(*kind, caller.call(*message));
  }
  return kDone;
}

}  // namespace
}  // namespace vexa::bridge

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto parsed = vexa::bridge::parseHostArguments(arguments);
  if (!parsed) return vexa::bridge::kBadArguments;
  return vexa::bridge::serve(*parsed);
}
