// The host's command line, as the bridge writes it and the host reads it:
//   tevra-host32.exe --parent <pid> --pipe <name> --transport <path>
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa::bridge {

struct HostArguments {
  std::uint32_t parent = 0;  // the application's process id
  std::string pipe;
  std::string transport;
};

// The command line that starts `host` with these arguments, each quoted.
std::string hostCommandLine(const std::string& host, const HostArguments& arguments);
// nullopt unless all three are given, once each, and the id is a number.
std::optional<HostArguments> parseHostArguments(const std::vector<std::string>& arguments);

}  // namespace vexa::bridge
