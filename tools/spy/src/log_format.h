// The spy's log: one text line per event, as docs/spy.md describes it.
// Pure formatting, no input or output of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::spy {

// Raised whenever a line's layout changes; the start line carries it.
inline constexpr int kLogFormatVersion = 1;

// The reply frame as far as the spy needs it: where its length byte is, how
// many bytes surround what that byte counts, and its last byte.
inline constexpr int kReplyLengthAt = 2;
inline constexpr int kReplyBytesBesideLength = 5;
inline constexpr std::uint8_t kEndMark = 0xBB;
// Where a command frame carries its command code.
inline constexpr int kCommandCodeAt = 3;
inline constexpr int kNoCommand = -1;
// The most bytes of one frame written to the log; the reader's frames are
// at most 256 bytes, so only a caller that is not the vexa library reaches
// this.
inline constexpr std::int32_t kMaxLoggedBytes = 4096;

// One forwarded call, as the log records it.
struct CallRecord {
  std::int64_t unixMicroseconds = 0;  // when the call began
  std::uint32_t processId = 0;
  std::uint32_t threadId = 0;
  std::int32_t channel = 0;
  std::int32_t count = 0;  // the write's length or the read's size
  std::int32_t result = 0;
  std::int64_t nanoseconds = 0;  // how long the real transport took
  int command = kNoCommand;
  std::string_view bytes;  // the frame written or the bytes delivered
};

// "2026-12-09T10:28:41.123456Z" (UTC).
std::string formatTimestamp(std::int64_t unixMicroseconds);
// Upper-case hexadecimal, two digits a byte, no separators.
std::string toHex(std::string_view bytes);

// How many bytes of `reply` the read delivered: its result when that is a
// count within `size`; otherwise the reply frame up to its end mark where
// its length byte places one; otherwise none.
std::int32_t deliveredLength(const std::uint8_t* reply, std::int32_t size, std::int32_t result);
// The command code of a frame of `length` bytes, or kNoCommand.
int commandOf(const std::uint8_t* frame, std::int32_t length);
// How many bytes of a frame of `length` bytes the log shows.
std::int32_t loggedLength(const std::uint8_t* frame, std::int32_t length);

std::string writeLine(const CallRecord& call);
std::string readLine(const CallRecord& call);
// "<time> start pid=.. format=1 from=<source> transport=<path>": what this
// process forwards to.
std::string startLine(std::int64_t unixMicroseconds, std::uint32_t processId,
                      std::string_view source, std::string_view transport);
// "<time> note pid=.. from=<source> text=<text>": a problem, said once.
std::string noteLine(std::int64_t unixMicroseconds, std::uint32_t processId,
                     std::string_view source, std::string_view text);

// Copies a status line into a caller's buffer of `size` bytes: at most
// size - 1 bytes and a terminating zero. Returns the whole line's length.
std::int32_t copyStatus(std::string_view status, char* text, std::int32_t size);

}  // namespace vexa::spy
