/*
 * Tests the protocol's round trips and its refusals, and also how the host's command line is
 * written and parsed. Each protocol case starts from a freshly initialised block and fills it
 * through the put functions. It then overwrites raw fields, as the other process could, and checks
 * which of them the take functions accept.
 */
#include "protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host_arguments.h"

namespace vexa::bridge {
namespace {

std::unique_ptr<Block> freshBlock() {
  auto block = std::make_unique<Block>();
  initBlock(*block);
  return block;
}

Message writeOf(std::string frame) {
  Message message;
  message.kind = Kind::write;
  message.count = static_cast<std::int32_t>(frame.size());
  // Marking the write as answered early checks that this flag survives the round trip.
  message.answeredEarly = true;
  message.bytes = std::move(frame);
  return message;
}

Message readOf(std::int32_t size) {
  Message message;
  message.kind = Kind::read;
  // A negative channel checks that signed values pass through unchanged. The 0x01 fill tells the
  // message's buffer apart from the 0x02 bytes of the answer.
  message.channel = -7;
  message.count = size;
  message.bytes.assign(static_cast<std::size_t>(size), '\x01');
  return message;
}

TEST(Protocol, MessagesAnswersAndGreetingsComeBackAsPut) {
  auto block = freshBlock();
  EXPECT_TRUE(blockIsOurs(*block));
  const Message write = writeOf("\xAA\x00\x01\x86\x87\xBB");
  const Message read = readOf(248);
  // Both slots at once: a write and the read after it.
  putMessage(*block, write);
  // The write and the read have separate slots, so putting the read must leave the write in place.
  putMessage(*block, read);
  for (const Message& sent : {write, read}) {
    const auto received = takeMessage(*block, sent.kind);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->channel, sent.channel);
    EXPECT_EQ(received->count, sent.count);
    EXPECT_EQ(received->answeredEarly, sent.answeredEarly);
    EXPECT_EQ(received->bytes, sent.bytes);
  }
  // A negative result checks that signed results come back unchanged.
  putAnswer(*block, Kind::read, {-3, std::string(248, '\x02')});
  putAnswer(*block, Kind::write, {6, {}});
  const auto answer = takeAnswer(*block, read);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result, -3);
  EXPECT_EQ(answer->bytes, std::string(248, '\x02'));
  EXPECT_EQ(takeAnswer(*block, write)->result, 6);
  putHello(*block, {Hello::noTransport, "no such file"});
  const auto hello = takeHello(*block);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->status, Hello::noTransport);
  EXPECT_EQ(hello->text, "no such file");
}

TEST(Protocol, AMessageCarriesWhatItsCountSays) {
  struct Case {
    std::int32_t count;
    bool nullBuffer;
    std::uint32_t bytes;
    bool accepted;
  };
  // Each case gives the raw count, the null-buffer bit, the byteCount, and whether takeMessage
  // should accept them. For example, {6, true, 0} is accepted because a null buffer carries
  // nothing.
  for (const Case& c : std::vector<Case>{
           {6, false, 6, true},
           {6, false, 5, false},  // a byte missing
           {6, false, 7, false},  // a byte too many
           {6, true, 0, true},    // no buffer: nothing carried, the count as passed
           {6, true, 6, false},
           {0, false, 0, true},
           {-1, false, 0, true},
           {kMaxBytes, false, kMaxBytes, true},
           {kMaxBytes + 1, false, kMaxBytes + 1, false},  // more than the bridge carries
           {kMaxBytes, false, 0xFFFFFFFF, false},
       }) {
    auto block = freshBlock();
    // Starts from a valid 6-byte write, then overwrites only count, flags and byteCount.
    putMessage(*block, writeOf(std::string(6, 'x')));
    block->write.count = c.count;
    block->write.flags = c.nullBuffer ? 1 : 0;
    block->write.byteCount = c.bytes;
    EXPECT_EQ(takeMessage(*block, Kind::write).has_value(), c.accepted)
        << c.count << " " << c.nullBuffer << " " << c.bytes;
  }
}

