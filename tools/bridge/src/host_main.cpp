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

#include "host_arguments.h"
#include "pipe_windows.h"
#include "protocol.h"
#include "system.h"
#include "transport.h"

namespace vexa::bridge {
namespace {

namespace sys = spy::sys;

// How long an answer may take to go into the pipe.
constexpr DWORD kSendLimitMs = 1000;

enum ExitCode : int { kDone = 0, kBadArguments = 2, kNoApplication = 3, kNoTransport = 4 };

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
  Answer call(Request& request) const {
    unsigned char* buffer =
        request.nullBuffer ? nullptr : reinterpret_cast<unsigned char*>(request.bytes.data());
    Answer answer;
    if (request.kind == Kind::write) {
      answer.result = write_(request.channel, request.count, buffer);
    } else {
      answer.result = read_(request.channel, request.count, buffer);
      answer.bytes = request.bytes;
    }
    return answer;
  }

 private:
  std::string path_;
  void* module_ = nullptr;
  spy::WriteFunction write_ = nullptr;
  spy::ReadFunction read_ = nullptr;
};

// One call of an exchange. The exchange begins with the write, which loads
// the transport, and ends with the read, or with a write that did not take
// the whole frame (the library then reads nothing); the transport is
// released then. A transport that cannot be loaded any more answers as a
// missing one: nothing written, nothing read.
Answer exchange(RealTransport& real, Request& request) {
  std::string problem;
  if (!real.loaded() && !real.load(problem)) {
    Answer nothing;
    if (request.kind == Kind::read) nothing.bytes = request.bytes;
    return nothing;
  }
  const Answer answer = real.call(request);
  if (request.kind == Kind::read || answer.result != request.count) real.release();
  return answer;
}

int serve(const HostArguments& arguments) {
  // A missing dependency of the transport must not stop on a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HANDLE application = OpenProcess(SYNCHRONIZE, FALSE, arguments.parent);
  if (application == nullptr) return kNoApplication;
  Pipe pipe;
  std::string problem;
  if (!pipe.open(arguments.pipe, arguments.parent, problem)) return kNoApplication;

  Hello hello;
  RealTransport real(arguments.transport);
  hello.status = real.load(hello.text) ? Hello::ready : Hello::noTransport;
  real.release();  // loaded again by each exchange
  if (!pipe.send(encodeHello(hello), application, kSendLimitMs, problem)) return kNoApplication;
  if (hello.status != Hello::ready) return kNoTransport;

  std::string message;
  // Until the application closes the pipe, exits, or sends what it never
  // sends: the bridge then starts a new host.
  while (pipe.receive(message, application, kNoLimit, problem)) {
    std::optional<Request> request = decodeRequest(message);
    if (!request) break;
    const Answer answer = exchange(real, *request);
    if (!pipe.send(encodeAnswer(answer), application, kSendLimitMs, problem)) break;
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
