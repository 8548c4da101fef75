/*
 * Checks the JSON field file both ways: fieldToText writes a ReaderState and a Field as text, and
 * fieldFromText parses text back into both, returning std::nullopt on success or a message on
 * failure. One test saves the default field and loads it again, one parses a hand-written file
 * whose cards set only some blocks, and one runs a table of malformed files. That last test checks
 * that each message names the JSON path of the bad value and that a failed load leaves the state
 * and the field as they were.
 */
#include "files/field_file.h"

#include "cards/iso15693_tag.h"
#include "cards/mifare_classic.h"
#include "cards/ultralight.h"
#include "field/default_field.h"
#include "test_support.h"

namespace vexa::virtual_reader::testing {
namespace {

// A non-default address and user info byte show that the reader section is written and read back,
// not only the cards.
TEST(FieldJson, DefaultFieldSurvivesARoundTrip) {
  ReaderState state;
  state.address = 0x07;
  state.userInfo[3] = 0x99;
  Field field;
  fillDefaultField(field);
  const std::string saved = fieldToText(state, field);

  ReaderState loadedState;
  Field loaded;
  // ASSERT stops the test on a parse problem, since the checks below would otherwise read an empty
  // field.
  ASSERT_EQ(fieldFromText(saved, loadedState, loaded), std::nullopt);
  EXPECT_EQ(loaded.cards.size(), 5u);
  EXPECT_EQ(loadedState.address, 0x07);
  EXPECT_EQ(loadedState.userInfo[3], 0x99);
  // Saving the reloaded field must give the same text byte for byte, so loading neither drops nor
  // reorders anything.
  EXPECT_EQ(fieldToText(loadedState, loaded), saved);
}

TEST(FieldJson, HandWrittenFieldWithSparseBlocks) {
  // Only block 4, page 5 and block 1 are given, so every other block must come from the card
  // type's defaults. The two UID spellings show that bare hex and colon-separated hex are both
  // accepted.
  const std::string text = R"({
    "reader": {"version": "bench reader", "serialNumber": "01 02 03 04 05 06 07 08"},
    "cards": [
      {"type": "mifare-classic-1k", "uid": "A1B2C3D4", "name": "staff card",
       "blocks": {"4": "00112233445566778899AABBCCDDEEFF"}},
      {"type": "ultralight", "uid": "04:01:02:03:04:05:06", "pages": {"5": "CAFEBABE"}},
      {"type": "iso15693", "uid": "E004010012345678", "blockCount": 8, "afi": 7,
       "lockedBlocks": [2], "blocks": {"1": "01020304"}}
    ]})";
  ReaderState state;
  Field field;
  ASSERT_EQ(fieldFromText(text, state, field), std::nullopt);
  EXPECT_EQ(state.version, "bench reader");
  // The serial number is eight space-separated hex bytes, so index 7 is the last one, 08.
  EXPECT_EQ(state.serialNumber[7], 0x08);

  auto* classic = dynamic_cast<MifareClassic*>(field.cards.at(0).get());
  ASSERT_NE(classic, nullptr);
  EXPECT_EQ(classic->name, "staff card");
  // Block 4's text ends in FF, so its byte 15 is 0xFF.
  EXPECT_EQ(classic->blocks()[4][15], 0xFF);
  EXPECT_EQ(classic->blocks()[3], MifareClassic::factoryTrailer());  // untouched blocks: factory

  auto* ul = dynamic_cast<Ultralight*>(field.cards.at(1).get());
  ASSERT_NE(ul, nullptr);
  // Pages are four bytes, so page 5 starts at memory offset 5 * 4 = 20, where CA is stored.
  EXPECT_EQ(ul->memory()[20], 0xCA);

