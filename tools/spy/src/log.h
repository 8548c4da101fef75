// The log of the spy and the bridge: its destination, chosen once, and the
// rule that each problem is said once.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "system.h"

namespace vexa::spy {

// The variable naming the log file; standard error when unset.
inline constexpr const char* kLogVariable = "VEXA_SPY_LOG";

// The wall clock, in microseconds since 1970 (UTC).
std::int64_t nowMicroseconds();

class Log {
 public:
  // `source` names the writer in start and note lines: "spy" or "bridge".
  explicit Log(std::string source) : source_(std::move(source)) {}

  // Sends the lines from now on to `path`, or to standard error when `path`
  // is empty or cannot be opened (which is then noted).
  void open(const std::string& path);
  void write(const std::string& line);
  // A note line, the first time this text comes up in the process.
  void noteOnce(std::string_view text);
  void start(std::string_view transport);

 private:
  std::mutex mutex_;
  std::string source_;
  sys::LogFile file_;
  std::set<std::string, std::less<>> said_;
};

}  // namespace vexa::spy