TEST(Protocol, WhatIsNotOneOfOursIsRefused) {
  auto block = freshBlock();
  putMessage(*block, writeOf("\xAA\x00\x01\x86\x87\xBB"));
  putMessage(*block, readOf(248));
  // Bit 4 is neither of the known flags.
  block->write.flags |= 4;  // an unknown flag
  EXPECT_FALSE(takeMessage(*block, Kind::write));
  block->read.flags |= 2;  // answered early: for writes only
  EXPECT_FALSE(takeMessage(*block, Kind::read));
  // A write's answer carries no bytes; a read's exactly its message's.
  putAnswer(*block, Kind::write, {6, "x"});
  // The answer put above carries 1 byte, and a write's answer must carry none.
  EXPECT_FALSE(takeAnswer(*block, writeOf("\xAA\xBB")));
  putAnswer(*block, Kind::read, {6, std::string(247, 'x')});
  // 247 bytes against a read of 248 is one short.
  EXPECT_FALSE(takeAnswer(*block, readOf(248)));
  putHello(*block, {Hello::ready, "C:\\x86\\Tevra.dll"});
  // A length above kMaxText must be refused before any copy.
  block->textLength = kMaxText + 1;
  EXPECT_FALSE(takeHello(*block));
  block->textLength = 0;
  // The length is reset to 0 first, so only the unknown status 2 can cause the refusal.
  block->helloStatus = 2;
  EXPECT_FALSE(takeHello(*block));
  // Each pass adds 1 to just one of magic, version and size, and expects the block to be refused.
  for (int field = 0; field < 3; ++field) {
    auto other = freshBlock();
    (field == 0 ? other->magic : field == 1 ? other->version : other->size) += 1;
    EXPECT_FALSE(blockIsOurs(*other)) << field;
  }
}

TEST(HostArguments, WrittenAndReadBack) {
  // The hex values are written out in decimal: 0x1A4 becomes 420, and 0x1B0 becomes 432.
  const HostArguments sent{0x1A4, 0x1B0, 0x1B4, 0x1B8, "C:\\Program Files\\Reader\\x86\\Tevra.dll"};
  const std::string line = hostCommandLine("C:\\vexa\\tevra-host32.exe", sent);
  EXPECT_EQ(line,
            "\"C:\\vexa\\tevra-host32.exe\" --application 420 --block 432 --posted 436 "
            "--answered 440 --transport \"C:\\Program Files\\Reader\\x86\\Tevra.dll\"");
  // The options are given in a different order from the written line, so the parser must not
  // depend on their order.
  const auto read =
      parseHostArguments({"--transport", sent.transport, "--answered", "440", "--block", "432",
                          "--application", "420", "--posted", "436"});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->application, sent.application);
  EXPECT_EQ(read->block, sent.block);
  EXPECT_EQ(read->posted, sent.posted);
  EXPECT_EQ(read->answered, sent.answered);
  EXPECT_EQ(read->transport, sent.transport);
  const std::vector<std::string> good = {"--application", "1", "--block",     "2", "--posted", "3",
                                         "--answered",    "4", "--transport", "t"};
  EXPECT_TRUE(parseHostArguments(good));
  // Each pair replaces one item of `good`: "12x", a block of 0, an empty value, "--answered"
  // swapped for a second "--block", an unknown option, and "-1". Each result must be refused.
  for (const auto& [at, value] : std::vector<std::pair<std::size_t, std::string>>{
           {1, "12x"}, {3, "0"}, {5, ""}, {6, "--block"}, {8, "--colour"}, {7, "-1"}}) {
    std::vector<std::string> wrong = good;
    wrong[at] = value;
    EXPECT_FALSE(parseHostArguments(wrong)) << at << " " << value;
  }
  // Dropping the last item leaves --transport without a value.
  EXPECT_FALSE(parseHostArguments({good.begin(), good.end() - 1}));
  EXPECT_FALSE(parseHostArguments({}));
}

}  // namespace
}  // namespace vexa::bridge
