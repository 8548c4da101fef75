// libFuzzer target for the vexa tool's own file inputs: the commands of
// `vexa run FILE` and `-c` (the tokenizer), and what `--keys FILE` reads
// (dictionaries, key files, card images).
//
// Input: one option byte, then the file's content.
//   bit 0     0: a script, 1: a key file
//   bits 1-3  a key file's name (and so the extension looked at)
// A script either is refused with a UsageError or splits into lines that,
// each word quoted again, split into the same lines. A key file either is
// refused with a UsageError or gives keys, each once; a dictionary's keys
// written as a dictionary read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vexa/card_image/keys.hpp>

#include "errors.h"
#include "key_files.h"
#include "script.h"

namespace {

using namespace vexa::cli;
namespace ci = vexa::card_image;

constexpr unsigned kKeyFileBit = 0x01;
constexpr unsigned kNameShift = 1;
constexpr unsigned kNameBits = 0x07;
constexpr std::string_view kNames[] = {"k.dic", "k.bin", "k.json", "k.eml",
                                       "k.mct", "k.nfc", "keys",   "hf-mf-01020304-key.bin"};

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "vexa input fuzz: %s\n", what);
  std::abort();
}

// The word as a script would have to spell it: runs without '"' in double
// quotes, each '"' in single quotes.
std::string quoted(const std::string& word) {
  std::string out;
  std::size_t at = 0;
  while (at < word.size()) {
    const std::size_t quote = word.find('"', at);
    if (quote == at) {
      out += "'\"'";
      ++at;
      continue;
    }
    const std::size_t end = quote == std::string::npos ? word.size() : quote;
    out += '"' + word.substr(at, end - at) + '"';
    at = end;
  }
  return out.empty() ? "\"\"" : out;
}

void fuzzScript(std::string_view text) {
  std::vector<CommandWords> lines;
  try {
    lines = splitCommands(text);
  } catch (const UsageError&) {
    return;
  }
  // Each line again, behind a "vexa" that the split drops as it dropped the
  // original's.
  std::string again;
  for (const CommandWords& line : lines) {
    again += "vexa";
    for (const std::string& word : line) again += ' ' + quoted(word);
    again += '\n';
  }
  check(splitCommands(again) == lines, "quoted words split as they were");
}

void fuzzKeyFile(std::string_view content, const std::string& name) {
  KeysFound found;
  try {
    found = keysOfFile(content, name);
  } catch (const UsageError&) {
    return;
  }
  check(!found.keys.empty(), "a file that reads gives a key");
  for (std::size_t i = 0; i < found.keys.size(); ++i) {
    for (std::size_t j = i + 1; j < found.keys.size(); ++j)
      check(found.keys[i] != found.keys[j], "each key once");
  }
  if (found.source == KeySource::kDictionary) {
    const std::string text = ci::write_key_dictionary(found.keys);
    check(keysOfFile(text, "again.dic").keys == found.keys, "a dictionary reads back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned options = data[0];
  const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (options & kKeyFileBit) {
    fuzzKeyFile(content, std::string(kNames[(options >> kNameShift) & kNameBits]));
  } else {
    fuzzScript(content);
  }
  return 0;
}
