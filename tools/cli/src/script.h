// Batches: the commands of `vexa run FILE` and `vexa -c "..."`, read and
// split into command lines and their words, and run one after the other.
#pragma once

#include <functional>
#include <istream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::cli {

using CommandWords = std::vector<std::string>;

// One command's outcome: its exit status and its JSON document (null when
// it has none, as help).
struct RunOutcome {
  int status;
  nlohmann::ordered_json document;
};

// Commands separated by ';' or new lines; words split at blanks, quotes
// ('...' or "...") keep blanks and separators, and quoted pieces join the
// word they touch; '#' at the start of a word comments out the rest of the
// line; lines without words are left out, and a line's leading "vexa" is
// dropped. A quote left open is a UsageError.
std::vector<CommandWords> splitCommands(std::string_view text);

// The commands of FILE, or of `standardInput` for "-", read whole first. A
// UsageError names the file.
std::vector<CommandWords> readCommandFile(const std::string& file, std::istream& standardInput);

// Runs `lines` in order with `one`, up to the first failure unless
// `keepGoing`. The status is the first failure's (or success); `results`
// the documents of the commands that gave one.
struct BatchOutcome {
  int status;
  nlohmann::ordered_json results;
};
BatchOutcome runLines(const std::vector<CommandWords>& lines, bool keepGoing,
                      const std::function<RunOutcome(const CommandWords&)>& one);

}  // namespace vexa::cli
