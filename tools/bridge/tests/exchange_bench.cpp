// What one exchange costs through the transport beside this program: the
// vexa library's GetVersionNum (one write and one read) in a timed loop.
// Built twice: beside the bridge and beside the virtual reader.
//   bridge_bench [calls]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vexa.h"

namespace {
constexpr int kDefaultCalls = 2000;
constexpr int kWarmUpCalls = 20;
constexpr int kRounds = 5;
}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : kDefaultCalls;
  unsigned char version[256];
  for (int i = 0; i < kWarmUpCalls; ++i) {
    if (GetVersionNum(version) != VEXA_RESULT_OK) {
      std::fprintf(stderr, "bench: GetVersionNum fails: no transport?\n");
      return 1;
    }
  }
  std::vector<double> perCall;
  for (int round = 0; round < kRounds; ++round) {
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) GetVersionNum(version);
    const std::chrono::duration<double, std::micro> took =
        std::chrono::steady_clock::now() - started;
    perCall.push_back(took.count() / calls);
  }
  std::sort(perCall.begin(), perCall.end());
  std::printf("GetVersionNum: %d calls x %d rounds, us per call: min %.1f median %.1f max %.1f\n",
              calls, kRounds, perCall.front(), perCall[kRounds / 2], perCall.back());
  return 0;
}
