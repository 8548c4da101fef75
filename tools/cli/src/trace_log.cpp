#include "trace_log.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vexa::cli::trace {
namespace {

// Frame positions: start mark, address, LEN, command code or status, then
// the fields or data; a command frame ends with its XOR byte and end mark.
constexpr std::size_t kLengthAt = 2;
constexpr std::size_t kCodeAt = 3;
constexpr std::size_t kFieldsAt = 4;
constexpr std::size_t kTrailerSize = 2;  // XOR, end mark
constexpr std::size_t kSmallestFrame = kFieldsAt + kTrailerSize;
constexpr std::uint8_t kStartMark = 0xAA;
constexpr std::uint8_t kEndMark = 0xBB;
constexpr int kHexBase = 16;
// The timestamp: "2026-12-09T10:46:37.502370Z".
constexpr std::size_t kTimeSize = 27;
constexpr std::size_t kTimeSeparatorAt = 10;

// Values that run to the end of the line and may hold spaces.
constexpr std::string_view kToEndOfLine[] = {"transport", "text"};

struct EventShape {
  std::string_view event;
  std::vector<std::string_view> required;
  std::string_view bytes;  // the key holding frame bytes, if any
};
const EventShape kShapes[] = {
    {"start", {"pid"}, {}},
    {"note", {"pid"}, {}},
    {"write", {"pid", "tid", "length", "result", "ns", "frame"}, "frame"},
    {"read", {"pid", "tid", "size", "result", "ns", "reply"}, "reply"},
};

using catalogue::Field;
using catalogue::Function;
using catalogue::SizeKind;
constexpr std::string_view kKeyField = "key";

bool isHexPair(std::string_view pair) {
  const bool hidden = pair[0] == kHidden && pair[1] == kHidden;
  return hidden || (std::isxdigit(static_cast<unsigned char>(pair[0])) &&
                    std::isxdigit(static_cast<unsigned char>(pair[1])));
}

// A whole number that fits 64 bits (the log's numbers are at most that).
bool isNumber(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool isTime(std::string_view t) {
  return t.size() == kTimeSize && t[kTimeSeparatorAt] == 'T' && t.back() == 'Z' &&
         std::isdigit(static_cast<unsigned char>(t[0]));
}

// Whether any function that sends `code` carries a key in its request.
bool codeCarriesKey(std::uint8_t code) {
  for (const Function& f : catalogue::kFunctions) {
    if (f.command != code) continue;
    for (const Field& field : f.request) {
      if (field.name == kKeyField) return true;
    }
  }
  return false;
}

std::string hexOf(std::uint8_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value / kHexBase], kDigits[value % kHexBase]};
}

