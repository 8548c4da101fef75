// Hex and number arguments, and what the tool knows about the cards.
#include <gtest/gtest.h>

#include "cards.h"
#include "errors.h"
#include "hex.h"
#include "procedures/classic_blocks.h"

namespace vexa::cli {
namespace {

// The text that parseHex must accept and the bytes it must give; "key" is the label its messages
// start with.
struct HexCase {
  const char* text;
  Bytes bytes;
};

class HexAccepted : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexAccepted, GivesTheBytes) {
  EXPECT_EQ(parseHex(GetParam().text, "key"), GetParam().bytes);
}

// The empty string gives no bytes; case may be mixed, and a space, colon or hyphen may stand
// between bytes, with leading, trailing and doubled spaces ignored.
INSTANTIATE_TEST_SUITE_P(Spellings, HexAccepted,
                         ::testing::Values(HexCase{"", {}}, HexCase{"ff", {0xFF}},
                                           HexCase{"FFfF00", {0xFF, 0xFF, 0x00}},
                                           HexCase{"00 A4:04-00", {0x00, 0xA4, 0x04, 0x00}},
                                           HexCase{" 0a  0B ", {0x0A, 0x0B}}));

struct RefusedCase {
  const char* text;
  const char* message;  // a part of the message
};

class HexRefused : public ::testing::TestWithParam<RefusedCase> {};

// The rfind at position 0 is a prefix check: every message must begin with the label passed in.
TEST_P(HexRefused, SaysWhy) {
  try {
    parseHex(GetParam().text, "key");
    FAIL() << "accepted " << GetParam().text;
  } catch (const UsageError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("key", 0), 0u) << e.what();
  }
}

// Positions count characters from 1: in "F F" the space is character 2 and splits the byte, and in
// "0x12" the 'x' is character 2.
INSTANTIATE_TEST_SUITE_P(Mistakes, HexRefused,
                         ::testing::Values(RefusedCase{"FFF", "odd number of hex digits"},
                                           RefusedCase{"F F", "splits a byte at position 2"},
                                           RefusedCase{"0x12",
                                                       "'x' at position 2 is not a hex digit"},
                                           RefusedCase{"GG", "'G' at position 1"}));

// The message gives the wanted size in bytes and in digits, and the byte count received: 10 digits
// give "got 5".
TEST(HexExact, NamesTheSizeItWants) {
  EXPECT_EQ(parseHexExact("FFFFFFFFFFFF", 6, "key").size(), 6u);
  try {
    parseHexExact("FFFFFFFFFF", 6, "key");
    FAIL();
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "key must be 6 bytes (12 hex digits), got 5");
  }
}

// Both bounds are inclusive, a 0x prefix selects hex, INT32_MIN itself is accepted, and trailing
// text, an empty string or a bare "0x" are refused.
TEST(Numbers, DecimalHexAndRange) {
  EXPECT_EQ(parseNumber("63", 0, 63, "block"), 63);
  EXPECT_EQ(parseNumber("0x3F", 0, 63, "block"), 63);
  EXPECT_EQ(parseNumber("-2147483648", INT32_MIN, INT32_MAX, "value"), INT32_MIN);
  EXPECT_THROW(parseNumber("64", 0, 63, "block"), UsageError);
  EXPECT_THROW(parseNumber("-1", 0, 63, "block"), UsageError);
  EXPECT_THROW(parseNumber("4x", 0, 63, "block"), UsageError);
  EXPECT_THROW(parseNumber("", 0, 63, "block"), UsageError);
  EXPECT_THROW(parseNumber("0x", 0, 63, "block"), UsageError);
}

// printable keeps 0x7E and 0x41 as '~' and 'A' and shows 0x04, 0xA2, 0x00 and 0x7F as '.';
// spacedHex's output reads back through parseHex to the same bytes.
TEST(HexOut, ForPeopleAndForScripts) {
  const Bytes b = {0x04, 0xA2, 0x00, 0x7E, 0x7F, 0x41};
  EXPECT_EQ(hex(b), "04A2007E7F41");
  EXPECT_EQ(spacedHex(b), "04 A2 00 7E 7F 41");
  EXPECT_EQ(printable(b), "...~.A");
  EXPECT_EQ(hexByte(0x0A), "0x0A");
  EXPECT_EQ(parseHex(spacedHex(b), "x"), b);
}

