// tevra-host32.exe (and tevra-host64.exe): loads the reader's real
// transport and makes, for the bridge in the application, the calls the
// application made (docs/bridge.md). Exits when the application does.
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

struct RealTransport {
  spy::WriteFunction write = nullptr;
  spy::ReadFunction read = nullptr;
};

// Loads the transport, or says why not in `text`.
RealTransport load(const std::string& path, std::string& text) {
  const sys::Library library = sys::loadLibrary(path);
  if (library.handle == nullptr) {
    text = library.problem;
    return {};
  }
  RealTransport real;
  real.write =
      reinterpret_cast<spy::WriteFunction>(sys::findFunction(library.handle, spy::kWriteName));
  real.read =
      reinterpret_cast<spy::ReadFunction>(sys::findFunction(library.handle, spy::kReadName));
  if (real.write == nullptr || real.read == nullptr) {
    text = path + " does not export both " + spy::kWriteName + " and " + spy::kReadName;
    return {};
  }
  text = sys::libraryPath(library.handle);
  return real;
}

// The call, made with exactly the arguments the application passed.
Answer call(const RealTransport& real, Request& request) {
  unsigned char* buffer =
      request.nullBuffer ? nullptr : reinterpret_cast<unsigned char*>(request.bytes.data());
  Answer answer;
  if (request.kind == Kind::write) {
    answer.result = real.write(request.channel, request.count, buffer);
  } else {
    answer.result = real.read(request.channel, request.count, buffer);
    answer.bytes = request.bytes;
  }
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
  const RealTransport real = load(arguments.transport, hello.text);
  hello.status = real.write != nullptr ? Hello::ready : Hello::noTransport;
  if (!pipe.send(encodeHello(hello), application, kSendLimitMs, problem)) return kNoApplication;
  if (hello.status != Hello::ready) return kNoTransport;

  std::string message;
  // Until the application closes the pipe, exits, or sends what it never
  // sends: the bridge then starts a new host.
  while (pipe.receive(message, application, kNoLimit, problem)) {
    std::optional<Request> request = decodeRequest(message);
    if (!request) break;
    const Answer answer = call(real, *request);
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
