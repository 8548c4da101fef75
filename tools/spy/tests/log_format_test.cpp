#include "log_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexa::spy {
namespace {

TEST(Timestamp, IsUtcWithMicroseconds) {
  struct Case {
    std::int64_t micros;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {0, "1970-01-01T00:00:00.000000Z"},
           {1'796'812'121'123'456, "2026-12-09T10:28:41.123456Z"},
           {951'782'400'000'001, "2000-02-29T00:00:00.000001Z"},
       }) {
    EXPECT_EQ(formatTimestamp(c.micros), c.text) << c.micros;
  }
}

TEST(DeliveredLength, CountWhenTheResultIsOneElseTheFrameUpToItsEndMark) {
  // A reply of 7 bytes: AA 00 02 00 31 33 BB (LEN 2: status and one data byte).
  std::vector<std::uint8_t> reply{0xAA, 0x00, 0x02, 0x00, 0x31, 0x33, 0xBB, 0x01, 0x01};
  struct Case {
    std::int32_t size, result, delivered;
  };
  for (const Case& c : std::vector<Case>{
           {9, 7, 7},    // the result counts the bytes
           {9, 3, 3},    // a short read: only what it returned
           {9, 0, 7},    // no count: up to the end mark
           {9, -1, 7},   // an error code: up to the end mark
           {9, 248, 7},  // more than asked for is no count
           {6, 0, 0},    // the end mark lies beyond what was asked for
           {2, 0, 0},    // too short to hold a length byte
           {0, 5, 0},    // nothing asked for
       }) {
    EXPECT_EQ(deliveredLength(reply.data(), c.size, c.result), c.delivered)
        << c.size << " " << c.result;
  }
  reply[6] = 0x01;  // no end mark where LEN puts it
  EXPECT_EQ(deliveredLength(reply.data(), 9, 0), 0);
  EXPECT_EQ(deliveredLength(nullptr, 9, 7), 0);
}

TEST(Lines, CarryEveryFieldInTheDocumentedOrder) {
  const std::uint8_t frame[] = {0xAA, 0x00, 0x01, 0x86, 0x87, 0xBB};
  CallRecord call;
  call.unixMicroseconds = 1'796'812'121'123'456;
  call.processId = 42;
  call.threadId = 43;
  call.channel = 0;
  call.count = 6;
  call.result = 6;
  call.nanoseconds = 1500;
  call.command = commandOf(frame, 6);
  call.bytes = std::string_view(reinterpret_cast<const char*>(frame), 6);
  EXPECT_EQ(writeLine(call),
            "2026-12-09T10:28:41.123456Z write pid=42 tid=43 channel=0 length=6 result=6 "
            "ns=1500 cmd=86 frame=AA00018687BB\n");
  call.count = 248;
  call.result = 0;
  call.command = kNoCommand;
  call.bytes = {};
  EXPECT_EQ(readLine(call),
            "2026-12-09T10:28:41.123456Z read pid=42 tid=43 channel=0 size=248 result=0 "
            "ns=1500 cmd=- reply=\n");
  EXPECT_EQ(noteLine(0, 7, "spy", "two\nlines"),
            "1970-01-01T00:00:00.000000Z note pid=7 from=spy text=two lines\n");
}

TEST(Lines, FrameTooShortForACommandCode) {
  const std::uint8_t frame[] = {0xAA, 0x00, 0x01};
  EXPECT_EQ(commandOf(frame, 3), kNoCommand);
  EXPECT_EQ(commandOf(nullptr, 6), kNoCommand);
  EXPECT_EQ(loggedLength(frame, -1), 0);
  EXPECT_EQ(loggedLength(frame, kMaxLoggedBytes + 1), kMaxLoggedBytes);
}

}  // namespace
}  // namespace vexa::spy

namespace vexa::spy {
namespace {

TEST(Status, CopiedWithinTheCallersBufferAndItsLengthReturned) {
  struct Case {
    std::int32_t size;
    const char* copied;
  };
  for (const Case& c :
       std::vector<Case>{{0, "untouched"}, {1, ""}, {4, "sta"}, {64, "state=idle"}}) {
    char text[64] = "untouched";
    EXPECT_EQ(copyStatus("state=idle", text, c.size), 10);
    EXPECT_STREQ(text, c.copied) << c.size;
  }
  EXPECT_EQ(copyStatus("state=idle", nullptr, 64), 10);
}

}  // namespace
}  // namespace vexa::spy
