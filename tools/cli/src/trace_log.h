// Reading the frame spy's log (docs/spy.md) for vexa trace: its lines, the
// reader's command and reply frames in them by the catalogue's rows (each
// function's command code, request fields and LEN rule), and the log with
// key bytes hidden.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "library.h"

namespace vexa::cli::trace {

// A hidden byte in a frame: two of these in place of two hex digits.
inline constexpr char kHidden = '*';

// One line of a log: its time, its event and its key=value fields in order.
struct LogLine {
  std::string time;
  std::string event;  // start, write, read, note
  std::vector<std::pair<std::string, std::string>> fields;
  std::optional<std::string> field(std::string_view key) const;
};

// The line, or what is wrong with it. A write or read line must carry its
// numbers and bytes; bytes are hex pairs, or "**" for a hidden byte.
std::variant<LogLine, std::string> parseLine(std::string_view line);

// A frame's bytes as hex pairs ("AA", "**"), one per byte.
using HexBytes = std::vector<std::string>;
HexBytes splitHex(std::string_view hexText);
std::string joinHex(const HexBytes& bytes, std::string_view separator = {});
// A byte's value; empty when hidden.
std::optional<std::uint8_t> valueOf(const std::string& pair);

// A command frame of the log decoded: the function that sends it, its fields
// in order, and what in it does not fit that function's request: the marks,
// a field missing or bytes left over, a LEN byte other than the function's
// own rule gives (most count the command code and the fields; the
// transparent commands and the commands that carry a count have their own).
struct TracedCommand {
  std::optional<std::uint8_t> code;
  std::string name;  // the function, or "unknown command"
  std::vector<std::pair<std::string, HexBytes>> fields;
  std::vector<std::string> problems;
};
TracedCommand decodeCommand(const HexBytes& frame);

// A reply frame of the log: its status and data (LEN - 1 bytes, as many as
// arrived).
struct TracedReply {
  std::optional<std::uint8_t> status;
  HexBytes data;
};
std::optional<TracedReply> decodeReply(const HexBytes& reply);

// The line with the key bytes of its frame hidden, and the XOR byte, which
// depends on them; any other line as it is.
std::string maskKeys(std::string_view line);

}  // namespace vexa::cli::trace
