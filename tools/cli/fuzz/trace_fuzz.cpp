// libFuzzer target for what vexa trace reads from outside: the lines of a
// frame spy's log. Each line is parsed, its frame or reply decoded and its
// keys masked; masking twice must give what masking once gives, and a
// masked line must still parse as the same event.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "trace_log.h"

namespace {

using namespace vexa::cli::trace;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "vexa trace fuzz: %s\n", what);
  std::abort();
}

void fuzzLine(std::string_view text) {
  const auto parsed = parseLine(text);
  const auto* line = std::get_if<LogLine>(&parsed);
  if (line != nullptr) {
    if (const auto frame = line->field("frame")) {
      const HexBytes bytes = splitHex(*frame);
      decodeCommand(bytes);
      check(splitHex(joinHex(bytes)) == bytes, "hex pairs survive a round trip");
    }
    if (const auto reply = line->field("reply")) decodeReply(splitHex(*reply));
  }
  const std::string masked = maskKeys(text);
  check(maskKeys(masked) == masked, "masking twice changes nothing more");
  const auto again = parseLine(masked);
  const auto* maskedLine = std::get_if<LogLine>(&again);
  check((line == nullptr) == (maskedLine == nullptr), "a masked line parses as the line did");
  if (line != nullptr) check(maskedLine->event == line->event, "a masked line keeps its event");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    fuzzLine(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}
