#include "log.h"

#include <chrono>

#include "log_format.h"

namespace vexa::spy {
std::int64_t nowMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void Log::open(const std::string& path) {
  if (path.empty()) return;
  std::string problem;
  if (!file_.open(path, problem)) noteOnce(problem);
}

void Log::write(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_.append(line);
}

void Log::noteOnce(std::string_view text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!said_.emplace(text).second) return;
  }
  write(noteLine(nowMicroseconds(), sys::processId(), source_, text));
}

void Log::start(std::string_view transport) {
  write(startLine(nowMicroseconds(), sys::processId(), source_, transport));
}

}  // namespace vexa::spy
