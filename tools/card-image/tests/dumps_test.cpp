// Files as they come: detection, the quirks of real dumps, the one-line
// errors, bounded reads, and what a written file does not keep.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "samples.hpp"
#include "vexa/card_image/formats.hpp"

namespace vexa::card_image {
namespace {

using testing::hex;

// Content decides first and the extension only when the content is not recognised. A JSON header
// in "dump.bin" is Proxmark3 JSON, and a written raw image named ".json" stays binary. "hello"
// falls back to its extension, matched regardless of case (".NFC"). A name with no extension then
// gives nullopt.
TEST(Detection, ContentFirstThenExtension) {
  struct Case {
    std::string content;
    std::string name;
    std::optional<Format> expected;
  };
  // A real 1K raw image, so the binary case is content a writer produced and not arbitrary bytes.
  std::string binary = write_image(testing::classic_sample(ClassicSize::k1K), Format::kBinary);
  Case cases[] = {
      {"{\"FileType\": \"mfc v2\"}", "dump.bin", Format::kProxmarkJson},
      {"Filetype: Flipper NFC device\n", "x.json", Format::kFlipper},
      {"+Sector: 0\n", "x", Format::kMct},
      {"# comment\r\n0011\r\n", "x.dat", Format::kEml},
      {binary, "x.json", Format::kBinary},
      {"hello", "x.mfd", Format::kBinary},
      {"hello", "x.NFC", Format::kFlipper},
      {"hello", "x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_format(c.content, c.name), c.expected) << c.name;
}

// Raw and eml files carry no card header, so each case writes a sample and reads it back with only
// a name and no options. The card type must then come out of the content's size and layout alone.
TEST(Detection, CardTypeOfHeaderlessFiles) {
  struct Case {
    std::string name;
    CardImage image;
    Format format;
  };
  Case cases[] = {
      {"mini", testing::classic_sample(ClassicSize::kMini), Format::kBinary},
      {"ntag", testing::ultralight_sample(UltralightType::kNtag213), Format::kBinary},
      {"ntag-eml", testing::ultralight_sample(UltralightType::kNtag215), Format::kEml},
      {"15693-eml", testing::iso15693_sample(4, 28), Format::kEml},
      {"15693-8-eml", testing::iso15693_sample(8, 8), Format::kEml},
  };
  for (const auto& c : cases) {
    // No ReadOptions, so nothing forces the card type; it is inferred.
    auto read = parse_image(write_image(c.image, c.format), c.name);
    EXPECT_EQ(card_type_of(read.image), card_type_of(c.image)) << c.name;
  }
  // The UID the Proxmark3 client puts in ISO 15693 file names, either order.
  for (std::string name : {"hf-15-5478E376500104E0-dump.eml", "hf-15-E004015076E37854-dump.eml"}) {
    // Both names give the same stored UID E004015076E37854. The parser therefore accepts the UID
    // in the name either LSB first or MSB first. The content is just two 4-byte blocks.
    auto read = parse_image("01020304\n05060708", name);
    EXPECT_EQ(std::get<Iso15693Image>(read.image).uid, hex("E004015076E37854")) << name;
  }
}

// ---- what real dumps do ----

TEST(Quirks, CrlfCommentsAndOlderVersions) {
  std::string json = write_image(testing::classic_sample(ClassicSize::k1K), Format::kProxmarkJson);
  std::string crlf;
  // Every LF becomes CRLF; the read must still equal the untouched 1K sample, so line endings must
  // not leak into values.
  for (char c : json) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(parse_image(crlf, "x.json").image ==
              CardImage(testing::classic_sample(ClassicSize::k1K)));

  // Flipper version 2: ATQA LSB first, the Ultralight type as device type.
  std::string v2 =
      write_image(testing::ultralight_sample(UltralightType::kUltralightEv1_11), Format::kFlipper);
  // The replace lengths 10, 28 and 11 are exactly the lengths of the searched strings, so each
  // edit swaps one whole field.
  v2.replace(v2.find("Version: 4"), 10, "Version: 2");
  v2.replace(v2.find("Device type: NTAG/Ultralight"), 28, "Device type: Mifare Ultralight 11");
  // Version 2 writes the ATQA LSB first, so "44 00" here is the same value 0x0044 that version 4
  // writes as "00 44".
  v2.replace(v2.find("ATQA: 00 44"), 11, "ATQA: 44 00");
  auto read = std::get<UltralightImage>(parse_image(v2, "x.nfc").image);
  EXPECT_EQ(read.type, UltralightType::kUltralightEv1_11);
  EXPECT_FALSE(read.atqa);  // 0x0044, as every Ultralight answers

  // Legacy ISO 15693: no Lock lines, the locks in a leading status byte.
  std::string legacy =
      "Filetype: Flipper NFC device\nVersion: 3\nDevice type: ISO15693\n"
      "UID: E0 04 01 50 76 E3 78 54\nDSFID: 00\nAFI: 00\nBlock Count: 2\nBlock Size: 04\n"
      "Data Content: 00 00 00 00 11 11 11 11\nSecurity Status: 02 00 01\n";
  // In the legacy form, Security Status has one leading byte, then one byte per block. The leading
  // 02 sets the AFI lock and leaves the DSFID lock clear, and 00 01 lock block 1 only. Data
  // Content has 8 bytes: two blocks of Block Size 4.
  auto tag = std::get<Iso15693Image>(parse_image(legacy, "x.nfc").image);
  EXPECT_EQ(tag.dsfid_locked, false);
  EXPECT_EQ(tag.afi_locked, true);
  EXPECT_EQ(tag.block_locked, (std::vector<bool>{false, true}));
  // The legacy "ISO15693" device line leaves flipper_device_type unset.
  EXPECT_FALSE(tag.flipper_device_type);
}

// One file with three disagreements. Sector 3's trailer gets access bytes that do not parse, the
// JSON's AccessConditions for sector 0 no longer matches its trailer, and the Card UID no longer
// matches block 0. Reading must not fail: each problem becomes a note and the blocks win.
TEST(Quirks, MalformedAccessAndMetadataMismatch) {
  ClassicImage image = testing::classic_sample(ClassicSize::k1K);
  Bytes bad = hex("0400468E");
  // On 1K, trailer_block(3) is block 15 (4 blocks a sector, 3*4+3), which is why the note below
  // names $.blocks.15.
  std::copy(bad.begin(), bad.end(), image.block(trailer_block(3)).begin() + kAccessOffset);
  auto json = nlohmann::ordered_json::parse(write_image(image, Format::kProxmarkJson));
  json["SectorKeys"]["0"]["AccessConditions"] = "87878769";
  json["Card"]["UID"] = "01020304";
  // Three notes are expected; only the first two are inspected here.
  ReadResult read = parse_image(json.dump(2), "bad.json");
  ASSERT_EQ(read.notes.size(), 3u);
  EXPECT_EQ(read.notes[0].message,
            "bad.json: $.SectorKeys: AccessConditions of sector(s) 0 disagree with the trailer "
            "blocks; the blocks are used");
  EXPECT_EQ(read.notes[1].kind, NoteKind::kMalformedAccess);
  EXPECT_EQ(read.notes[1].sector, 3u);
  // rfind(prefix, 0) == 0 is a prefix check; the message goes on after the bytes.
  EXPECT_EQ(read.notes[1].message.rfind(
                "bad.json: $.blocks.15: sector 3 has malformed access bytes 0400468E ", 0),
            0u);
  // The header's UID is kept as the image's uid even though block 0 still starts with the sample's
  // 2705502B.
  EXPECT_EQ(std::get<ClassicImage>(read.image).uid, hex("01020304"));
  // Parsing only noted the malformed access bytes; require_valid_access is the step that turns
  // such a note into an Error.
  EXPECT_THROW(require_valid_access(read), Error);
  // The blocks are kept as they are: a write gives them back.
  EXPECT_EQ(std::get<ClassicImage>(read.image).block(trailer_block(3))[kAccessOffset], 0x04);
}

// A 1K MCT file may list only some sectors. "-" marks an unknown byte, so block 2 here is unknown
// entirely and key B of sector 0 is unknown. The sector 7 header is followed by 99 newlines
// (3*33), blank lines only.
TEST(Quirks, MctSectorsLeftOut) {
  std::string text = "+Sector: 0\n" + std::string(32, '0') + "\n" + std::string(32, '0') + "\n" +
                     std::string(32, '-') + "\n" + "FFFFFFFFFFFFFF078069------------\n" +
                     "+Sector: 7\n" + std::string(3 * 33, '\n');
  // Sector 7 with blank lines only: refused, with its line.
  EXPECT_THROW(parse_image(text, "x.mct"), Error);
  // Drop sector 7 and everything after it, then add a complete sector 6, whose four lines are all
  // full hex.
  text = text.substr(0, text.find("+Sector: 7"));
  text += "+Sector: 6\n";
  for (int i = 0; i < 4; ++i) text += "FFFFFFFFFFFFFF078069FFFFFFFFFFFF\n";
  auto image = std::get<ClassicImage>(parse_image(text, "x.mct").image);
  // Sector 6 lies beyond a Mini's 5 sectors (20 blocks), so the read gives 1K. Forcing Mini
  // through ReadOptions below must then throw.
  EXPECT_EQ(image.size, ClassicSize::k1K);
  EXPECT_FALSE(image.block_known(2));
  EXPECT_FALSE(image.key_b(0));
  EXPECT_EQ(image.key_a(0), kDefaultKey);
  // Sectors 1 to 5 never appear in the file, so they read as unknown sectors, not as zeros.
  EXPECT_TRUE(image.sector_unknown(1));
  EXPECT_TRUE(image.block_known(first_block(6)));
  ReadOptions mini;
  mini.classic_size = ClassicSize::kMini;
  EXPECT_THROW(parse_image(text, "x.mct", mini), Error);
}

// ---- errors: one line naming the file, the place and the problem ----

TEST(Errors, NameFilePlaceAndProblem) {
  std::string eml = write_image(testing::classic_sample(ClassicSize::k1K), Format::kEml);
  std::string json = write_image(testing::classic_sample(ClassicSize::k1K), Format::kProxmarkJson);
  std::string nfc = write_image(testing::classic_sample(ClassicSize::k1K), Format::kFlipper);
  // Each option set forces one thing the content would otherwise decide: a card type the file is
  // not, or a format the content contradicts.
  ReadOptions want_15693;
  want_15693.card_type = CardType::kIso15693;
  ReadOptions classic;
  classic.card_type = CardType::kClassic;
  ReadOptions as_eml;
  as_eml.format = Format::kEml;
  struct Case {
    std::string what;
    std::string content;
    std::string name;
    ReadOptions options;
    std::string message;
  };
  // text is taken by value, so each case edits its own copy and the written files stay intact for
  // the next cases.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  Case cases[] = {
      {"truncated binary",
       std::string(1001, '\x01'),
       "t.bin",
       {},
       "t.bin: byte 1001: 1001 bytes: not a whole number of 4-byte blocks"},
      {"truncated Classic", std::string(1000, '\x01'), "t.mfd", classic,
       "t.mfd: byte 1000: 1000 bytes: a MIFARE Classic image has 320, 1024, 2048 or 4096 bytes"},
      {"truncated eml",
       eml.substr(0, eml.rfind('\n')),
       "t.eml",
       {},
       "t.eml: line 63: 63 blocks: a MIFARE Classic image has 20, 64, 128 or 256"},
      {"truncated json", json.substr(0, json.size() / 2), "t.json", {}, "t.json: line "},
      {"missing block",
       replaced(json, "\"40\":", "\"x\":"),
       "m.json",
       {},
       "m.json: $.blocks.40: missing: 40 blocks, a MIFARE Classic image has 20, 64, 128 or 256"},
      {"bad hex",
       replaced(eml, "2705502B", "2705502G"),
       "h.eml",
       {},
       "h.eml: line 1: bad hex digit 'G' at column 8"},
      {"malformed line",
       replaced(nfc, "Block 5:", "Block 5"),
       "l.nfc",
       {},
       "l.nfc: line 19: expected \"Key: value\", found 'Block 5 "},
      {"short block",
       replaced(nfc, "Block 5: 23", "Block 5:"),
       "s.nfc",
       {},
       "s.nfc: line 19: \"Block 5\": 15 bytes where 16 are expected"},
      {"wrong card type", json, "w.json", want_15693,
       "w.json: $.FileType: this is a MIFARE Classic image, not an ISO 15693 one"},
      {"wrong card type", nfc, "w.nfc", want_15693,
       "w.nfc: line 4: this is a MIFARE Classic image, not an ISO 15693 one"},
      {"content not the format given", json, "g.json", as_eml,
       "g.json: the content is Proxmark3 JSON, not Proxmark3 eml"},
      {"unknown format",
       "hello\n",
       "u.dat",
       {},
       "u.dat: unknown format: neither the content nor the name tells it"},
      {"unknown file type",
       "{\"FileType\": \"hitag\"}",
       "f.json",
       {},
       "f.json: $.FileType: unknown file type 'hitag'"},
      {"bad MCT byte",
       "+Sector: 0\n" + std::string(31, '0') + "x\n",
       "b.mct",
       {},
       "b.mct: line 2: bad hex byte '0x' at column 31"},
      {"Flipper 2K",
       replaced(nfc, "type: 1K", "type: 2K"),
       "k.nfc",
       {},
       "k.nfc: line 11: Mifare Classic type '2K' is not MINI, 1K or 4K"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // Every case must throw; reaching the next line means the content was accepted.
      parse_image(c.content, c.name, c.options);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      std::string message = e.what();
      // The expected messages are prefixes. For instance "t.json: line " fixes only the form, not
      // which line the JSON parser stops at.
      EXPECT_EQ(message.substr(0, c.message.size()), c.message);
      // Each error must fit on one line.
      EXPECT_EQ(message.find('\n'), std::string::npos);
    }
  }
}

// ---- what a file does not keep ----

TEST(Losses, EachFormatNamesWhatItDropsOrStatesWithoutKnowing) {
  // write_losses lists, for an image and a format, what the file drops or writes without knowing.
  // Each case needs its expected lines to be among the list; an empty expectation needs the list
  // itself empty. Formats that can mark unknown bytes, such as Flipper and MCT, report nothing for
  // an unknown key.
  ClassicImage key_b_unknown = testing::classic_sample(ClassicSize::k1K);
  key_b_unknown.set_key(2, KeyType::kB, std::nullopt);
  Iso15693Image locks_unknown = testing::iso15693_sample(4, 8);
  locks_unknown.dsfid_locked.reset();
  locks_unknown.afi_locked.reset();
  UltralightImage partial = testing::ultralight_sample(UltralightType::kNtag215);
  // An NTAG215 has pages 0 to 134; only the first 100 are marked read and the rest zeroed, hence
  // "pages 100 to 134".
  partial.pages_read = 100;
  std::fill(partial.pages.begin() + 100 * kPageSize, partial.pages.end(), 0);
  const struct {
    const char* what;
    CardImage image;
    Format format;
    std::vector<std::string> expected;  // among the lines; none at all when empty
  } cases[] = {
      {"key B not known, raw",
       key_b_unknown,
       Format::kBinary,
       {"key B of sector 2: not known, written as FFFFFFFFFFFF"}},
      {"key B not known, Flipper", key_b_unknown, Format::kFlipper, {}},
      {"key B not known, MIFARE Classic Tool", key_b_unknown, Format::kMct, {}},
      {"lock states not known, Flipper",
       locks_unknown,
       Format::kFlipper,
       {"the DSFID lock: not known, written as not locked",
        "the AFI lock: not known, written as not locked"}},
      {"locks, eml",
       testing::iso15693_sample(4, 8),
       Format::kEml,
       {"the UID: not kept", "the DSFID lock: not kept",
        "the lock state of blocks 0, 7: not kept"}},
      {"locks, Proxmark3 JSON", testing::iso15693_sample(4, 8), Format::kProxmarkJson, {}},
      {"Ultralight EV1, raw",
       testing::ultralight_sample(UltralightType::kUltralightEv1_11),
       Format::kBinary,
       {}},
      {"pages not read, Proxmark3 JSON",
       partial,
       Format::kProxmarkJson,
       {"pages 100 to 134: not read, written as zeros"}},
      {"Classic Mini, Flipper", testing::classic_sample(ClassicSize::kMini), Format::kFlipper, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> lines = write_losses(c.image, c.format);
    if (c.expected.empty()) {
      // The streamed front() is evaluated only when the check fails, which is exactly when lines
      // is not empty.
      EXPECT_TRUE(lines.empty()) << lines.front();
    }
    for (const auto& line : c.expected)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

// read_image refuses what is not a regular file of at most kMaxFileSize bytes. Every message
// starts with the path and ": ", then names the problem.
TEST(Files, OnlyRegularFilesOfBoundedSize) {
  const auto dir = std::filesystem::temp_directory_path() / "vexa-card-image-files";
  std::filesystem::create_directories(dir);
  // One byte over the limit, the smallest file that must be refused.
  std::ofstream(dir / "large.bin", std::ios::binary) << std::string(kMaxFileSize + 1, '\0');
  const struct {
    std::filesystem::path path;
    const char* problem;
  } cases[] = {
      {dir / "absent.bin", "cannot open the file"},
      {dir, "a directory, not a file"},
      {dir / "large.bin", "too large to be read"},
#ifndef _WIN32
      {"/dev/zero", "not a regular file"},
#endif
  };
  for (const auto& c : cases) {
    try {
      read_image(c.path);
      ADD_FAILURE() << c.path;
    } catch (const Error& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(c.path.string() + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.problem), std::string::npos) << message;
    }
  }
  // The scratch directory under the temp path is removed so reruns start from the same state.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vexa::card_image
