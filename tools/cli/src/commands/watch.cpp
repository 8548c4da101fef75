// vexa watch: the cards arriving in the field and leaving it, one event a
// line (text, or JSON lines with --json), until Ctrl-C, --count events or
// --timeout. The cycle and its rules are detection.h's.
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <thread>

#include "commands/commands.h"
#include "detection.h"

namespace vexa::cli {
namespace {

using Clock = std::chrono::steady_clock;
// The wait between cycles is slept in slices of this length, so a stop request is noticed within
// about 10 ms instead of after a whole interval.
constexpr auto kSleepSlice = std::chrono::milliseconds(10);  // how soon Ctrl-C is seen
// Upper bound accepted for `--count`.
constexpr int kMostCount = 1000000000;

struct WatchValues {
  int intervalMs = detection::kIntervalDefaultMs;
  std::vector<std::string> families;
  int count = 0;       // 0: no end
  double timeout = 0;  // seconds; 0: no end
};

// Written from the signal handler and read by the watch loop; it is atomic so the loop sees the
// change.
std::atomic<bool> stopRequested{false};
// Given C linkage because it is passed to `std::signal` as the handler.
extern "C" void onStop(int) { stopRequested = true; }

// Ctrl-C (and a termination request) end the watch cleanly while it runs.
class StopSignals {
 public:
  // Installs the handlers, keeping the previous ones, and clears the flag so that a stop left over
  // from an earlier watch cannot end this one at once.
  StopSignals()
      : interrupt_(std::signal(SIGINT, onStop)), terminate_(std::signal(SIGTERM, onStop)) {
    stopRequested = false;
  }
  // Puts back whatever handlers were there before, so Ctrl-C behaves as usual once the watch
  // returns.
  ~StopSignals() {
    std::signal(SIGINT, interrupt_);
    std::signal(SIGTERM, terminate_);
  }
  // A copy would restore the saved handlers a second time.
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void (*interrupt_)(int);
  void (*terminate_)(int);
};

// ISO 8601 in UTC with milliseconds: 2026-12-13T16:02:03.456Z.
std::string utcNow() {
  // The milliseconds are the remainder of the epoch count. For example, 1700000000123 ms gives
  // 123, and setw/setfill pad 7 to "007".
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  // Sized by a sample timestamp: 19 characters plus the terminating NUL.
  char seconds_text[sizeof "2026-12-13T16:02:03"];
  std::strftime(seconds_text, sizeof seconds_text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::ostringstream text;
  text << seconds_text << '.' << std::setw(3) << std::setfill('0') << ms << 'Z';
  return text.str();
}

// Every event of one cycle is given the same `time`. The progress line is ended first so that the
// event does not print over it.
void announce(Invocation& inv, const detection::CardEvent& e, const std::string& time) {
  const detection::FamilyFacts& family = detection::kFamilies[e.card.family];
  const json data = {{"event", detection::eventName(e.event)},
                     {"family", family.name},
                     {"uid", hex(e.card.uid)},
                     {"kind", e.card.kind},
                     {"time", time}};
  inv.endProgress();
  inv.emit(data, [&](std::ostream& out) {
    out << time << "  " << detection::eventName(e.event) << "  " << family.title << "  "
        << spacedHex(e.card.uid) << "  " << e.card.kind << '\n';
  });
}

// With no `--family`, all three indexes are used. Otherwise a flag per family removes duplicates
// and restores table order: "v,a,v" gives {0, 2}. An unknown name throws in `familyOf`.
std::vector<std::size_t> chosenFamilies(const WatchValues& v) {
  if (v.families.empty()) return {0, 1, 2};
  std::vector<bool> wanted(detection::kFamilies.size());
  for (const std::string& f : v.families) wanted[detection::familyOf(f)] = true;
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < wanted.size(); ++i)
    if (wanted[i]) out.push_back(i);
  return out;
}

Output watch(Invocation& inv, const WatchValues& v) {
  const std::vector<std::size_t> families = chosenFamilies(v);
  std::optional<Clock::time_point> deadline;
  // A fractional timeout is kept exactly: 1.5 s becomes a deadline 1500 ms ahead.
  if (v.timeout > 0)
    deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(v.timeout));
  const auto interval = std::chrono::milliseconds(v.intervalMs);
  detection::Tracker tracker;
  // Handlers are installed only for the length of this call; the destructor restores them on every
  // return path.
  const StopSignals signals;
  long long events = 0;
  const char* reason = "interrupted";
  while (!stopRequested) {
    // Calls of the cycle are recorded in a fresh Invocation that shares `inv`'s state; events are
    // still emitted through `inv`.
    Invocation cycle(inv.state());  // each cycle's own record of calls, so none piles up
    // Cards already present are passed in so that each family's detector can wake them by serial.
    const auto found = detection::detect(cycle, families, tracker.present());
    const std::string time = utcNow();
    for (const detection::CardEvent& e : tracker.cycle(found)) {
      announce(inv, e, time);
      ++events;
      // Stops announcing as soon as `--count` is reached, even with more events left in this
      // cycle; the tracker has recorded them all. With count 0 this never matches, because
      // `events` is at least 1 here.
      if (events == v.count) break;
    }
    if (v.count > 0 && events >= v.count) {
      reason = "count";
      break;
    }
    // The deadline is checked only after a full cycle, so at least one cycle always runs and a
    // slow cycle can overrun it.
    if (deadline && Clock::now() >= *deadline) {
      reason = "timeout";
      break;
    }
    inv.progress("watching... (Ctrl-C ends)");
    const auto next = Clock::now() + interval;
    // Waits until the interval ends, a stop is requested, or the deadline passes, whichever comes
    // first.
    while (!stopRequested && Clock::now() < next && !(deadline && Clock::now() >= *deadline))
      std::this_thread::sleep_for(kSleepSlice);
  }
  inv.endProgress();
  Output out =
      message(std::to_string(events) + (events == 1 ? " event" : " events"),
              {{"events", events}, {"ended_by", reason}, {"present", tracker.present().size()}});
  // A timeout counts as a failure only when `--count` was also given and not reached, for example
  // "3 of 5 events within 2 s". A timeout alone is a normal end.
  if (std::string(reason) == "timeout" && v.count > 0) {
    std::ostringstream s;
    s << events << " of " << v.count << " events within " << v.timeout << " s";
    out.failure = s.str();
  }
  return out;
}

}  // namespace

void addWatchCommand(CommandTree& tree) {
  auto& v = tree.values<WatchValues>();
  CLI::App* c = tree.command(&tree.root(), "watch", "cards arriving and leaving, one event a line",
                             [&v](Invocation& inv) { return watch(inv, v); });
  addNumber(c, "--interval", v.intervalMs, detection::kIntervalLowestMs,
            detection::kIntervalHighestMs, "milliseconds between detection cycles (default 200)",
            "MS");
  // Accepts letters or full names, comma-separated ("--family a,v") or repeated; `familyOf` maps
  // both forms to the same index.
  c->add_option("--family", v.families,
                "families to look for: a (Type A), b (Type B), v (ISO/IEC 15693)")
      ->delimiter(',')
      ->type_name("a,b,v")
      ->check(CLI::IsMember({"a", "b", "v", "type_a", "type_b", "iso15693"}));
  addNumber(c, "--count", v.count, 1, kMostCount, "stop after this many events", "N");
  addTimeout(c, v.timeout,
             "stop after this long (exit 1 when --count events had not come by then)");
}

}  // namespace vexa::cli
