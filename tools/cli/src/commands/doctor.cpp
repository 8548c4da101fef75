// vexa doctor: which library the tool runs on, which transport the
// library's own lookup finds, what that transport is, whether another
// program holds the reader, and one exchange; each usual failure in words.
#include <array>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "commands/commands.h"
#include "reader_holder.h"
#include "system.h"
#include "transport_status.h"
#include "vexa.h"
#include "vexa_virtual_reader.h"

namespace vexa::cli {
namespace {

// Size of the buffer handed to GetVersionNum. checkExchange copies bytes up to the first zero or
// the second-to-last slot, so at most 126 characters of version text come out.
constexpr std::size_t kVersionBufferSize = 127;
// A module counts as a reader transport only when it exports both of these. checkFunctions looks
// each one up by name and names whichever is absent.
constexpr const char* kWriteFunction = "hidWriteData";
constexpr const char* kReadFunction = "hidReadData";
// Both places that set data["transport"]["kind"] use this string: the status-function lookup and
// the version-text guess in checkExchange. Either way the JSON kind is the same.
constexpr const char* kVirtualReaderKind = "virtual reader";

enum class Verdict { kOk, kProblem, kSkipped };

// One line of the text report. Each details entry is printed under it, indented five spaces.
struct Check {
  std::string name;
  Verdict verdict;
  std::string text;
  std::vector<std::string> details;
};

// Filled by the checks in the order doctor runs them. checks drives the text view, data becomes
// the JSON, and problemKind/problem hold the one failure reported to the user.
struct Report {
  std::vector<Check> checks;
  json data = json::object();
  std::string problemKind;  // empty when all is well
  std::string problem;
  // The status function of the spy, the bridge or the virtual reader, the
  // problem kind of its failure and its name.
  void* status = nullptr;
  // statusKind and statusName are set together with status in checkFunctions. checkExchange reuses
  // them to word a failure that the status function reports only after the exchange.
  std::string statusKind;
  std::string statusName;
};

std::string bitsText(int bits) {
  return bits == sys::kUnknownBits ? "bitness unknown" : std::to_string(bits) + "-bit";
}

// The first failure wins and later calls change nothing. In checkExchange the status function's
// reason is recorded before "no_answer", so the user sees the spy's or bridge's own explanation
// instead of the generic one.
void fail(Report& r, std::string kind, std::string problem) {
  if (!r.problemKind.empty()) return;
  r.problemKind = std::move(kind);
  r.problem = std::move(problem);
}

// A library that cannot be located is only marked skipped: fail is not called, so doctor goes on
// to the transport.
void checkLibrary(Report& r) {
  const sys::LibraryFile lib = sys::vexaLibrary();
  const int bits = lib.path.empty() ? sys::kUnknownBits : sys::bitsOfFile(lib.path);
  r.data["library"] = {{"path", lib.path}, {"version", lib.version}, {"bits", bits}};
  if (lib.path.empty()) {
    r.checks.push_back({"vexa library", Verdict::kSkipped, "not found in this process", {}});
    return;
  }
  // Reads e.g. "PATH (VERSION, 64-bit)". When the version is empty it is dropped together with its
  // comma, giving "PATH (64-bit)".
  r.checks.push_back(
      {"vexa library",
       Verdict::kOk,
       lib.path + " (" + (lib.version.empty() ? "" : lib.version + ", ") + bitsText(bits) + ")",
       {}});
}

// The table is printed into a string and split back into lines, so each row becomes its own
// details entry that render indents under the transport line.
std::vector<std::string> searchDetails(const sys::TransportLookup& t) {
  std::vector<std::string> lines{"searched, in order:"};
  Table table({{"place"}, {"directory"}, {std::string(sys::transportFileName())}});
  for (const sys::Place& p : t.places)
    table.row({p.what, p.directory, p.present ? "there, " + bitsText(p.bits) : "-"});
  std::ostringstream out;
  table.print(out, "  ");
  std::string line;
  std::istringstream in(out.str());
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

json placesJson(const sys::TransportLookup& t) {
  json places = json::array();
  for (const sys::Place& p : t.places) {
    places.push_back(
        {{"place", p.what}, {"directory", p.directory}, {"present", p.present}, {"bits", p.bits}});
  }
  return places;
}

// Where the transport is and whether it loads; the module, or null.
void* checkTransport(Report& r) {
  // The lookup supplies everything used below: module, path, how it was found, the loader's
  // problem text and the wrongBitness flag.
  const sys::TransportLookup t = sys::findTransport();
  const std::string file = sys::transportFileName();
  const int bits = t.path.empty() ? sys::kUnknownBits : sys::bitsOfFile(t.path);
  r.data["transport"] = {
      {"path", t.path}, {"found_by", t.how}, {"bits", bits}, {"places", placesJson(t)}};
  // Only a loaded module is returned. doctor runs the later checks only when this is non-null.
  if (t.module != nullptr) {
    r.checks.push_back(
        {"transport", Verdict::kOk, t.path + " (" + bitsText(bits) + "), found: " + t.how, {}});
    return t.module;
  }
  // Precedence of the three failures: wrong bitness first, then a path that exists but did not
  // load, and only with no path at all "not_found".
  if (t.wrongBitness) {
    // The bridge is suggested only when it exists and the transport is narrower than the program,
    // e.g. a 32-bit file under a 64-bit program. A wider file gets no bridge hint.
    const bool bridge = sys::hasBridge() && bits < sys::programBits();
    fail(r, "wrong_bitness",
         file + " at " + t.path + " is " + bitsText(bits) + "; this " +
             bitsText(sys::programBits()) + " program needs a " + bitsText(sys::programBits()) +
             " transport" + (bridge ? ", or the bridge (docs/bridge.md)" : ""));
  } else if (!t.path.empty()) {
    fail(r, "cannot_load", t.path + " cannot be loaded: " + t.problem);
  } else {
    fail(r, "not_found",
         "no " + file +
             " where the library looks for it: put the reader's transport there, or name it "
             "with --transport PATH (vexa --sim doctor tries the virtual reader)");
  }
  r.data["transport"]["problem"] = t.problem;
  std::vector<std::string> details = searchDetails(t);
  // The loader's message goes first in the details, above the search table, but only when a file
  // was found and the loader gave a reason.
  if (!t.path.empty() && !t.problem.empty())
    details.insert(details.begin(), "loader: " + t.problem);
  r.checks.push_back({"transport", Verdict::kProblem,
                      t.path.empty() ? file + " not found" : t.path + " (" + bitsText(bits) + ")",
                      details});
  return nullptr;
}

// Both functions, and whether the module is the spy or the bridge.
bool checkFunctions(Report& r, void* module) {
  // module is non-null here, because doctor calls this only after checkTransport returned a loaded
  // module.
  const bool write = sys::findFunction(module, kWriteFunction) != nullptr;
  const bool read = sys::findFunction(module, kReadFunction) != nullptr;
  r.data["transport"]["functions"] = {{kWriteFunction, write}, {kReadFunction, read}};
  if (write && read) {
    r.checks.push_back(
        {"functions", Verdict::kOk, std::string(kWriteFunction) + " and " + kReadFunction, {}});
  } else {
    // Names both functions when both are absent, otherwise only the one that is missing.
    const std::string missing = !write && !read
                                    ? std::string(kWriteFunction) + " and " + kReadFunction
                                : !write ? kWriteFunction
                                         : kReadFunction;
    // The path is read back from the JSON that checkTransport wrote, which is why checkTransport
    // has to run first.
    fail(r, "function_missing",
         r.data["transport"]["path"].get<std::string>() + " does not export " + missing +
             ": it is not a reader transport");
    r.checks.push_back({"functions", Verdict::kProblem, missing + " missing", {}});
    return false;
  }
  // Looks for the status functions in the order spy, bridge, virtual reader, and the first one
  // exported decides the outcome. A module that exports none of them is a plain transport and
  // passes.
  for (const auto& [function, kind, name, failure] :
       {std::tuple{kSpyStatus, "spy", "the frame spy", "spy_failed"},
        std::tuple{kBridgeStatus, "bridge", "the bridge", "bridge_failed"},
        std::tuple{kSimStatus, kVirtualReaderKind, "the virtual reader",
                   "virtual_reader_failed"}}) {
    void* status = sys::findFunction(module, function);
    if (status == nullptr) continue;
    const std::string line = statusLine(status);
    // Kept so that checkExchange can read the status again after a failed exchange.
    r.status = status;
    r.statusKind = failure;
    r.statusName = name;
    r.data["transport"]["kind"] = kind;
    r.data["transport"]["status"] = line;
    const bool failed = statusFailed(line);
    r.checks.push_back({"kind", failed ? Verdict::kProblem : Verdict::kOk, name, {line}});
    if (failed) fail(r, failure, std::string(name) + ": " + problemIn(line));
    return !failed;
  }
  return true;
}

// ---- another program in an exchange with the reader ----

// Another program's exchange takes milliseconds; one that holds the reader
// longer than this is named, and the exchange is not tried (it would wait
// for that program).
constexpr std::chrono::milliseconds kReaderMoment{1000};
// Polling interval while waiting for the holder: with a one-second moment, that is about fifty
// looks at most.
constexpr std::chrono::milliseconds kReaderLookEvery{20};
constexpr std::int64_t kMsPerSecond = 1000;

// Under a second the time is shown in milliseconds, with negatives clamped to 0. Otherwise it is
// shown in whole seconds, truncated: 2500 gives "2 s" and -5 gives "0 ms".
std::string heldForText(std::int64_t ms) {
  return ms < kMsPerSecond ? std::to_string(std::max<std::int64_t>(ms, 0)) + " ms"
                           : std::to_string(ms / kMsPerSecond) + " s";
}

// True when the reader is free, or freed within the moment.
bool checkReaderFree(Report& r) {
  // The deadline is fixed before the first look. The wait therefore ends at most one sleep and one
  // lookup past kReaderMoment.
  const auto until = std::chrono::steady_clock::now() + kReaderMoment;
  sys::ReaderHolder holder = sys::findReaderHolder();
  while (holder.held && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(kReaderLookEvery);
    holder = sys::findReaderHolder();
  }
  if (!holder.held) return true;
  // A pid of 0 gets the generic wording; otherwise the pid, program and how long it has held the
  // reader are all shown.
  const std::string who = holder.pid == 0
                              ? "another process (which did not record its name)"
                              : "PID " + std::to_string(holder.pid) + ", " + holder.program +
                                    ", for " + heldForText(holder.heldForMs);
  r.data["holder"] = {
      {"pid", holder.pid}, {"program", holder.program}, {"held_ms", holder.heldForMs}};
  fail(r, "in_use", "the reader is in use by " + who + "; the exchange would wait for it");
  r.checks.push_back({"reader", Verdict::kProblem, "in use by " + who, {}});
  return false;
}

void checkExchange(Report& r, Invocation& inv) {
  // Zero-initialised, so the text stops at the first slot the library left untouched even if it
  // writes no terminator.
  std::array<std::uint8_t, kVersionBufferSize> version{};
  const int result = inv.call<Fn::GetVersionNum>(version.data());
  std::string text;
  for (std::size_t i = 0; i + 1 < version.size() && version[i] != 0; ++i)
    text.push_back(static_cast<char>(version[i]));
  r.data["exchange"] = {{"function", "GetVersionNum"}, {"result", result}};
  if (result != VEXA_RESULT_OK) {
    const std::string meaning = inv.meanings().describe(Fn::GetVersionNum, result, std::nullopt);
    // The spy or the bridge knows why now (the bridge starts its host at the
    // first exchange).
    std::vector<std::string> details;
    // status is non-null only when checkFunctions found a spy, bridge or virtual-reader status
    // function.
    if (r.status != nullptr) {
      const std::string line = statusLine(r.status);
      r.data["transport"]["status"] = line;
      details.push_back(line);
      // This fail comes before the "no_answer" one below, so when the status line names a problem,
      // that problem is the one reported.
      if (!problemIn(line).empty()) fail(r, r.statusKind, r.statusName + ": " + problemIn(line));
    }
    fail(r, "no_answer", "no answer from the reader (" + meaning + "): is it connected and on?");
    r.checks.push_back({"exchange", Verdict::kProblem, meaning, details});
    return;
  }
  r.data["exchange"]["version"] = text;
  // No kind means no status function matched. The version text is then the only way left to tell
  // the virtual reader from a real one.
  if (!r.data["transport"].contains("kind")) {
    const bool virtualReader = virtual_reader::isVirtualReaderVersion(text);
    r.data["transport"]["kind"] = virtualReader ? kVirtualReaderKind : "reader";
    if (virtualReader) r.checks.push_back({"kind", Verdict::kOk, "the virtual reader", {}});
  }
  r.checks.push_back({"exchange", Verdict::kOk, "GetVersionNum: " + text, {}});
}

const char* mark(Verdict v) {
  switch (v) {
    case Verdict::kOk:
      return "[ok]";
    case Verdict::kProblem:
      return "[!!]";
    case Verdict::kSkipped:
      return "[--]";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

void render(const Report& r, std::ostream& out) {
  std::size_t width = 0;
  // Names are padded to the longest name plus two spaces. With "transport" (9) and "kind" (4),
  // "kind" is followed by 7 spaces.
  for (const Check& c : r.checks) width = std::max(width, c.name.size());
  for (const Check& c : r.checks) {
    out << mark(c.verdict) << ' ' << c.name << std::string(width - c.name.size() + 2, ' ') << c.text
        << '\n';
    for (const std::string& d : c.details) out << "     " << d << '\n';
  }
  out << (r.problemKind.empty() ? "No problems found.\n" : "Problem: " + r.problem + "\n");
}

Output doctor(Invocation& inv) {
  // Held in a shared_ptr so that the renderer lambda keeps the report alive after doctor returns.
  auto report = std::make_shared<Report>();
  Report& r = *report;
  checkLibrary(r);
  void* module = checkTransport(r);
  // Short-circuit order: functions are checked only with a module, the reader's holder only when
  // the functions pass, and the exchange only when the reader is free.
  if (module != nullptr && checkFunctions(r, module) && checkReaderFree(r)) checkExchange(r, inv);
  if (!r.problemKind.empty()) r.data["problem"] = {{"kind", r.problemKind}, {"message", r.problem}};
  Output o{r.data, [report](std::ostream& out) { render(*report, out); }, std::nullopt};
  // A non-empty failure marks the whole output as failed while keeping all the checks in data.
  if (!r.problemKind.empty()) o.failure = r.problem;
  return o;
}

}  // namespace

void addDoctorCommand(CommandTree& tree) {
  tree.command(&tree.root(), "doctor",
               "check the library, the transport it finds and one exchange with the reader",
               doctor);
}

}  // namespace vexa::cli
