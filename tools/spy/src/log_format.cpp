#include "log_format.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vexa::spy {
namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;

std::string commandText(int command) {
  if (command == kNoCommand) return "-";
  const char code = static_cast<char>(command);
  return toHex(std::string_view(&code, 1));
}

std::string callLine(const CallRecord& call, std::string_view event, std::string_view countKey,
                     std::string_view bytesKey) {
  std::string line = formatTimestamp(call.unixMicroseconds);
  line += ' ';
  line += event;
  line += " pid=" + std::to_string(call.processId);
  line += " tid=" + std::to_string(call.threadId);
  line += " channel=" + std::to_string(call.channel);
  line += ' ';
  line += countKey;
  line += '=' + std::to_string(call.count);
  line += " result=" + std::to_string(call.result);
  line += " ns=" + std::to_string(call.nanoseconds);
  line += " cmd=" + commandText(call.command);
  line += ' ';
  line += bytesKey;
  line += '=' + toHex(call.bytes) + '\n';
  return line;
}

// Keeps a line a line: control characters in a text become spaces.
std::string oneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  }
  return out;
}

}  // namespace

std::string formatTimestamp(std::int64_t unixMicroseconds) {
  using namespace std::chrono;
  const sys_days day = floor<days>(sys_time<microseconds>(microseconds(unixMicroseconds)));
  const year_month_day date(day);
  const std::int64_t intoDay =
      unixMicroseconds - duration_cast<microseconds>(day.time_since_epoch()).count();
  const std::int64_t seconds = intoDay / kMicrosecondsPerSecond;
  // Room for every value the types allow, as GCC's -O3 checks.
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%06lldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                static_cast<long long>(intoDay % kMicrosecondsPerSecond));
  return text;
}

std::string toHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::int32_t deliveredLength(const std::uint8_t* reply, std::int32_t size, std::int32_t result) {
  if (reply == nullptr || size <= 0) return 0;
  if (result > 0 && result <= size) return result;
  if (size <= kReplyLengthAt) return 0;
  const std::int32_t frameLength = reply[kReplyLengthAt] + kReplyBytesBesideLength;
  if (frameLength <= size && reply[frameLength - 1] == kEndMark) return frameLength;
  return 0;
}

int commandOf(const std::uint8_t* frame, std::int32_t length) {
  if (frame == nullptr || length <= kCommandCodeAt) return kNoCommand;
  return frame[kCommandCodeAt];
}

std::int32_t loggedLength(const std::uint8_t* frame, std::int32_t length) {
  if (frame == nullptr || length <= 0) return 0;
  return length < kMaxLoggedBytes ? length : kMaxLoggedBytes;
}

std::string writeLine(const CallRecord& call) { return callLine(call, "write", "length", "frame"); }

std::string readLine(const CallRecord& call) { return callLine(call, "read", "size", "reply"); }

std::string startLine(std::int64_t unixMicroseconds, std::uint32_t processId,
                      std::string_view source, std::string_view transport) {
  return formatTimestamp(unixMicroseconds) + " start pid=" + std::to_string(processId) +
         " format=" + std::to_string(kLogFormatVersion) + " from=" + std::string(source) +
         " transport=" + oneLine(transport) + '\n';
}

std::string noteLine(std::int64_t unixMicroseconds, std::uint32_t processId,
                     std::string_view source, std::string_view text) {
  return formatTimestamp(unixMicroseconds) + " note pid=" + std::to_string(processId) +
         " from=" + std::string(source) + " text=" + oneLine(text) + '\n';
}

std::int32_t copyStatus(std::string_view status, char* text, std::int32_t size) {
  if (text != nullptr && size > 0) {
    const std::size_t n = std::min(status.size(), static_cast<std::size_t>(size - 1));
    std::copy_n(status.data(), n, text);
    text[n] = '\0';
  }
  return static_cast<std::int32_t>(status.size());
}

}  // namespace vexa::spy
