// Batches (script.h): the tokenizer of run and -c, and the loop that runs
// their commands.
#include "script.h"

#include "errors.h"
#include "file_io.h"
#include "tree_view.h"

namespace vexa::cli {
namespace {

constexpr char kCommandSeparator = ';';
constexpr char kComment = '#';

}  // namespace

// Splits text into commands, one per line or ';'. Words are split on spaces, tabs and CR, quotes
// group text that may hold separators or newlines, and '#' starts a comment only at a word's
// start. For example, `read 4; dump 'a b' # x` gives [read, 4] and [dump, a b].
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
    // Empty commands are not kept: blank lines and repeated separators reuse the last entry while
    // it is still empty.
    if (!lines.back().empty()) lines.emplace_back();
  };
  for (const char c : text) {
    // Newlines are counted before any other check, so those inside quotes or comments still
    // advance the line number.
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
      // inWord is set at the opening quote, so '' gives an empty word. Quoted text also joins the
      // unquoted text around it, so a'b c'd is one word.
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
    // A leading program name is dropped, so a command may be written with or without it.
    if (!l.empty() && l.front() == kProgram) l.erase(l.begin());
  }
  return lines;
}

std::vector<CommandWords> readCommandFile(const std::string& file, std::istream& standardInput) {
  const std::string name = file == kStandardInput ? kStandardInputName : file;
  try {
    const std::string text = file == kStandardInput
                                 ? readInput(standardInput, kStandardInputName, kScriptInput)
                                 : readInput(file, kScriptInput);
    return splitCommands(text);
  } catch (const UsageError& e) {
    const std::string what = e.what();
    // The tokenizer does not know the file's name.
    if (what.starts_with(name + ": ")) throw;
    // Errors from reading or splitting get the file's name (or the standard input's name) in
    // front, unless it is already there.
    throw UsageError(name + ": " + what);
  }
}

BatchOutcome runLines(const std::vector<CommandWords>& lines, bool keepGoing,
                      const std::function<RunOutcome(const CommandWords&)>& one) {
  BatchOutcome batch{kExitOk, nlohmann::ordered_json::array()};
  for (const auto& line : lines) {
    const RunOutcome o = one(line);
    if (!o.document.is_null()) batch.results.push_back(o.document);
    // The batch keeps the first failing status; later failures do not replace it. Without
    // keepGoing, that first failure ends the loop.
    if (o.status != kExitOk && batch.status == kExitOk) batch.status = o.status;
    if (o.status != kExitOk && !keepGoing) break;
  }
  return batch;
}

}  // namespace vexa::cli
