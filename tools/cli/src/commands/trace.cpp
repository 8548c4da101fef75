// vexa trace FILE: the frame spy's log decoded, exchange by exchange, or
// with --mask-keys the log itself with key bytes hidden, for sharing.
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "commands/commands.h"
#include "file_io.h"
#include "trace_log.h"
#include "vexa_virtual_reader.h"

namespace vexa::cli {
namespace {

namespace vr = vexa::virtual_reader;
using trace::HexBytes;
using trace::LogLine;

// duration() divides the logged nanoseconds by 1000 to get microseconds, and switches to
// milliseconds from 1000 us on.
constexpr double kNanosecondsPerMicro = 1000.0;
constexpr double kMicrosecondsPerMilli = 1000.0;
// Every shown time is cut at this index, so only the time of day is printed; std::string::substr
// throws std::out_of_range on a time shorter than 11 characters.
constexpr std::size_t kTimeOfDayAt = 11;  // after "YYYY-MM-DDT"
// skippedMessage names only the first five skipped lines and ends with "; ..." when there are
// more.
constexpr std::size_t kMostSkippedListed = 5;
// statusMeaning passes the first data byte as the status's detail only when the status equals this
// value.
constexpr std::uint8_t kStatusFailed = vr::status::kFailed;

// CLI11 fills these in addTraceCommand; traceCommand reads them when the command runs.
struct TraceValues {
  std::string file;
  bool maskKeys = false;
};

// line is 1-based: readTrace and traceCommand store i + 1.
struct Skipped {
  std::size_t line;
  std::string why;
};

// One event of the log: an exchange (a write and the read that followed it
// in the same thread), a read alone, a start or a note.
struct Event {
  // The 1-based number of the event's first line, which is the write for an exchange.
  std::size_t line = 0;
  LogLine write;  // empty event for a read alone
  // Set with an empty write for a read alone; set after the write for an exchange.
  std::optional<LogLine> read;
  // When set, eventJson and renderEvent use only this line.
  std::optional<LogLine> other;  // start, note
};

struct Trace {
  std::vector<Event> events;
  std::vector<Skipped> skipped;
  bool virtualReader = false;  // its version text says so: its statuses are known
};

// The log's lines, read whole (bounded) from the file or standard input.
std::vector<std::string> readLines(const std::string& file) {
  // kStandardInput selects std::cin; any other value names a file. Both go through readInput with
  // the kTraceInput bound.
  const std::string text = file == kStandardInput
                               ? readInput(std::cin, kStandardInputName, kTraceInput)
                               : readInput(file, kTraceInput);
  std::vector<std::string> lines;
  std::istringstream in(text);
  // std::getline splits on '\n' only, so a '\r' stays at the end of its line. Blank lines are kept
  // here and passed over by the callers.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string duration(const std::string& ns) {
  const double micro = std::stod(ns) / kNanosecondsPerMicro;
  std::ostringstream out;
  out.precision(1);
  out << std::fixed;
  if (micro >= kMicrosecondsPerMilli)
    out << micro / kMicrosecondsPerMilli << " ms";
  else
    out << micro << " us";
  return out.str();
}

Trace readTrace(const std::vector<std::string>& lines) {
  Trace t;
  // Holds the index of each thread's write that still waits for its read. A second write from the
  // same thread replaces the entry, so the earlier write stays without a read.
  std::map<std::pair<std::string, std::string>, std::size_t> pending;  // (pid, tid) -> event
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines holding only spaces, tabs or '\r' are passed over and not counted as malformed.
    if (lines[i].find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = trace::parseLine(lines[i]);
    if (auto* why = std::get_if<std::string>(&parsed)) {
      t.skipped.push_back({i + 1, *why});
      continue;
    }
    LogLine line = std::get<LogLine>(std::move(parsed));
    // A line without tid pairs under an empty tid, so such lines match by pid alone.
    const auto thread = std::make_pair(*line.field("pid"), line.field("tid").value_or(""));
    if (line.event == "write") {
      pending[thread] = t.events.size();
      t.events.push_back({i + 1, std::move(line), std::nullopt, std::nullopt});
    } else if (line.event == "read") {
      const auto p = pending.find(thread);
      // A read joins its thread's pending write only while that write has no read. The entry is
      // then erased, so a further read from the thread becomes a read alone.
      if (p != pending.end() && !t.events[p->second].read) {
        t.events[p->second].read = std::move(line);
        pending.erase(p);
      } else {
        t.events.push_back({i + 1, {}, std::move(line), std::nullopt});
      }
    } else {
      // Starts, notes and any other event kind each stand alone.
      t.events.push_back({i + 1, {}, std::nullopt, std::move(line)});
    }
  }
  // The virtual reader says what it is in its version text.
  for (const Event& e : t.events) {
    if (!e.read || e.write.event.empty()) continue;
    const auto reply = trace::decodeReply(trace::splitHex(*e.read->field("reply")));
    // Skips replies that do not decode and exchanges whose command is not GetVersionNum.
    if (!reply || trace::decodeCommand(trace::splitHex(*e.write.field("frame"))).name !=
                      functionName(Fn::GetVersionNum))
      continue;
    std::string text;
    // Each data byte, held as hex text, becomes one character; a byte that cannot be read becomes
    // 0.
    for (const std::string& b : reply->data)
      text.push_back(static_cast<char>(trace::valueOf(b).value_or(0)));
    // Once any version reply matches, the flag stays true for the whole trace.
    t.virtualReader = t.virtualReader || vr::isVirtualReaderVersion(text);
  }
  return t;
}

std::string statusMeaning(const Trace& t, const trace::TracedReply& r) {
  // Returns empty unless the log came from the virtual reader and the reply has a status.
  if (!t.virtualReader || !r.status) return {};
  // With no data the detail is 0; statuses other than failed always get detail 0.
  const std::uint8_t detail = r.data.empty() ? 0 : trace::valueOf(r.data.front()).value_or(0);
  return std::string(vr::meaning(*r.status, *r.status == kStatusFailed ? detail : 0));
}

// Copies every field of the line as a string, under its own key.
json lineJson(const LogLine& line) {
  json fields = json::object();
  for (const auto& [k, v] : line.fields) fields[k] = v;
  return fields;
}

// Builds one of three JSON shapes, decided by which parts of the event are set: other means a
// start or note, an empty write means a read alone, and anything else is an exchange.
json eventJson(const Trace& t, const Event& e) {
  json j = {{"line", e.line}};
  if (e.other) {
    j["event"] = e.other->event;
    j["time"] = e.other->time;
    j.update(lineJson(*e.other));
    return j;
  }
  // For a read alone, the time, pid and tid come from the read.
  const LogLine& first = e.write.event.empty() ? *e.read : e.write;
  j["event"] = e.write.event.empty() ? "read" : "exchange";
  j["time"] = first.time;
  // std::stoll throws when pid or tid is not a number.
  j["pid"] = std::stoll(*first.field("pid"));
  j["tid"] = std::stoll(*first.field("tid"));
  if (!e.write.event.empty()) {
    const std::string frame = *e.write.field("frame");
    const trace::TracedCommand c = trace::decodeCommand(trace::splitHex(frame));
    // The code is an empty string when the frame yields no command code.
    j["command"] = {{"code", c.code ? hexByte(*c.code) : std::string()}, {"name", c.name}};
    json fields = json::object();
    for (const auto& [name, bytes] : c.fields) fields[name] = trace::joinHex(bytes);
    j["fields"] = fields;
    if (!c.problems.empty()) j["problems"] = c.problems;
    j["write"] = {{"length", std::stoll(*e.write.field("length"))},
                  {"result", std::stoll(*e.write.field("result"))},
                  {"ns", std::stoll(*e.write.field("ns"))},
                  {"frame", frame}};
  }
  if (e.read) {
    const std::string bytes = *e.read->field("reply");
    json read = {{"size", std::stoll(*e.read->field("size"))},
                 {"result", std::stoll(*e.read->field("result"))},
                 {"ns", std::stoll(*e.read->field("ns"))},
                 {"reply", bytes}};
    // status, meaning and data are added only when the reply decodes; otherwise the read keeps
    // only its raw fields.
    if (const auto r = trace::decodeReply(trace::splitHex(bytes))) {
      // A decoded reply without a status gives a JSON null.
      read["status"] = r->status ? json(*r->status) : json(nullptr);
      const std::string meaning = statusMeaning(t, *r);
      if (!meaning.empty()) read["meaning"] = meaning;
      read["data"] = trace::joinHex(r->data);
    }
    j["read"] = read;
  }
  return j;
}

// Lists events in log order, then the skipped lines with their reasons.
json traceJson(const Trace& t) {
  json events = json::array();
  for (const Event& e : t.events) events.push_back(eventJson(t, e));
  json skipped = json::array();
  for (const Skipped& s : t.skipped) skipped.push_back({{"line", s.line}, {"why", s.why}});
  return {{"events", events}, {"skipped", skipped}};
}

void renderReply(const Trace& t, const LogLine& read, std::ostream& out) {
  const auto r = trace::decodeReply(trace::splitHex(*read.field("reply")));
  // With no decodable reply, the hidReadData result is shown instead.
  if (!r) {
    out << "  reply   none (hidReadData returned " << *read.field("result") << ")\n";
    return;
  }
  // "**" stands in the status column when the reply has none.
  out << "  reply   status " << (r->status ? hexByte(*r->status) : "**");
  const std::string meaning = statusMeaning(t, *r);
  if (!meaning.empty()) out << " (" << meaning << ")";
  if (!r->data.empty()) {
    std::string text;
    for (const std::string& b : r->data) {
      const auto v = trace::valueOf(b);
      // Only bytes 0x20 to 0x7E show as characters; other bytes and unreadable ones show as '.'.
      text.push_back(v && *v >= ' ' && *v < 0x7F ? static_cast<char>(*v) : '.');
    }
    out << ", " << r->data.size() << " data bytes: " << trace::joinHex(r->data, " ") << "  |"
        << text << '|';
  }
  out << '\n';
}

void renderEvent(const Trace& t, const Event& e, std::ostream& out) {
  if (e.other) {
    const LogLine& l = *e.other;
    out << l.time.substr(kTimeOfDayAt) << "  " << l.event << ": pid " << *l.field("pid");
    // Only these three keys are printed, in this order, and only those the line has.
    for (const char* key : {"from", "transport", "text"}) {
      if (const auto v = l.field(key)) out << ", " << key << " " << *v;
    }
    out << '\n';
    return;
  }
  if (e.write.event.empty()) {
    out << e.read->time.substr(kTimeOfDayAt) << "  read without a write (cmd "
        << e.read->field("cmd").value_or("-") << "), " << duration(*e.read->field("ns")) << '\n';
    renderReply(t, *e.read, out);
    return;
  }
  const std::string frame = *e.write.field("frame");
  const trace::TracedCommand c = trace::decodeCommand(trace::splitHex(frame));
  out << e.write.time.substr(kTimeOfDayAt) << "  " << c.name;
  if (c.code) out << " (" << hexByte(*c.code) << ")";
  out << "  write " << duration(*e.write.field("ns"));
  if (e.read) out << ", read " << duration(*e.read->field("ns"));
  out << '\n';
  if (!c.fields.empty()) {
    // The first field follows the "fields" label; each later one follows ", ".
    std::string separator = "  fields  ";
    for (const auto& [name, bytes] : c.fields) {
      out << separator << name << ' ' << trace::joinHex(bytes, " ");
      separator = ", ";
    }
    out << '\n';
  }
  // Each problem repeats the whole frame text.
  for (const std::string& p : c.problems) out << "  frame   " << p << ": " << frame << '\n';
  const std::string length = *e.write.field("length");
  const std::string result = *e.write.field("result");
  // Compares the logged texts. Example: result "-1" against length "64" marks a failed write.
  if (result != length) {
    out << "  write   hidWriteData returned " << result << " of " << length
        << " bytes: the exchange failed\n";
  }
  if (e.read) renderReply(t, *e.read, out);
}

std::optional<std::string> skippedMessage(const std::vector<Skipped>& skipped) {
  // Returns no message when nothing was skipped. Example: with 7 skipped lines, the message names
  // 5 of them and ends with "; ...".
  if (skipped.empty()) return std::nullopt;
  std::string text = "skipped " + std::to_string(skipped.size()) + " malformed line" +
                     (skipped.size() == 1 ? "" : "s") + ":";
  for (std::size_t i = 0; i < std::min(skipped.size(), kMostSkippedListed); ++i)
    text += (i ? ";" : "") + std::string(" line ") + std::to_string(skipped[i].line) + " (" +
            skipped[i].why + ")";
  if (skipped.size() > kMostSkippedListed) text += "; ...";
  return text;
}

Output traceCommand(const TraceValues& v) {
  const std::vector<std::string> lines = readLines(v.file);
  if (v.maskKeys) {
    // Held by shared_ptr so the text renderer, which outlives this call inside Output, keeps the
    // lines alive.
    auto masked = std::make_shared<std::vector<std::string>>();
    std::vector<Skipped> skipped;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto parsed = trace::parseLine(lines[i]);
      // A line that does not parse is left out of the masked log; blank lines are left out without
      // a report.
      if (auto* why = std::get_if<std::string>(&parsed)) {
        // Left out: a line that cannot be read cannot be masked.
        if (lines[i].find_first_not_of(" \t\r") != std::string::npos)
          skipped.push_back({i + 1, *why});
        continue;
      }
      masked->push_back(trace::maskKeys(lines[i]));
    }
    Output o{{{"lines", *masked}},
             [masked](std::ostream& out) {
               for (const std::string& l : *masked) out << l << '\n';
             },
             skippedMessage(skipped)};
    return o;
  }
  // Shared so the renderer lambda keeps the trace after this function returns; the JSON is built
  // at once.
  auto t = std::make_shared<Trace>(readTrace(lines));
  Output o{traceJson(*t),
           [t](std::ostream& out) {
             for (const Event& e : t->events) renderEvent(*t, e, out);
           },
           skippedMessage(t->skipped)};
  return o;
}

}  // namespace

void addTraceCommand(CommandTree& tree) {
  // v lives in the tree, and the lambda captures it by reference, so it sees the values CLI11
  // parsed before it runs.
  auto& v = tree.values<TraceValues>();
  CLI::App* c = tree.command(&tree.root(), "trace",
                             "decode a frame spy's log (docs/spy.md): commands, fields, replies",
                             [&v](Invocation&) { return traceCommand(v); });
  c->add_option("FILE", v.file, "the log; - for standard input")->required();
  c->add_flag("--mask-keys", v.maskKeys,
              "print the log itself with the key bytes hidden, for sharing");
}

}  // namespace vexa::cli