// The fields of a command frame (the bytes between the command code and the
// XOR byte) read as `f`'s request, and what does not fit it: a field
// missing, bytes left over, or a LEN byte other than f's own rule gives.
TracedCommand decodeAs(const Function& f, const HexBytes& fields, std::optional<std::uint8_t> len) {
  TracedCommand c;
  c.name = std::string(f.name);
  // The value of each byte or int parameter the frame carries (its low byte).
  std::vector<std::optional<std::uint8_t>> values(f.params.size());
  auto valueOfParam = [&](int param) {
    return param >= 0 ? values[static_cast<std::size_t>(param)] : std::nullopt;
  };
  // The value of the parameter that sets LEN, when the frame carries none:
  // the size of the field it sizes.
  std::optional<std::size_t> lenFromSize;
  std::size_t at = 0;
  for (const Field& field : f.request) {
    // Sent only when an earlier field from the condition's parameter says so.
    if (!field.when.always() &&
        (valueOfParam(field.when.param) == field.when.value) != field.when.equal)
      continue;
    const std::size_t rest = fields.size() - std::min(at, fields.size());
    std::size_t size = rest;
    if (field.size.kind == SizeKind::kFixed) {
      size = static_cast<std::size_t>(field.size.n);
    } else if (const auto count = valueOfParam(field.size.param)) {
      // Sized by a parameter the frame carries: that many bytes (times n).
      size =
          *count * static_cast<std::size_t>(field.size.kind == SizeKind::kTimes ? field.size.n : 1);
    } else if (field.size.param == f.lenParam && field.size.kind == SizeKind::kParam) {
      lenFromSize = rest;  // the rest of the frame
    }
    if (at + size > fields.size()) {
      c.problems.push_back(std::string(field.name) + " missing");
      break;
    }
    const HexBytes bytes(fields.begin() + at, fields.begin() + at + size);
    const bool number = field.source == catalogue::Source::kParam && size == 1 &&
                        !f.params[static_cast<std::size_t>(field.param)].isBuffer();
    if (number) values[static_cast<std::size_t>(field.param)] = valueOf(bytes.front());
    c.fields.emplace_back(std::string(field.name), bytes);
    at += size;
  }
  if (at < fields.size() && c.problems.empty())
    c.problems.push_back(std::to_string(fields.size() - at) + " bytes left over");
  if (!len) return c;
  if (f.lenParam == catalogue::kNoParameter) {
    // LEN counts the command code and the fields.
    if (static_cast<std::size_t>(*len) != fields.size() + 1)
      c.problems.push_back("LEN " + hexOf(*len) + " does not count the frame's " +
                           std::to_string(fields.size() + 1) + " bytes");
    return c;
  }
  std::optional<std::size_t> param = valueOfParam(f.lenParam);
  if (!param) param = lenFromSize;
  const auto expected =
      static_cast<std::uint8_t>(param.value_or(0) + static_cast<std::size_t>(f.lenAbove));
  if (param && *len != expected) {
    c.problems.push_back("LEN " + hexOf(*len) + " is not " +
                         std::string(f.params[static_cast<std::size_t>(f.lenParam)].name) + " + " +
                         std::to_string(f.lenAbove) + " (" + hexOf(expected) + ")");
  }
  return c;
}

}  // namespace

std::optional<std::string> LogLine::field(std::string_view key) const {
  for (const auto& [k, v] : fields) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::variant<LogLine, std::string> parseLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  LogLine line;
  auto word = [&text]() {
    const auto end = std::min(text.find(' '), text.size());
    const std::string_view w = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    return w;
  };
  line.time = std::string(word());
  if (!isTime(line.time)) return std::string("no timestamp at the start");
  line.event = std::string(word());
  const EventShape* shape = nullptr;
  for (const EventShape& s : kShapes) {
    if (s.event == line.event) shape = &s;
  }
  if (shape == nullptr) return "unknown event '" + line.event + "'";
  while (!text.empty()) {
    const auto equals = text.find('=');
    const auto space = text.find(' ');
    if (equals == std::string_view::npos || (space != std::string_view::npos && space < equals))
      return "a field without '=': '" + std::string(word()) + "'";
    const std::string key(text.substr(0, equals));
    if (line.field(key)) return key + "= given twice";
    text.remove_prefix(equals + 1);
    const bool toEnd =
        std::find(std::begin(kToEndOfLine), std::end(kToEndOfLine), key) != std::end(kToEndOfLine);
    line.fields.emplace_back(key, toEnd ? std::string(text) : std::string(word()));
    if (toEnd) break;
  }
  for (const std::string_view key : shape->required) {
    if (!line.field(key)) return line.event + " line without " + std::string(key) + "=";
  }
  for (const char* key : {"pid", "tid", "length", "size", "result", "ns"}) {
    const auto value = line.field(key);
    if (value && !isNumber(*value)) return std::string(key) + "=" + *value + " is not a number";
  }
  if (!shape->bytes.empty()) {
    const std::string bytes = *line.field(shape->bytes);
    if (bytes.size() % 2 != 0) return std::string(shape->bytes) + "= has an odd number of digits";
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      if (!isHexPair(std::string_view(bytes).substr(i, 2)))
        return std::string(shape->bytes) + "= holds '" + bytes.substr(i, 2) + "', not hex";
    }
  }
  return line;
}

HexBytes splitHex(std::string_view hexText) {
  HexBytes bytes;
  for (std::size_t i = 0; i + 1 < hexText.size(); i += 2) bytes.emplace_back(hexText.substr(i, 2));
  return bytes;
}

std::string joinHex(const HexBytes& bytes, std::string_view separator) {
  std::string text;
  for (const std::string& b : bytes) text += (text.empty() ? "" : std::string(separator)) + b;
  return text;
}

