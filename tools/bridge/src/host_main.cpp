// tevra-host32.exe (and tevra-host64.exe): loads the reader's real
// transport and makes, for the bridge in the application, the calls the
// application made (docs/bridge.md). Exits when the application does.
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
  kBadRequest = 5
};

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

// Makes the calls with exactly the arguments the application passed, but
// for a read after a write that was answered early and that the real
// transport did not take whole: that read is not made (the application
// would not have made it), and returns 0 with the buffer as it was.
class Caller {
 public:
  explicit Caller(const RealTransport& real) : real_(real) {}

  Answer call(Request& request) {
    unsigned char* buffer =
        request.nullBuffer ? nullptr : reinterpret_cast<unsigned char*>(request.bytes.data());
    Answer answer;
    if (request.kind == Kind::write) {
      answer.result = real_.write(request.channel, request.count, buffer);
      earlyWriteFailed_ = request.answeredEarly && answer.result != request.count;
      return answer;
    }
    answer.result = earlyWriteFailed_ ? 0 : real_.read(request.channel, request.count, buffer);
    earlyWriteFailed_ = false;
    answer.bytes = std::move(request.bytes);
    return answer;
  }

 private:
  RealTransport real_;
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
  const RealTransport real = load(arguments.transport, hello.text);
  hello.status = real.write != nullptr ? Hello::ready : Hello::noTransport;
  channel.greet(hello);
  if (hello.status != Hello::ready) return kNoTransport;

  // Until the application exits, or posts what it never posts: the bridge
  // then starts a new host.
  Caller caller(real);
  while (const std::optional<Kind> kind = channel.awaitPosted(application)) {
    std::optional<Request> request = channel.request(*kind);
    if (!request) return kBadRequest;
    channel.answer(*kind, caller.call(*request));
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
