/*
 * Writes the host's command line from the handle numbers and the transport path, and reads it
 * back, accepting only the five keys, each given once with a valid value.
 */
#include "host_arguments.h"

#include <charconv>

namespace vexa::bridge {
namespace {

constexpr const char* kApplication = "--application";
constexpr const char* kBlock = "--block";
constexpr const char* kPosted = "--posted";
constexpr const char* kAnswered = "--answered";
constexpr const char* kTransport = "--transport";
constexpr std::size_t kKeys = 5;

// Windows paths hold no quotes, so quoting is enough.
std::string quoted(const std::string& text) { return '"' + text + '"'; }

// from_chars takes only digits for an unsigned type, so a sign, a space or trailing text fails;
// the whole text must be used and the value must be nonzero, so "0" and "12x" both fail.
bool handleValue(const std::string& text, std::uint32_t& value) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && at == end && !text.empty() && value != 0;
}

}  // namespace

std::string hostCommandLine(const std::string& host, const HostArguments& arguments) {
  std::string line = quoted(host);
  for (const auto& [key, value] : {std::pair{kApplication, arguments.application},
                                   {kBlock, arguments.block},
                                   {kPosted, arguments.posted},
                                   {kAnswered, arguments.answered}}) {
    line += std::string(" ") + key + ' ' + std::to_string(value);
  }
  // Each handle goes in as a decimal number, for example --block 16; the two paths are quoted
  // because they may hold spaces.
  return line + ' ' + kTransport + ' ' + quoted(arguments.transport);
}

std::optional<HostArguments> parseHostArguments(const std::vector<std::string>& arguments) {
  // Five keys, each with a value, make exactly 10 strings; with that count and no key repeated,
  // every key must be present.
  if (arguments.size() != 2 * kKeys) return std::nullopt;
  HostArguments parsed;
  std::uint32_t* handles[] = {&parsed.application, &parsed.block, &parsed.posted, &parsed.answered};
  const char* handleKeys[] = {kApplication, kBlock, kPosted, kAnswered};
  bool seen[kKeys] = {};
  for (std::size_t i = 0; i < arguments.size(); i += 2) {
    const std::string& key = arguments[i];
    const std::string& value = arguments[i + 1];
    std::size_t which = kKeys;
    // Indexes 0 to 3 are the handle keys, index 4 (kKeys - 1) is the transport, and kKeys itself
    // marks an unknown key.
    for (std::size_t k = 0; k + 1 < kKeys; ++k) {
      if (key == handleKeys[k]) which = k;
    }
    if (key == kTransport) which = kKeys - 1;
    if (which == kKeys || seen[which]) return std::nullopt;
    seen[which] = true;
    if (which == kKeys - 1) {
      parsed.transport = value;
    } else if (!handleValue(value, *handles[which])) {
      return std::nullopt;
    }
  }
  return parsed;
}

}  // namespace vexa::bridge
