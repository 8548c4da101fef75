// A host that hangs: it connects, greets as ready, takes a request and
// never answers. The bridge must give up within its time limit, answer the
// call as a failed write and end this process.
#include <windows.h>

#include <string>
#include <vector>

#include "host_arguments.h"
#include "pipe_windows.h"
#include "protocol.h"

using namespace vexa::bridge;

int main(int argc, char** argv) {
  const auto arguments = parseHostArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!arguments) return 2;
  Pipe pipe;
  std::string problem;
  if (!pipe.open(arguments->pipe, arguments->parent, problem)) return 3;
  if (!pipe.send(encodeHello({Hello::ready, "a host that never answers"}), nullptr, kNoLimit,
                 problem)) {
    return 3;
  }
  std::string request;
  pipe.receive(request, nullptr, kNoLimit, problem);
  Sleep(INFINITE);
}