struct LayoutCase {
  const char* name;  // as --card names it
  unsigned sector, firstBlock, blocks;
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

// The card model the commands use is card-image's: the sizes --card names
// and the sector boundaries the commands check blocks against.
TEST_P(Layouts, SectorBoundaries) {
  const LayoutCase& c = GetParam();
  const auto size = ci::classic_size_from_name(c.name);
  ASSERT_TRUE(size) << c.name;
  EXPECT_LT(c.sector, ci::sector_count(*size));
  EXPECT_EQ(ci::first_block(c.sector), c.firstBlock);
  EXPECT_EQ(ci::blocks_in_sector(c.sector), c.blocks);
  // The trailer is the sector's last block: for 4k sector 32, 128 + 16 - 1 gives block 143, and
  // block 142 is not a trailer.
  const unsigned trailer = c.firstBlock + c.blocks - 1;
  EXPECT_TRUE(ci::is_trailer(trailer));
  EXPECT_FALSE(ci::is_trailer(trailer - 1));
  EXPECT_EQ(ci::sector_of(c.firstBlock), c.sector);
  EXPECT_EQ(ci::sector_of(trailer), c.sector);
}

// A 4k card switches from 4-block to 16-block sectors at sector 32, block 32 × 4 = 128; sector 39
// then starts at 128 + 7 × 16 = 240.
INSTANTIATE_TEST_SUITE_P(Cards, Layouts,
                         ::testing::Values(LayoutCase{"1k", 0, 0, 4}, LayoutCase{"1k", 15, 60, 4},
                                           LayoutCase{"4k", 31, 124, 4},
                                           LayoutCase{"4k", 32, 128, 16},
                                           LayoutCase{"4k", 39, 240, 16},
                                           LayoutCase{"mini", 4, 16, 4}));

// Walking each sector's blocks in order checks sector_of for every block, and the running block
// number must end at the card's block count.
TEST(Layouts, EveryBlockOfA4kCardBelongsToOneSector) {
  const auto size = ci::classic_size_from_name("4k");
  ASSERT_TRUE(size);
  unsigned block = 0;
  for (unsigned sector = 0; sector < ci::sector_count(*size); ++sector) {
    for (unsigned i = 0; i < ci::blocks_in_sector(sector); ++i, ++block)
      ASSERT_EQ(ci::sector_of(block), sector);
  }
  EXPECT_EQ(block, ci::block_count(*size));
  EXPECT_FALSE(ci::classic_size_from_name("8k"));
}

// The fixed-extent span reads kClassicBlockSize bytes from the vector, so the block passed in must
// hold at least that many.
std::optional<ci::ValueBlock> valueOf(const Bytes& block) {
  return ci::decode_value_block(
      std::span<const std::uint8_t, ci::kClassicBlockSize>(block.data(), ci::kClassicBlockSize));
}

// Builds a block as the card keeps it: the value's bytes, their complement, the value again, then
// address, ~address, address, ~address; 100 at address 4 gives 64 00 00 00 9B FF FF FF 64 00 00 00
// 04 FB 04 FB.
Bytes valueBlockOf(std::int32_t value, std::uint8_t address) {
  Bytes b;
  const auto v = valueBytes(value);
  for (auto x : v) b.push_back(x);
  for (auto x : v) b.push_back(static_cast<std::uint8_t>(~x));
  for (auto x : v) b.push_back(x);
  for (std::uint8_t x : {address, static_cast<std::uint8_t>(~address), address,
                         static_cast<std::uint8_t>(~address)}) {
    b.push_back(x);
  }
  return b;
}

TEST(ValueBlocks, DecodeWhatTheCardKeeps) {
  for (const std::int32_t v : {0, 100, -1, INT32_MIN, INT32_MAX}) {
    const auto decoded = valueOf(valueBlockOf(v, 4));
    ASSERT_TRUE(decoded) << v;
    EXPECT_EQ(decoded->value, v);
    EXPECT_EQ(decoded->address, 4);
  }
  // The card keeps 100 as 64 00 00 00.
  EXPECT_EQ(valueBlockOf(100, 4)[0], 0x64);
}

// Flipping one bit of any single byte, in the value copies or the address copies, must make the
// block undecodable.
TEST(ValueBlocks, AnyBrokenCopyIsNoValueBlock) {
  const Bytes good = valueBlockOf(100, 4);
  for (std::size_t i = 0; i < good.size(); ++i) {
    Bytes bad = good;
    bad[i] ^= 0x01;
    EXPECT_FALSE(valueOf(bad)) << "byte " << i;
  }
}

// The first byte 0x50 marks an answer to request; bytes 1 to 4 are the PUPI and the last three the
// protocol information. A first byte of 0x51 or an answer of 11 bytes is refused.
TEST(TypeB, AnswerToRequest) {
  const Bytes atqb = {0x50, 0x1B, 0x2C, 0x3D, 0x4E, 0, 0, 0, 0, 0x00, 0x81, 0x71};
  const auto a = parseAtqb(atqb);
  ASSERT_TRUE(a);
  EXPECT_EQ(hex(a->pupi), "1B2C3D4E");
  EXPECT_EQ(hex(a->protocolInfo), "008171");
  Bytes notAtqb = atqb;
  notAtqb[0] = 0x51;
  EXPECT_FALSE(parseAtqb(notAtqb));
  EXPECT_FALSE(parseAtqb(ByteView(atqb).first(11)));
}

// The wire carries the UID least significant byte first, so reversing it gives E0 first; uidToWire
// turns it back.
TEST(Vicinity, UidsAreWrittenMostSignificantFirst) {
  const Bytes wire = {0x78, 0x56, 0x34, 0x12, 0x50, 0x01, 0x04, 0xE0};
  EXPECT_EQ(hex(uidFromWire(wire)), "E004015012345678");
  EXPECT_EQ(uidToWire(uidFromWire(wire)), wire);
}

// Flags 0x0F announce DSFID, AFI, memory size and IC reference in that order; the memory bytes
// 0x1B and 0x03 each hold one less than the value, giving 28 blocks of 4 bytes.
TEST(Vicinity, SystemInformationFollowsItsFlags) {
  const Bytes uid = {0x78, 0x56, 0x34, 0x12, 0x50, 0x01, 0x04, 0xE0};
  Bytes all = {0x00, 0x0F};
  all.insert(all.end(), uid.begin(), uid.end());
  for (std::uint8_t b : {0x07, 0x09, 0x1B, 0x03, 0x01}) all.push_back(b);
  const auto info = parseSystemInfo(all);
  ASSERT_TRUE(info);
  EXPECT_EQ(hex(info->uid), "E004015012345678");
  EXPECT_EQ(info->dsfid, 0x07);
  EXPECT_EQ(info->afi, 0x09);
  EXPECT_EQ(info->blocks, 28);
  EXPECT_EQ(info->blockSize, 4);
  EXPECT_EQ(info->icReference, 0x01);

  // Only AFI and IC reference: the bytes shift up.
  Bytes some = {0x00, 0x0A};
  some.insert(some.end(), uid.begin(), uid.end());
  // Flags 0x0A set only the AFI and IC reference bits, so 0x09 is read as the AFI and 0x01 as the
  // IC reference.
  for (std::uint8_t b : {0x09, 0x01}) some.push_back(b);
  const auto part = parseSystemInfo(some);
  ASSERT_TRUE(part);
  EXPECT_FALSE(part->dsfid);
  EXPECT_EQ(part->afi, 0x09);
  EXPECT_EQ(part->icReference, 0x01);
  EXPECT_FALSE(part->blocks);

  // Flags that announce more than there is.
  some[1] = 0x0F;
  // Flags 0x0F need four bytes after the UID but only two follow, so the parse gives nothing.
  EXPECT_FALSE(parseSystemInfo(some));
}

// What TypeB_TransCOS leaves: the reply's data, then its check byte (XOR of
// the address 0, LEN, the status and the data).
void copyReply(ReplyBuffer& buffer, const Bytes& data, std::uint8_t status) {
  // LEN is one more than the data's size; the address 0 leaves the XOR unchanged, so only LEN and
  // the status start it.
  const auto len = static_cast<std::uint8_t>(data.size() + 1);
  std::uint8_t x = len ^ status;
  for (std::size_t i = 0; i < data.size(); ++i) {
    buffer.data()[i] = data[i];
    x ^= data[i];
  }
  buffer.data()[data.size()] = x;
}

// written() ends one past the last byte that differs from the buffer's fill pattern, so a change
// at index 5 gives 6 even though bytes 1 to 4 were not changed.
TEST(ReplyBuffers, WrittenEndsWhereThePatternResumes) {
  ReplyBuffer b;
  EXPECT_EQ(b.written(), 0u);
  b.data()[0] = static_cast<std::uint8_t>(b.patternAt(0) + 1);
  b.data()[5] = static_cast<std::uint8_t>(b.patternAt(5) + 1);
  EXPECT_EQ(b.written(), 6u);
}

// For 7 data bytes and status 0 the check byte lands at index 7, so checkedLength gives 8, and the
// first 7 bytes are the data again.
TEST(ReplyBuffers, CheckByteGivesTheLength) {
  const Bytes response = {0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x90, 0x00};
  ReplyBuffer b;
  copyReply(b, response, 0);
  EXPECT_EQ(b.checkedLength(0), response.size() + 1);
  EXPECT_EQ(b.first(response.size()), response);
}

TEST(ReplyBuffers, CheckByteFoundWhenItEqualsThePattern) {
  // Choose the last data byte so that the check byte equals the fill at
  // its place: the last changed byte is then not the end of the reply.
  ReplyBuffer b;
  Bytes response = {0x90, 0x00, 0x00};
  const std::uint8_t len = 4;
  // The check byte is LEN ^ 0x90 ^ 0x00 ^ response[2], which this choice makes equal to the fill
  // at index 3, so written() stops at 3 and only the XOR check finds the length of 4.
  response[2] = static_cast<std::uint8_t>(b.patternAt(3) ^ len ^ 0x90 ^ 0x00);
  copyReply(b, response, 0);
  ASSERT_EQ(b.written(), response.size());
  EXPECT_EQ(b.checkedLength(0), response.size() + 1);
}

}  // namespace
}  // namespace vexa::cli
