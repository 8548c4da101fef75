// MIFARE Classic access conditions, every combination of the access bits
// of a data block and of a sector trailer, with key A and with key B. The
// expectations are the chip's published tables, written out here as text.
#include "cards/mifare_classic.h"
#include "test_support.h"

namespace vexa::virtual_reader::testing {
namespace {

// Sector 1 of a 1K card spans blocks 4 to 7, so block 4 is the sector's first data block and block
// 7 is its trailer.
constexpr int kSector = 1;
constexpr int kDataBlock = 4;  // the sector's block 0
constexpr int kTrailer = 7;
constexpr int kDataIndex = 0;
constexpr int kTrailerIndex = 3;
// Key A and key B differ in every byte, so the trailer tests can tell from the returned bytes
// which key was read back or written.
const Bytes kKeyA = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const Bytes kKeyB = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
constexpr std::uint8_t kGeneralPurpose = 0x69;
// Trailer condition 011: key B cannot be read, so it may authenticate.
constexpr int kKeyBUsable = 3;

// Access bytes 6 to 8 for the four conditions (C1 C2 C3 as a number, C1
// the high bit), with their inverted copies, as the datasheet lays them out.
MifareClassic::Block trailerWith(const int (&conditions)[4], std::uint8_t generalPurpose,
                                 const Bytes& keyA, const Bytes& keyB) {
  // Bit i of each nibble c1, c2 and c3 carries the matching bit of conditions[i]; for example,
  // conditions {0, 0, 0, 0b011} give c1 = 0 and c2 = c3 = 0b1000.
  int c1 = 0, c2 = 0, c3 = 0;
  for (int i = 0; i < 4; ++i) {
    c1 |= ((conditions[i] >> 2) & 1) << i;
    c2 |= ((conditions[i] >> 1) & 1) << i;
    c3 |= (conditions[i] & 1) << i;
  }
  MifareClassic::Block t{};
  // Key A fills bytes 0 to 5, the access bytes fill 6 to 8, the general purpose byte is 9 and key
  // B fills 10 to 15.
  std::copy(keyA.begin(), keyA.end(), t.begin());
  // Each nibble is stored beside its complement; with c1 = 0 and c2 = c3 = 8, bytes 6 to 8 come
  // out as 0x7F, 0x07 and 0x88.
  t[6] = static_cast<std::uint8_t>(((~c2 & 0xF) << 4) | (~c1 & 0xF));
  t[7] = static_cast<std::uint8_t>((c1 << 4) | (~c3 & 0xF));
  t[8] = static_cast<std::uint8_t>((c3 << 4) | c2);
  t[9] = generalPurpose;
  std::copy(keyB.begin(), keyB.end(), t.begin() + 10);
  return t;
}

// "A", "B", "AB" or "-": which keys the table allows.
bool allows(std::string_view keys, MifareClassic::KeyType key) {
  // "-" holds neither letter, so it allows neither key.
  return keys.find(key == MifareClassic::KeyType::kA ? 'A' : 'B') != std::string_view::npos;
}

// A card bound to the key a test row uses; start() re-activates and re-authenticates so each
// operation is checked from a freshly authenticated card, whatever the previous one did.
struct AuthenticatedCard {
  std::unique_ptr<MifareClassic> card;
  MifareClassic::KeyType key;
  bool start() {
    card->activate();
    const Bytes& bytes = key == MifareClassic::KeyType::kA ? kKeyA : kKeyB;
    // Succeeds only when authentication ends in kDone, with the key bytes that belong to the
    // chosen key type.
    return card->authenticate(kSector, key, bytes) == kDone;
  }
};

// Only groups 0 and 3 vary; blocks 5 and 6 keep condition 0. The data block starts as a value
// block of 100, so the value operations have a well-formed value to work on.
AuthenticatedCard cardWith(int dataCondition, int trailerCondition, MifareClassic::KeyType key) {
  AuthenticatedCard s{std::make_unique<MifareClassic>(ClassicSize::k1K, Bytes{1, 2, 3, 4}), key};
  const int conditions[4] = {dataCondition, 0, 0, trailerCondition};
  s.card->setBlock(kTrailer, trailerWith(conditions, kGeneralPurpose, kKeyA, kKeyB));
  s.card->setBlock(kDataBlock, MifareClassic::valueBlock(100, kDataBlock));
  return s;
}

TEST(AccessConditions, DataBlocks) {
  struct Row {
    int condition;
    // The decrement column also gives the expectations for transfer and restore; the restore check
    // below uses it.
    const char *read, *write, *increment, *decrement;  // decrement, transfer, restore
  };
  const Row table[] = {
      {0b000, "AB", "AB", "AB", "AB"}, {0b010, "AB", "-", "-", "-"},  {0b100, "AB", "B", "-", "-"},
      {0b110, "AB", "B", "B", "AB"},   {0b001, "AB", "-", "-", "AB"}, {0b011, "B", "B", "-", "-"},
      {0b101, "B", "-", "-", "-"},     {0b111, "-", "-", "-", "-"},
  };
  for (const Row& row : table) {
    for (auto key : {MifareClassic::KeyType::kA, MifareClassic::KeyType::kB}) {
      const std::string what = "condition " + std::to_string(row.condition) +
                               (key == MifareClassic::KeyType::kA ? " key A" : " key B");
      // The trailer is kept at 011 because under 000, 010 and 001 key B is readable and cannot
      // authenticate, which would make every key B row fail.
      AuthenticatedCard s = cardWith(row.condition, kKeyBUsable, key);
      MifareClassic::Block out{};
      std::int32_t result = 0;
      ASSERT_TRUE(s.start()) << what;
      EXPECT_EQ(s.card->read(kDataBlock, out) == kDone, allows(row.read, key)) << what << " read";
      ASSERT_TRUE(s.start());
      EXPECT_EQ(s.card->write(kDataBlock, MifareClassic::valueBlock(7, kDataBlock)) == kDone,
                allows(row.write, key))
          << what << " write";
      ASSERT_TRUE(s.start());
      EXPECT_EQ(s.card->changeValue(kDataBlock, true, 1, result) == kDone,
                allows(row.increment, key))
          << what << " increment";
      ASSERT_TRUE(s.start());
      EXPECT_EQ(s.card->changeValue(kDataBlock, false, 1, result) == kDone,
                allows(row.decrement, key))
          << what << " decrement";
      ASSERT_TRUE(s.start());
      // A restore from the block into itself followed by a transfer is expected to follow the same
      // keys as decrement.
      EXPECT_EQ(s.card->restoreTransfer(kDataBlock, kDataBlock, result) == kDone,
                allows(row.decrement, key))
          << what << " restore";
    }
  }
}

TEST(AccessConditions, SectorTrailers) {
  struct Row {
    int condition;
    const char *keyAWrite, *accessRead, *accessWrite, *keyBRead, *keyBWrite;
  };
  // Where key B can be read (000, 010, 001) it serves no access at all.
  const Row table[] = {
      {0b000, "A", "A", "-", "A", "A"},  {0b010, "-", "A", "-", "A", "-"},
      {0b100, "B", "AB", "-", "-", "B"}, {0b110, "-", "AB", "-", "-", "-"},
      {0b001, "A", "A", "A", "A", "A"},  {0b011, "B", "AB", "B", "-", "B"},
      {0b101, "-", "AB", "B", "-", "-"}, {0b111, "-", "AB", "-", "-", "-"},
  };
  const Bytes newKeyA = {0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A};
  const Bytes newKeyB = {0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B};
  constexpr std::uint8_t kNewGeneralPurpose = 0x42;
  for (const Row& row : table) {
    for (auto key : {MifareClassic::KeyType::kA, MifareClassic::KeyType::kB}) {
      const std::string what = "condition " + std::to_string(row.condition) +
                               (key == MifareClassic::KeyType::kA ? " key A" : " key B");
      // Condition 0 on the data block leaves the trailer row alone to decide the outcome.
      AuthenticatedCard s = cardWith(0, row.condition, key);
      ASSERT_TRUE(s.start()) << what;
      MifareClassic::Block out{};
      // Reading the trailer succeeds when either the access bits or key B may be read. Key A
      // always reads as zeros, byte 9 shows its stored value only when the access bits are
      // readable, and key B shows only when key B is readable.
      const bool anyRead = allows(row.accessRead, key) || allows(row.keyBRead, key);
      ASSERT_EQ(s.card->read(kTrailer, out) == kDone, anyRead) << what << " read";
      if (anyRead) {
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), Bytes(6, 0)) << what << ": key A hidden";
        EXPECT_EQ(out[9] == kGeneralPurpose, allows(row.accessRead, key)) << what;
        EXPECT_EQ(Bytes(out.begin() + 10, out.end()) == kKeyB, allows(row.keyBRead, key)) << what;
      }
      // Write every part anew (same access bits, another general purpose
      // byte) and see which parts the conditions let through.
      const int conditions[4] = {0, 0, 0, row.condition};
      const bool anyWrite =
          allows(row.keyAWrite, key) || allows(row.accessWrite, key) || allows(row.keyBWrite, key);
      ASSERT_TRUE(s.start());
      EXPECT_EQ(s.card->write(kTrailer, trailerWith(conditions, kNewGeneralPurpose, newKeyA,
                                                    newKeyB)) == kDone,
                anyWrite)
          << what << " write";
      // The stored block is read directly, bypassing the masking that read() applies.
      const MifareClassic::Block& t = s.card->blocks()[kTrailer];
      EXPECT_EQ(Bytes(t.begin(), t.begin() + 6) == newKeyA, allows(row.keyAWrite, key)) << what;
      // The access bits are written back unchanged, so byte 9 alone shows whether the access part
      // of the write was taken.
      EXPECT_EQ(t[9] == kNewGeneralPurpose, allows(row.accessWrite, key)) << what;
      EXPECT_EQ(Bytes(t.begin() + 10, t.end()) == newKeyB, allows(row.keyBWrite, key)) << what;
    }
  }
}

