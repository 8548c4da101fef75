#include "script.h"

#include "errors.h"

namespace vexa::cli {
namespace {

constexpr char kCommandSeparator = ';';
constexpr char kComment = '#';
constexpr const char* kProgram = "vexa";

}  // namespace

std::vector<CommandWords> splitCommands(std::string_view text) {
  std::vector<CommandWords> lines(1);
  std::string word;
  bool inWord = false, comment = false;
  char quote = 0;
  std::size_t line = 1, quoteLine = 0;
  auto endWord = [&] {
    if (inWord) lines.back().push_back(word);
    word.clear();
    inWord = false;
  };
  auto endLine = [&] {
    endWord();
    if (!lines.back().empty()) lines.emplace_back();
  };
  for (const char c : text) {
    if (c == '\n') ++line;
    if (comment) {
      if (c == '\n') {
        comment = false;
        endLine();
      }
    } else if (quote) {
      if (c == quote)
        quote = 0;
      else
        word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      quoteLine = line;
      inWord = true;
    } else if (c == '\n' || c == kCommandSeparator) {
      endLine();
    } else if (c == ' ' || c == '\t' || c == '\r') {
      endWord();
    } else if (c == kComment && !inWord) {
      comment = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote) {
    throw UsageError(std::string("the quote (") + quote + ") opened on line " +
                     std::to_string(quoteLine) + " is not closed");
  }
  endLine();
  if (lines.back().empty()) lines.pop_back();
  for (auto& l : lines) {
    if (!l.empty() && l.front() == kProgram) l.erase(l.begin());
  }
  return lines;
}

}  // namespace vexa::cli
