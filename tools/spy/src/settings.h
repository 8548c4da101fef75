// The settings file beside a transport of ours (spy.ini, bridge.ini): lines
// of `key = value`; blank lines and lines starting with '#' or ';' are
// ignored. Pure parsing; the caller reads the file.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::spy {

struct SettingsFile {
  std::map<std::string, std::string, std::less<>> values;
  std::vector<std::string> problems;  // one text per line that was not understood

  // The value of `key`, or `otherwise` when the file does not set it.
  std::string get(std::string_view key, std::string_view otherwise = {}) const;
};

// `fileName` names the file in the problems ("spy.ini line 3: ...").
SettingsFile parseSettings(std::string_view text, std::string_view fileName,
                           std::initializer_list<std::string_view> knownKeys);

}  // namespace vexa::spy