// Sectors 32 to 39 of a 4K card hold 16 blocks each, starting at 32 × 4 = 128. Sector 32 therefore
// ends at 143, and sector 39 at 128 + 7 × 16 + 15 = 255. Each of the three data conditions covers
// five blocks (offsets 0–4, 5–9, 10–14), and the trailer sits at offset 15.
TEST(AccessConditions, FourKSectorsOfSixteenBlocksUseGroupsOfFive) {
  MifareClassic card(ClassicSize::k4K, Bytes{1, 2, 3, 4});
  constexpr int kSector32 = 32;
  const int first = MifareClassic::firstBlockOf(kSector32);
  EXPECT_EQ(first, 128);
  EXPECT_EQ(MifareClassic::trailerOf(kSector32), 143);
  EXPECT_EQ(MifareClassic::trailerOf(39), 255);
  // Group 1 (blocks 5 to 9 of the sector) read-only, the rest open.
  const int conditions[4] = {0, 0b010, 0, 0b001};
  // Trailer condition 001 lets key A write every part of the trailer; both keys are all 0xFF.
  card.setBlock(MifareClassic::trailerOf(kSector32),
                trailerWith(conditions, kGeneralPurpose, Bytes(6, 0xFF), Bytes(6, 0xFF)));
  const MifareClassic::Block data{};
  // The offsets lie on both edges of each five-block group.
  for (int offset : {0, 4, 5, 9, 10, 14}) {
    card.activate();
    ASSERT_EQ(card.authenticate(kSector32, MifareClassic::KeyType::kA, Bytes(6, 0xFF)), kDone);
    const bool readOnly = offset >= 5 && offset <= 9;
    // Condition 010 (group 1) allows no writes, so only offsets 5 and 9 should refuse the zero
    // block.
    EXPECT_EQ(card.write(first + offset, data) == kDone, !readOnly) << "block " << first + offset;
  }
}

}  // namespace
}  // namespace vexa::virtual_reader::testing