std::optional<std::uint8_t> valueOf(const std::string& pair) {
  // Hidden ("**"), or anything but two hex digits: no value.
  if (pair.size() != 2 || !std::isxdigit(static_cast<unsigned char>(pair[0])) ||
      !std::isxdigit(static_cast<unsigned char>(pair[1])))
    return std::nullopt;
  std::uint8_t value = 0;
  std::from_chars(pair.data(), pair.data() + pair.size(), value, kHexBase);
  return value;
}

TracedCommand decodeCommand(const HexBytes& frame) {
  TracedCommand c;
  c.name = "unknown command";
  if (frame.size() < kSmallestFrame) {
    c.problems.push_back("a frame of " + std::to_string(frame.size()) + " bytes is too short");
    return c;
  }
  std::vector<std::string> marks;
  if (valueOf(frame.front()) != kStartMark || valueOf(frame.back()) != kEndMark)
    marks.push_back("start or end mark wrong");
  const auto len = valueOf(frame[kLengthAt]);
  const auto code = valueOf(frame[kCodeAt]);
  const HexBytes fields(frame.begin() + kFieldsAt, frame.end() - kTrailerSize);
  // Of the functions that send the code (both transparent commands of
  // ISO/IEC 14443 send 0x0D), the one whose request and LEN rule the frame
  // fits best; the first on a tie.
  bool found = false;
  for (const Function& f : catalogue::kFunctions) {
    if (!code || f.command != *code) continue;
    TracedCommand candidate = decodeAs(f, fields, len);
    if (!found || candidate.problems.size() < c.problems.size()) c = std::move(candidate);
    found = true;
  }
  if (!found && len && static_cast<std::size_t>(*len) != fields.size() + 1) {
    c.problems.push_back("LEN " + hexOf(*len) + " does not count the frame's " +
                         std::to_string(fields.size() + 1) + " bytes");
  }
  if (!found && !fields.empty()) c.fields.emplace_back("fields", fields);
  c.code = code;
  c.problems.insert(c.problems.begin(), marks.begin(), marks.end());
  return c;
}

std::optional<TracedReply> decodeReply(const HexBytes& reply) {
  if (reply.size() <= kCodeAt) return std::nullopt;
  TracedReply r;
  r.status = valueOf(reply[kCodeAt]);
  const auto length = valueOf(reply[kLengthAt]).value_or(0);
  // LEN counts the status and the data.
  const std::size_t count = length > 0 ? length - 1u : 0u;
  const std::size_t end = std::min(reply.size(), kFieldsAt + count);
  if (end > kFieldsAt) r.data.assign(reply.begin() + kFieldsAt, reply.begin() + end);
  return r;
}

std::string maskKeys(std::string_view text) {
  const auto parsed = parseLine(text);
  const auto* line = std::get_if<LogLine>(&parsed);
  if (line == nullptr || line->event != "write") return std::string(text);
  const std::string frameText = *line->field("frame");
  HexBytes frame = splitHex(frameText);
  const TracedCommand c = decodeCommand(frame);
  std::size_t at = kFieldsAt;
  bool hidden = false;
  for (const auto& [name, bytes] : c.fields) {
    if (name == kKeyField) {
      for (std::size_t i = 0; i < bytes.size(); ++i) frame[at + i] = std::string(2, kHidden);
      hidden = true;
    }
    at += bytes.size();
  }
  const auto code = frame.size() > kCodeAt ? valueOf(frame[kCodeAt]) : std::nullopt;
  const bool carriesKey = code && codeCarriesKey(*code);
  if (!carriesKey) return std::string(text);
  if (!hidden) {
    // A frame cut short: everything after the command code may be key.
    for (std::size_t i = kFieldsAt; i < frame.size(); ++i) frame[i] = std::string(2, kHidden);
  } else {
    frame[frame.size() - kTrailerSize] = std::string(2, kHidden);  // the XOR byte
  }
  // The frame's own field is the first " frame=": a later one can only be
  // inside a value that runs to the end of the line (a note's text).
  const std::string key = " frame=" + frameText;
  std::string masked(text);
  const auto where = masked.find(key);
  masked.replace(where, key.size(), " frame=" + joinHex(frame));
  return masked;
}

}  // namespace vexa::cli::trace
