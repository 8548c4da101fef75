// The host's command line, as the bridge writes it and the host reads it:
//   tevra-host32.exe --application <handle> --block <handle> --posted <handle>
//                    --answered <handle> --transport <path>
// The handles are the values of handles the host inherits from the bridge:
// the application's process (to watch), the shared block and the two events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa::bridge {

struct HostArguments {
  std::uint32_t application = 0;
  std::uint32_t block = 0;
  std::uint32_t posted = 0;
  std::uint32_t answered = 0;
  std::string transport;
};

// The command line that starts `host` with these arguments.
std::string hostCommandLine(const std::string& host, const HostArguments& arguments);
// nullopt unless each is given once and every handle is a number other than 0.
std::optional<HostArguments> parseHostArguments(const std::vector<std::string>& arguments);

}  // namespace vexa::bridge
