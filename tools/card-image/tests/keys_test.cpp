// Key dictionaries and the Proxmark3 key file.
#include "vexa/card_image/keys.hpp"

#include <gtest/gtest.h>

#include "samples.hpp"

namespace vexa::card_image {
namespace {

// Two keys distinct from kDefaultKey and from each other, so order and duplicates can be seen.
const Key kKey1 = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const Key kKey2 = {0xD3, 0xF7, 0xD3, 0xF7, 0xD3, 0xF7};

// The text parser takes CRLF, blank lines, "#" comments after a key, leading spaces and lowercase
// hex. It drops the repeated ffffffffffff and keeps first-seen order. The binary form is 6 bytes a
// key, back to back.
TEST(Dictionary, TextAndBinary) {
  std::string text =
      "# transport\r\nFFFFFFFFFFFF\r\n\r\n  a0a1a2a3a4a5   # MAD\nD3F7D3F7D3F7\nffffffffffff\n";
  EXPECT_EQ(parse_key_dictionary(text, "k.dic"), (std::vector<Key>{kDefaultKey, kKey1, kKey2}));
  EXPECT_EQ(parse_key_dictionary(write_key_dictionary({kKey1, kKey2}), "k.dic"),
            (std::vector<Key>{kKey1, kKey2}));
  std::string binary(kKey1.begin(), kKey1.end());
  binary.append(kKey2.begin(), kKey2.end());
  EXPECT_EQ(parse_key_dictionary(binary, "k.bin"), (std::vector<Key>{kKey1, kKey2}));
}

TEST(Dictionary, Errors) {
  struct Case {
    std::string content, message;
  };
  // The 7-byte case is named ".dic" yet gets the binary message, so binary or text follows the
  // content. Seven bytes is one key of 6 plus 1.
  for (const auto& c : {Case{"FFFFFFFFFFFF\nFFFFFFFFFF\n",
                             "k.dic: line 2: expected a key of 12 hex digits, found 'FFFFFFFFFF'"},
                        Case{"FFFFFFFFFFFFFF\n", "k.dic: line 1: expected a key of 12 hex digits"},
                        Case{"FFFFFFFFFFFG\n", "k.dic: line 1: bad hex digit 'G' at column 12"},
                        Case{std::string("\x01\x02\x03\x04\x05\x06\x07", 7),
                             "k.dic: byte 7: 7 bytes: a binary key file has 6 bytes a key"}}) {
    try {
      parse_key_dictionary(c.content, "k.dic");
      ADD_FAILURE() << c.message;
    } catch (const Error& e) {
      // Messages are checked as prefixes of what is thrown.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

// All key A for sectors 0 to 4, then all key B, 6 bytes each: a Mini gives 5 * 12 = 60 bytes. Key
// A of sector 1 sits at offset 6 and key B of sector 0 at 5 * 6 = 30.
TEST(KeyFile, AllKeyAThenAllKeyB) {
  ClassicImage image = testing::classic_sample(ClassicSize::kMini, true);
  SectorKeys keys = sector_keys(image);
  std::string file = write_key_file(keys);
  ASSERT_EQ(file.size(), 5u * 12);
  EXPECT_EQ(file.substr(6, 6), "\xA0\xA1\xA2\xA3\xA4\x01");   // key A of sector 1
  // An unknown key is written as FF bytes and reads back as kDefaultKey, as the checks below show.
  EXPECT_EQ(file.substr(30, 6), std::string(6, '\xFF'));      // key B of sector 0: unknown
  EXPECT_EQ(file.substr(36, 6), "\xB0\xB1\xB2\xB3\xB4\x01");  // key B of sector 1
  SectorKeys back = parse_key_file(file, "keys.bin");
  EXPECT_EQ(back.a[1], keys.a[1]);
  EXPECT_EQ(back.b[0], kDefaultKey);

  ClassicImage blank = ClassicImage::blank(ClassicSize::kMini);
  // Keys from the file go into a blank Mini, so sector 3's key B must come only from the key file.
  apply_sector_keys(blank, back);
  EXPECT_EQ(blank.key_b(3), keys.b[3]);
  // One byte short, 59 bytes, is not a whole set of key A and key B for any sector count, and must
  // be refused.
  EXPECT_THROW(parse_key_file(file.substr(1), "keys.bin"), Error);
}

}  // namespace
}  // namespace vexa::card_image
