// A host that hangs: it greets as ready, takes a message and never answers.
// The bridge must give up within its time limit, answer the call as a
// failed write and end this process.
#include <windows.h>

#include <string>
#include <vector>

#include "channel_windows.h"
#include "host_arguments.h"
#include "protocol.h"

using namespace vexa::bridge;

int main(int argc, char** argv) {
  const auto arguments = parseHostArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!arguments) return 2;
  Channel channel;
  std::string problem;
  if (!channel.attach(*arguments, problem)) return 3;
  channel.greet({Hello::ready, "a host that never answers"});
  channel.awaitPosted(inheritedHandle(arguments->application));
  Sleep(INFINITE);
}
