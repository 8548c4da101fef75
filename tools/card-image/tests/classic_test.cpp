// MIFARE Classic geometry, access conditions and value blocks.
#include "vexa/card_image/classic.hpp"

#include <gtest/gtest.h>

#include "samples.hpp"

namespace vexa::card_image {
namespace {

// Each size's sector and block counts; a 4K has 32 sectors of 4 blocks and 8 of 16, so 40 sectors
// and 256 blocks.
TEST(Geometry, EverySize) {
  struct Case {
    ClassicSize size;
    unsigned sectors, blocks, last_trailer;
  };
  for (const auto& c :
       {Case{ClassicSize::kMini, 5, 20, 19}, Case{ClassicSize::k1K, 16, 64, 63},
        Case{ClassicSize::k2K, 32, 128, 127}, Case{ClassicSize::k4K, 40, 256, 255}}) {
    SCOPED_TRACE(classic_size_name(c.size));
    EXPECT_EQ(sector_count(c.size), c.sectors);
    EXPECT_EQ(block_count(c.size), c.blocks);
    // The last sector's trailer is the last block.
    EXPECT_EQ(trailer_block(c.sectors - 1), c.last_trailer);
    EXPECT_EQ(classic_size_from_blocks(c.blocks), c.size);
    EXPECT_EQ(classic_size_from_name(classic_size_name(c.size)), c.size);
    // Every block belongs to exactly the sector whose range holds it.
    for (unsigned b = 0; b < c.blocks; ++b) {
      unsigned s = sector_of(b);
      ASSERT_GE(b, first_block(s));
      ASSERT_LE(b, trailer_block(s));
      ASSERT_EQ(is_trailer(b), b == trailer_block(s));
    }
  }
  // The 16-block sectors of a 4K and their access groups of 5 blocks.
  EXPECT_EQ(first_block(32), 128u);
  // Sector 32, the first 16-block sector, starts at block 128 and ends at 143.
  EXPECT_EQ(blocks_in_sector(32), 16u);
  EXPECT_EQ(trailer_block(39), 255u);
  EXPECT_EQ(sector_of(143), 32u);
  EXPECT_EQ(sector_of(144), 33u);
  // In a 16-block sector the 15 data blocks form groups of 5 and the trailer is group 3: block 132
  // is offset 4 (group 0), 133 offset 5 (group 1), 142 offset 14 (group 2). In a 4-block sector
  // block 6 is offset 2, group 2.
  EXPECT_EQ(access_group(132), 0u);
  EXPECT_EQ(access_group(133), 1u);
  EXPECT_EQ(access_group(142), 2u);
  EXPECT_EQ(access_group(143), 3u);
  EXPECT_EQ(access_group(6), 2u);
}

TEST(Access, BytesDecodeEncodeAndValidate) {
  // Every combination of the four groups encodes to valid bytes that decode back.
  for (unsigned code = 0; code < 8 * 8 * 8 * 8; ++code) {
    // Three bits per group, lowest first: code 0x0A01 gives groups 1, 0, 0, 5.
    AccessConditions c{
        {static_cast<std::uint8_t>(code & 7), static_cast<std::uint8_t>(code >> 3 & 7),
         static_cast<std::uint8_t>(code >> 6 & 7), static_cast<std::uint8_t>(code >> 9)}};
    auto bytes = c.encode();
    ASSERT_EQ(AccessConditions::decode(bytes), c);
    // Flipping any one bit breaks the inverted copy.
    for (unsigned bit = 0; bit < 24; ++bit) {
      auto broken = bytes;
      broken[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      ASSERT_FALSE(AccessConditions::decode(broken));
    }
  }
  // Transport bytes: all data groups 000, trailer 001.
  EXPECT_EQ(AccessConditions::decode(kTransportAccess), (AccessConditions{{0, 0, 0, 1}}));
  auto hex = testing::hex("787788");  // MAD sector: data 100, trailer 011
  EXPECT_EQ(AccessConditions::decode(std::span<const std::uint8_t, 3>(hex.data(), 3)),
            (AccessConditions{{4, 4, 4, 3}}));
  auto bad = testing::hex("040046");
  EXPECT_FALSE(access_bytes_valid(std::span<const std::uint8_t, 3>(bad.data(), 3)));
  // What tools print for malformed bytes: the non-inverted nibbles.
  EXPECT_EQ(AccessConditions::decode_lenient(std::span<const std::uint8_t, 3>(bad.data(), 3)),
            (AccessConditions{{0, 2, 3, 0}}));
  // Key A of six FF bytes, the three access bytes and one byte more, then key B of six FF bytes.
  Block trailer = default_trailer();
  EXPECT_EQ(testing::hex("FFFFFFFFFFFFFF078069FFFFFFFFFFFF"),
            Bytes(trailer.begin(), trailer.end()));
}

// The chip's tables: "A", "B", "AB" or "" for each operation.
std::string who(const AccessConditions& c, auto op, unsigned group = 0) {
  std::string out;
  // DataOp checks take the block's group while trailer operations take none, so the lambda picks
  // the call at compile time.
  auto allows = [&](KeyType key) {
    if constexpr (std::is_same_v<decltype(op), DataOp>)
      return c.allows(op, key, group);
    else
      return c.allows(op, key);
  };
  if (allows(KeyType::kA)) out += "A";
  if (allows(KeyType::kB)) out += "B";
  return out;
}

TEST(Access, DataBlockTable) {
  // read, write, increment, decrement; trailer 011 so key B authenticates.
  const char* rows[8][4] = {{"AB", "AB", "AB", "AB"}, {"AB", "", "", "AB"}, {"AB", "", "", ""},
                            {"B", "B", "", ""},       {"AB", "B", "", ""},  {"B", "", "", ""},
                            {"AB", "B", "B", "AB"},   {"", "", "", ""}};
  // Each data condition with trailer 011, where key B is not readable and so may authenticate; the
  // row index is the condition bits.
  for (std::uint8_t bits = 0; bits < 8; ++bits) {
    AccessConditions c{{bits, 0, 0, 3}};
    SCOPED_TRACE(int(bits));
    EXPECT_EQ(who(c, DataOp::kRead), rows[bits][0]);
    EXPECT_EQ(who(c, DataOp::kWrite), rows[bits][1]);
    EXPECT_EQ(who(c, DataOp::kIncrement), rows[bits][2]);
    EXPECT_EQ(who(c, DataOp::kDecrement), rows[bits][3]);
  }
  // With key B readable (trailer 000, 001, 010) key B grants nothing.
  for (std::uint8_t trailer : {0, 1, 2}) {
    AccessConditions c{{0, 0, 0, trailer}};
    EXPECT_TRUE(c.key_b_readable());
    // With trailer 011, condition 000 lets A and B write; here only A.
    EXPECT_EQ(who(c, DataOp::kWrite), "A");
  }
}

TEST(Access, TrailerTable) {
  // key A read/write, access bits read/write, key B read/write.
  const char* rows[8][6] = {{"", "A", "A", "", "A", "A"}, {"", "A", "A", "A", "A", "A"},
                            {"", "", "A", "", "A", ""},   {"", "B", "AB", "B", "", "B"},
                            {"", "B", "AB", "", "", "B"}, {"", "", "AB", "B", "", ""},
                            {"", "", "AB", "", "", ""},   {"", "", "AB", "", "", ""}};
  const TrailerOp ops[] = {TrailerOp::kReadKeyA,    TrailerOp::kWriteKeyA, TrailerOp::kReadAccess,
                           TrailerOp::kWriteAccess, TrailerOp::kReadKeyB,  TrailerOp::kWriteKeyB};
  // Data groups are fixed at 000 so only the trailer condition varies.
  for (std::uint8_t bits = 0; bits < 8; ++bits) {
    AccessConditions c{{0, 0, 0, bits}};
    SCOPED_TRACE(int(bits));
    // Conditions 0, 1 and 2 leave key B readable, the others do not.
    EXPECT_EQ(c.key_b_readable(), bits <= 2);
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(who(c, ops[i]), rows[bits][i]) << i;
  }
}

TEST(ValueBlocks, EncodeDecode) {
  // The value 84 03 02 00 is little-endian 0x00020384, followed by its inverted copy, the value
  // again, then address 04 with its inverse twice.
  auto laundry = testing::hex("840302007BFCFDFF8403020004FB04FB");
  std::span<const std::uint8_t, 16> block(laundry.data(), 16);
  EXPECT_EQ(decode_value_block(block), (ValueBlock{0x00020384, 4}));
  // Zero, -1 and INT32_MIN cover the sign bit; addresses 0, 255 and 7 cover the address byte.
  for (ValueBlock v : {ValueBlock{0, 0}, ValueBlock{-1, 255}, ValueBlock{INT32_MIN, 7}}) {
    Block b = encode_value_block(v);
    EXPECT_EQ(decode_value_block(b), v);
    // Flipping a bit of byte 9, in the third value copy, leaves the copies disagreeing, so
    // decoding fails.
    b[9] ^= 1;
    EXPECT_FALSE(decode_value_block(b));
  }
}

TEST(ClassicImageKeys, KnownAndUnknown) {
  // The sample leaves key B of sector 0 and all of sector 15 unknown, so no access conditions
  // decode there.
  ClassicImage image = testing::classic_sample(ClassicSize::k1K, true);
  EXPECT_EQ(image.key_a(0), (Key{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0x00}));
  EXPECT_FALSE(image.key_b(0));
  EXPECT_FALSE(image.access_conditions(15));
  EXPECT_TRUE(image.sector_unknown(15));
  EXPECT_EQ(image.card_uid(), testing::hex("2705502B"));
  EXPECT_EQ(image.card_atqa(), (Atqa{0x04, 0x00}));
  EXPECT_EQ(image.card_sak(), 0x08);
}

}  // namespace
}  // namespace vexa::card_image
