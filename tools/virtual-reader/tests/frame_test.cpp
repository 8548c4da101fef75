/*
 * Checks the frame layer. parseCommandFrame splits a command frame (AA, address, LEN, command,
 * fields, XOR, BB) and reports the fault it finds. buildReply builds the matching reply, with a
 * status byte where the command byte would be. VirtualReader refuses broken or misaddressed frames
 * before acting on them. The predicate passed to parseCommandFrame names the commands whose LEN
 * may count one byte too many.
 */
#include "test_support.h"

namespace vexa::virtual_reader::testing {
namespace {

struct FaultCase {
  const char* name;
  Bytes frame;
  FrameFault fault;
};

// As the reader's command table says: the transparent commands only.
bool transparentOnly(std::uint8_t command) {
  return command == cmd::kTransparent14443 || command == cmd::kIsoTransparent;
}

TEST(FrameCodec, FindsEachFault) {
  // LEN counts the command and field bytes, and the XOR byte covers LEN, command and fields: 01 ^
  // 86 = 87. The mark cases keep 87, and the checksum case breaks it with 86. In the LEN too small
  // case, 01 ^ 03 ^ 26 = 24 is correct, so only the length is wrong.
  const FaultCase cases[] = {
      {"too short", {0xAA, 0x00, 0x01, 0x86, 0xBB}, FrameFault::kTooShort},
      {"start mark", {0xAB, 0x00, 0x01, 0x86, 0x87, 0xBB}, FrameFault::kBadMarks},
      {"end mark", {0xAA, 0x00, 0x01, 0x86, 0x87, 0xBC}, FrameFault::kBadMarks},
      {"LEN too large", {0xAA, 0x00, 0x02, 0x86, 0x84, 0xBB}, FrameFault::kBadLength},
      {"LEN too small", {0xAA, 0x00, 0x01, 0x03, 0x26, 0x24, 0xBB}, FrameFault::kBadLength},
      {"one short, not transparent",
       {0xAA, 0x00, 0x03, 0x03, 0x26, 0x26, 0xBB},
       FrameFault::kBadLength},
      {"checksum", {0xAA, 0x00, 0x01, 0x86, 0x86, 0xBB}, FrameFault::kBadChecksum},
  };
  for (const FaultCase& c : cases) {
    EXPECT_EQ(parseCommandFrame(c.frame, transparentOnly).fault, c.fault) << c.name;
  }
}

TEST(FrameCodec, TransparentCommandsMayCountOneOver) {
  // Type A transparent with the two command bytes 00 84: LEN 4, one byte short.
  for (std::uint8_t command : {cmd::kTransparent14443, cmd::kIsoTransparent}) {
    // frameCountingOneOver writes a LEN one higher than the command and fields take. The parser
    // must accept this only for the two commands transparentOnly names, and it must flag it in
    // lenCountsOneOver.
    const Bytes f = frameCountingOneOver(command, {0x00, 0x84});
    ParsedFrame parsed = parseCommandFrame(f, transparentOnly);
    ASSERT_EQ(parsed.fault, FrameFault::kNone);
    EXPECT_TRUE(parsed.request.lenCountsOneOver);
    EXPECT_EQ(parsed.request.fields, (Bytes{0x00, 0x84}));
  }
}

TEST(FrameCodec, BuildsReplies) {
  // Reply LEN 3 counts the status byte and two data bytes. Status 0x00 adds nothing to the XOR, so
  // the XOR is 03 ^ 12 ^ 34.
  EXPECT_EQ(buildReply(0x00, 0x00, Bytes{0x12, 0x34}),
            (Bytes{0xAA, 0x00, 0x03, 0x00, 0x12, 0x34, 0x03 ^ 0x12 ^ 0x34, 0xBB}));
  // A reply whose bytes XOR to zero carries 0x00 as its XOR byte.
  EXPECT_EQ(buildReply(0x00, 0x01, {}), (Bytes{0xAA, 0x00, 0x01, 0x01, 0x00, 0xBB}));
}

TEST(ReaderFrames, RefusesMalformedFramesWithoutActing) {
  VirtualReader reader;
  // SetDeviceAddress 0x05 with a corrupted XOR: refused, address unchanged.
  ReplyParts bad = exchangeRaw(reader, Bytes{0xAA, 0x00, 0x02, 0x80, 0x05, 0x86, 0xBB});
  EXPECT_EQ(bad.status, status::kChecksumError);
  EXPECT_EQ(bad.data, Bytes{0x80});
  EXPECT_EQ(reader.state.address, 0x00);

  // A wrong start mark gives kFrameError, not kChecksumError.
  ReplyParts marks = exchangeRaw(reader, Bytes{0x55, 0x00, 0x02, 0x80, 0x05, 0x87, 0xBB});
  EXPECT_EQ(marks.status, status::kFrameError);
  EXPECT_EQ(reader.state.address, 0x00);

  EXPECT_EQ(send(reader, 0x87).status, status::kUnknownCommand);
  // Fields that do not fit the command: MF_Read without its key.
  EXPECT_EQ(send(reader, cmd::kMfRead, {0x00, 0x01, 0x04}).status, status::kFrameError);
  // GetSerial takes no fields, so one extra byte is a frame error.
  EXPECT_EQ(send(reader, cmd::kGetSerial, {0x00}).status, status::kFrameError);
}

TEST(ReaderFrames, AnswersItsAddressAndTheBroadcastAddress) {
  VirtualReader reader;
  ASSERT_EQ(send(reader, cmd::kSetAddress, {0x05}).status, status::kOk);
  // frameTo sends to an explicit address. The reply comes from 0x05, and its first data byte is
  // that new address.
  ReplyParts own = exchangeRaw(reader, frameTo(0x05, cmd::kGetSerial, {}));
  EXPECT_EQ(own.address, 0x05);
  EXPECT_EQ(own.data.at(0), 0x05);
  // send addresses 0x00, which the reader still answers after taking address 5; that reply comes
  // from 0x00.
  EXPECT_EQ(send(reader, cmd::kGetSerial).address, 0x00);
  // A frame for another address gets no reply at all, not an error reply.
  EXPECT_FALSE(reader.exchange(frameTo(0x06, cmd::kGetSerial, {})).answered);
}

}  // namespace
}  // namespace vexa::virtual_reader::testing
