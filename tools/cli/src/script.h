// The commands of `vexa run FILE` and `vexa -c "..."`: split into command
// lines and their words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexa::cli {

using CommandWords = std::vector<std::string>;

// Commands separated by ';' or new lines; words split at blanks, quotes
// ('...' or "...") keep blanks and separators, and quoted pieces join the
// word they touch; '#' at the start of a word comments out the rest of the
// line; lines without words are left out, and a line's leading "vexa" is
// dropped. A quote left open is a UsageError.
std::vector<CommandWords> splitCommands(std::string_view text);

}  // namespace vexa::cli
