/*
 * Reads a transport's one-line status by calling its exported status function into a fixed buffer,
 * then judges the line only by how it starts. virtualReaderProblem chains the steps: it looks up
 * kSimStatus in the loaded module, reads the line, and returns the text after "problem=" only when
 * the state is failed or missing.
 */
#include "transport_status.h"

#include <algorithm>
#include <array>

#include "system.h"
#include "vexa.h"

namespace vexa::cli {
namespace {

constexpr std::size_t kStatusBufferSize = 1024;
constexpr std::string_view kFailedStates[] = {"state=failed", "state=missing"};
constexpr std::string_view kProblemKey = "problem=";

using StatusFunction = int(VEXA_CALL*)(char*, int);

}  // namespace

std::string statusLine(void* function) {
  std::array<char, kStatusBufferSize> text{};
  const int length = reinterpret_cast<StatusFunction>(function)(text.data(), text.size());
  // The returned length is clamped to the buffer: a negative result gives an empty string, and
  // 2000 gives the first 1023 characters.
  return std::string(text.data(), std::min<std::size_t>(std::max(length, 0), text.size() - 1));
}

// Only the start of the line counts, so "x state=failed" is not a failure.
bool statusFailed(std::string_view line) {
  return std::any_of(std::begin(kFailedStates), std::end(kFailedStates),
                     [&](std::string_view state) { return line.starts_with(state); });
}

std::string problemIn(const std::string& line) {
  const auto at = line.find(kProblemKey);
  // Everything after the first "problem=" is kept to the end of the line, later fields included.
  return at == std::string::npos ? std::string() : line.substr(at + kProblemKey.size());
}

std::optional<std::string> virtualReaderProblem(void* module) {
  // A null module, a module without kSimStatus, and any other state all give nullopt.
  if (module == nullptr) return std::nullopt;
  void* status = sys::findFunction(module, kSimStatus);
  if (status == nullptr) return std::nullopt;
  const std::string line = statusLine(status);
  if (!statusFailed(line)) return std::nullopt;
  return "the virtual reader: " + problemIn(line);
}

}  // namespace vexa::cli
