#include "host_arguments.h"

#include <charconv>

namespace vexa::bridge {
namespace {

constexpr const char* kParent = "--parent";
constexpr const char* kPipe = "--pipe";
constexpr const char* kTransport = "--transport";

// Windows paths and the pipe's name hold no quotes, so quoting is enough.
std::string quoted(const std::string& text) { return '"' + text + '"'; }

}  // namespace

std::string hostCommandLine(const std::string& host, const HostArguments& arguments) {
  return quoted(host) + ' ' + kParent + ' ' + std::to_string(arguments.parent) + ' ' + kPipe + ' ' +
         quoted(arguments.pipe) + ' ' + kTransport + ' ' + quoted(arguments.transport);
}

std::optional<HostArguments> parseHostArguments(const std::vector<std::string>& arguments) {
  HostArguments parsed;
  std::optional<std::string> parent, pipe, transport;
  for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
    const std::string& key = arguments[i];
    std::optional<std::string>* slot = key == kParent      ? &parent
                                       : key == kPipe      ? &pipe
                                       : key == kTransport ? &transport
                                                           : nullptr;
    if (slot == nullptr || slot->has_value()) return std::nullopt;
    *slot = arguments[i + 1];
  }
  if (arguments.size() % 2 != 0 || !parent || !pipe || !transport) return std::nullopt;
  const char* end = parent->data() + parent->size();
  const auto [at, error] = std::from_chars(parent->data(), end, parsed.parent);
  if (error != std::errc() || at != end || parent->empty()) return std::nullopt;
  parsed.pipe = *pipe;
  parsed.transport = *transport;
  return parsed;
}

}  // namespace vexa::bridge
