#include "settings.h"

#include <algorithm>

namespace vexa::spy {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

bool isComment(std::string_view line) { return line.front() == '#' || line.front() == ';'; }

}  // namespace

std::string SettingsFile::get(std::string_view key, std::string_view otherwise) const {
  const auto found = values.find(key);
  return std::string(found == values.end() ? otherwise : std::string_view(found->second));
}

SettingsFile parseSettings(std::string_view text, std::string_view fileName,
                           std::initializer_list<std::string_view> knownKeys) {
  SettingsFile file;
  int lineNumber = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    const std::string_view line = trim(raw);
    if (line.empty() || isComment(line)) continue;
    const std::string where = std::string(fileName) + " line " + std::to_string(lineNumber) + ": ";
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      file.problems.push_back(where + "not a 'key = value' line");
      continue;
    }
    const std::string_view key = trim(line.substr(0, equals));
    if (std::find(knownKeys.begin(), knownKeys.end(), key) == knownKeys.end()) {
      file.problems.push_back(where + "unknown setting '" + std::string(key) + "'");
      continue;
    }
    file.values[std::string(key)] = std::string(trim(line.substr(equals + 1)));
  }
  return file;
}

}  // namespace vexa::spy