  // The UID text E004010012345678 is stored reversed: uid[0] holds the last printed byte 0x78 and
  // uid[7] holds the first, 0xE0.
  auto* tag = dynamic_cast<Iso15693Tag*>(field.cards.at(2).get());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->uid[0], 0x78);  // printed most significant first, kept as sent
  EXPECT_EQ(tag->uid[7], 0xE0);
  // blockCount 8 sets the tag's size even though only block 1 is listed.
  EXPECT_EQ(tag->blocks.size(), 8u);
  EXPECT_TRUE(tag->locked[2]);
  EXPECT_EQ(tag->blocks[1][3], 0x04);
  EXPECT_EQ(tag->afi, 7);
}

TEST(FieldJson, ProblemsNameTheirPlaceAndChangeNothing) {
  struct Case {
    const char* text;
    const char* expected;  // part of the message
  };
  // Each case holds one fault: bad syntax, wrong JSON types, an unknown or absent card type, a UID
  // of the wrong length or with non-hex digits, a block or page index past the card (one too large
  // for any integer), an address above a byte, misspelled keys at each level, and numbers out of
  // range. The expected text is matched as a substring, so only the path and the start of the
  // reason are fixed.
  const Case cases[] = {
      {"{ not json", "not valid JSON"},
      {"[]", "top level: expected an object"},
      {R"({"cards": {}})", "cards: expected an array"},
      {R"({"cards": [{"type": "felica", "uid": "01"}]})", "cards[0].type: unknown card type"},
      {R"({"cards": [{"uid": "01020304"}]})", "cards[0].type: missing"},
      {R"({"cards": [{"type": "mifare-classic-1k", "uid": "0102"}]})", "cards[0].uid: expected 4"},
      {R"({"cards": [{"type": "ultralight", "uid": "0102030405060Z"}]})", "not hex digits"},
      {R"({"cards": [{"type": "mifare-classic-1k", "uid": "01020304", "blocks": {"64": "00"}}]})",
       "cards[0].blocks.64"},
      {R"({"cards": [{"type": "ultralight", "uid": "04010203040506", "pages": {"99999999999999999999": "00"}}]})",
       "cards[0].pages.99999999999999999999: there are only 16 blocks"},
      {R"({"cards": [{"type": "iso15693", "uid": "E004010012345678", "lockedBlocks": [40]}]})",
       "cards[0].lockedBlocks[0]: no such block"},
      {R"({"reader": {"address": 300}})", "reader.address: expected a number"},
      {R"({"card": []})", "card: unknown key"},
      {R"({"cards": [{"type": "mifare-classic-1k", "uid": "01020304", "blokcs": []}]})",
       "cards[0].blokcs: unknown key"},
      {R"({"reader": {"adress": 1}})", "reader.adress: unknown key"},
      {R"({"cards": [{"type": "iso15693", "uid": "E004010012345678", "afi": "7"}]})",
       "cards[0].afi: expected a number"},
      {R"({"cards": [{"type": "iso15693", "uid": "E004010012345678", "blockSize": 33}]})",
       "cards[0].blockSize: expected a number from 1 to 32"},
      {R"({"cards": [{"type": "ntag213", "uid": "04717273747576", "pages": {"45": "00000000"}}]})",
       "cards[0].pages.45"},
      {R"({"cards": [{"type": "iso14443b", "pupi": "01020304", "idSerial": "01"}]})",
       "cards[0].idSerial: expected 8 bytes"},
  };
  // Each case starts from a filled default field and a marked version, so any partial load would
  // show.
  for (const Case& c : cases) {
    ReaderState state;
    state.version = "unchanged";
    Field field;
    fillDefaultField(field);
    const auto problem = fieldFromText(c.text, state, field);
    ASSERT_TRUE(problem.has_value()) << c.text;
    EXPECT_NE(problem->find(c.expected), std::string::npos) << *problem;
    // A failed load must change nothing: the version string and the five default cards stay.
    EXPECT_EQ(state.version, "unchanged");
    EXPECT_EQ(field.cards.size(), 5u);
  }
}

}  // namespace
}  // namespace vexa::virtual_reader::testing
