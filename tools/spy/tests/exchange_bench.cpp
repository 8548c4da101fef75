// What one exchange costs through the transport beside this program: the
// vexa library's GetVersionNum (one write and one read), each call timed.
// Built beside the spy, beside the bridge, beside the virtual reader and
// beside a transport that does not keep itself loaded (unpinned_bench).
// "pinned": the program keeps the transport loaded, as docs/using.md advises.
//   spy_bench | bridge_bench | bridge_bench_direct | reader_bench | unpinned_bench
//   [calls [pinned]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "pin.h"
#include "vexa.h"

namespace {
constexpr int kDefaultCalls = 5000;
constexpr int kWarmUpCalls = 20;
constexpr double kLow = 0.10;
constexpr double kHigh = 0.90;
constexpr double kTail = 0.99;
}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultCalls;
  const bool pinned = argc > 2 && std::string_view(argv[2]) == "pinned";
  if (pinned && !vexa::bench::PinTransport()) {
    std::fprintf(stderr, "bench: the transport cannot be loaded\n");
    return 1;
  }
  unsigned char version[256];
  for (int i = 0; i < kWarmUpCalls; ++i) {
    if (GetVersionNum(version) != VEXA_RESULT_OK) {
      std::fprintf(stderr, "bench: GetVersionNum fails: no transport?\n");
      return 1;
    }
  }
  std::vector<double> took(static_cast<std::size_t>(calls));
  const auto all = std::chrono::steady_clock::now();
  for (double& each : took) {
    const auto started = std::chrono::steady_clock::now();
    GetVersionNum(version);
    each = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started)
               .count();
  }
  const double total =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - all).count();
  std::sort(took.begin(), took.end());
  const auto at = [&](double share) {
    return took[std::min(took.size() - 1, static_cast<std::size_t>(share * took.size()))];
  };
  std::printf(
      "GetVersionNum, %s, %d calls, us per call: min %.1f p10 %.1f median %.1f p90 %.1f p99 %.1f "
      "mean %.1f\n",
      pinned ? "transport pinned" : "transport not pinned", calls, took.front(), at(kLow), at(0.5),
      at(kHigh), at(kTail), total / calls);
  return 0;
}
