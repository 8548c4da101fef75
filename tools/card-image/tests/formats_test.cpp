// The readers and writers: round trips over formats x card types, the
// structure of what is written (field by field, as the other tools read
// it), detection, the quirks of real dumps, and the one-line errors.
#include "vexa/card_image/formats.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "samples.hpp"

namespace vexa::card_image {
namespace {

using testing::as_kept_by;
using testing::hex;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string file_name(Format format) { return "card." + std::string(format_name(format)); }

// ---- round trips ----

struct Sample {
  std::string name;
  CardImage image;
};

std::vector<Sample> samples() {
  std::vector<Sample> out;
  for (auto size : {ClassicSize::kMini, ClassicSize::k1K, ClassicSize::k2K, ClassicSize::k4K}) {
    out.push_back(
        {"Classic" + std::string(classic_size_name(size)), testing::classic_sample(size)});
    ClassicImage with_header = testing::classic_sample(size, true);
    // A 7-byte UID: in block 0 without a check byte, so only the header says it.
    with_header.uid = hex("04112233445566");
    Bytes block0 = hex("04112233445566084400626364656667");
    with_header.set_block(0, std::span<const std::uint8_t, kClassicBlockSize>(block0.data(), 16));
    with_header.atqa = Atqa{0x44, 0x00};
    with_header.sak = 0x18;
    with_header.flipper_fields = {{"# note", ""}, {"Extra field", "1"}};
    out.push_back({"Classic" + std::string(classic_size_name(size)) + "Unknown", with_header});
  }
  ClassicImage v3 = testing::classic_sample(ClassicSize::k1K);
  v3.ats = hex("0578807002");
  v3.signature = hex("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF");
  out.push_back({"ClassicAtsSignature", v3});
  for (const auto& model : ultralight_models()) {
    out.push_back({std::string(model.name), testing::ultralight_sample(model.type)});
  }
  UltralightImage partial = testing::ultralight_sample(UltralightType::kNtag215);
  partial.pages_read = 100;
  std::fill(partial.pages.begin() + 100 * kPageSize, partial.pages.end(), 0);
  partial.failed_auth_attempts = 3;
  partial.tbo = {0x01, 0x02};
  partial.tbo1 = 0x03;
  partial.atqa = Atqa{0x04, 0x00};
  out.push_back({"Ntag215Partial", partial});
  out.push_back({"Iso15693x4", testing::iso15693_sample(4, 28)});
  out.push_back({"Iso15693x8", testing::iso15693_sample(8, 255)});
  Iso15693Image slix = testing::iso15693_sample(4, 8);
  slix.flipper_device_type = "SLIX";
  slix.flipper_fields = {
      {"# SLIX specific data", ""}, {"Password Privacy", "7F FD 6E 5B"}, {"Lock EAS", "false"}};
  out.push_back({"Slix", slix});
  return out;
}

TEST(RoundTrip, EveryFormatGivesBackWhatItCarries) {
  for (const auto& sample : samples()) {
    for (Format format : kAllFormats) {
      SCOPED_TRACE(sample.name + " as " + std::string(format_name(format)));
      CardType type = card_type_of(sample.image);
      if (!format_supports(format, type)) {
        EXPECT_THROW(write_image(sample.image, format), Error);
        continue;
      }
      const auto* classic = std::get_if<ClassicImage>(&sample.image);
      bool unknown_bytes =
          classic && std::count(classic->known.begin(), classic->known.end(), false);
      bool pm3_family =
          format == Format::kBinary || format == Format::kEml || format == Format::kProxmarkJson;
      if (format == Format::kFlipper && classic && classic->size == ClassicSize::k2K) {
        EXPECT_THROW(write_image(sample.image, format), Error);
        continue;
      }
      if (unknown_bytes && pm3_family) continue;  // see UnknownBytes below
      std::string file = write_image(sample.image, format);
      // Binary files need the card type where the content leaves it open.
      ReadOptions options;
      options.card_type = type;
      if (auto* tag = std::get_if<Iso15693Image>(&sample.image))
        options.block_size = tag->block_size;
      ReadResult back = parse_image(file, file_name(format), options);
      EXPECT_EQ(back.format, format);
      EXPECT_TRUE(back.notes.empty()) << back.notes.front().message;
      EXPECT_TRUE(back.image == as_kept_by(sample.image, format));
    }
  }
}

// The Proxmark3 family has no mark for an unknown byte: unknown keys are
// written FFFFFFFFFFFF, a sector not read as zeros with access bytes
// 00000000, which reads back as a sector not read.
TEST(RoundTrip, UnknownBytesInProxmarkFormats) {
  ClassicImage image = testing::classic_sample(ClassicSize::k1K, true);
  for (Format format : {Format::kBinary, Format::kEml, Format::kProxmarkJson}) {
    SCOPED_TRACE(format_name(format));
    ReadResult back = parse_image(write_image(image, format), file_name(format));
    const auto& read = std::get<ClassicImage>(back.image);
    EXPECT_EQ(read.key_b(0), kDefaultKey);
    EXPECT_TRUE(read.block_known(first_block(15)) == false);
    EXPECT_FALSE(read.access_bytes(15));
    EXPECT_EQ(read.key_a(15), kDefaultKey);
    ASSERT_EQ(back.notes.size(), 1u);
    EXPECT_EQ(back.notes[0].kind, NoteKind::kUnreadSector);
    EXPECT_EQ(back.notes[0].sector, 15u);
  }
}

// ---- what is written, field by field ----

TEST(Written, ProxmarkJsonClassic) {
  ClassicImage image = testing::classic_sample(ClassicSize::k4K);
  std::string text = write_image(image, Format::kProxmarkJson);
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.find("\n  \"Created\": \"vexa\",\n"), std::string::npos);
  auto json = nlohmann::json::parse(text);
  EXPECT_EQ(json["FileType"], "mfc v2");
  EXPECT_EQ(json["Card"]["UID"], "2705502B");
  EXPECT_EQ(json["Card"]["ATQA"], "0400");
  EXPECT_EQ(json["Card"]["SAK"], "08");
  EXPECT_EQ(json["blocks"].size(), 256u);
  EXPECT_EQ(json["blocks"]["0"], "2705502B5908040005CD3EB252101290");
  EXPECT_EQ(json["blocks"]["4"], "840302007BFCFDFF8403020004FB04FB");
  EXPECT_EQ(json["SectorKeys"].size(), 40u);
  const auto& s1 = json["SectorKeys"]["1"];
  EXPECT_EQ(s1["KeyA"], "A0A1A2A3A401");
  EXPECT_EQ(s1["KeyB"], "B0B1B2B3B401");
  EXPECT_EQ(s1["AccessConditions"], "EE178169");
  EXPECT_EQ(s1["AccessConditionsText"]["block4"],
            "read AB; write B; increment B; decrement transfer restore AB");
  EXPECT_EQ(s1["AccessConditionsText"]["block5"],
            "read AB; write AB; increment AB; decrement transfer restore AB");
  EXPECT_EQ(s1["AccessConditionsText"]["block7"],
            "write A by A; read/write ACCESS by A; read/write B by A");
  EXPECT_EQ(s1["AccessConditionsText"]["UserData"], "69");
  // A 16-block sector: one text per group, named after its first block.
  const auto& s39 = json["SectorKeys"]["39"]["AccessConditionsText"];
  for (const char* key : {"block240", "block245", "block250", "block255", "UserData"})
    EXPECT_TRUE(s39.contains(key)) << key;
  EXPECT_EQ(s39.size(), 5u);
}

TEST(Written, ProxmarkJsonUltralightAndIso15693) {
  auto ul = nlohmann::json::parse(
      write_image(testing::ultralight_sample(UltralightType::kNtag213), Format::kProxmarkJson));
  EXPECT_EQ(ul["FileType"], "mfu");
  EXPECT_EQ(ul["Card"]["UID"], "045869D29C3980");
  EXPECT_EQ(ul["Card"]["Version"], "0004040201000F03");
  EXPECT_EQ(ul["Card"]["Counter1"], "0C0B0A");  // LSB first
  EXPECT_EQ(ul["Card"]["Tearing1"], "BD");
  EXPECT_EQ(ul["Card"]["TBO_0"], "0000");
  EXPECT_EQ(ul["Card"]["TBO_1"], "00");
  EXPECT_EQ(ul["Card"]["Signature"].get<std::string>().size(), 64u);
  EXPECT_EQ(ul["blocks"].size(), 45u);
  EXPECT_EQ(ul["blocks"]["0"], "045869BD");

  auto tag =
      nlohmann::json::parse(write_image(testing::iso15693_sample(4, 28), Format::kProxmarkJson));
  EXPECT_EQ(tag["FileType"], "15693 v4");
  const auto& card = tag["Card"];
  EXPECT_EQ(card["uid"], "5478E376500104E0");  // LSB first
  EXPECT_EQ(card["dsfid"], "01");
  EXPECT_EQ(card["dsfidlock"], "01");
  EXPECT_EQ(card["afi"], "3D");
  EXPECT_EQ(card["afilock"], "00");
  EXPECT_EQ(card["bytesperpage"], "04");
  EXPECT_EQ(card["pagescount"], "1C");
  EXPECT_EQ(card["ic"], "03");
  EXPECT_EQ(card["locks"], "01" + std::string(26 * 2, '0') + "01");
  EXPECT_EQ(card["random"], "1234");
  EXPECT_EQ(card["privacypasswd"], "7FFD6E5B");
  EXPECT_EQ(card["state"], "02");
  EXPECT_EQ(tag["blocks"].size(), 28u);
  EXPECT_EQ(tag["blocks"]["0"], "01060B10");
}

TEST(Written, FlipperLines) {
  ClassicImage classic = testing::classic_sample(ClassicSize::kMini, true);
  auto lines = lines_of(write_image(classic, Format::kFlipper));
  EXPECT_EQ(lines[0], "Filetype: Flipper NFC device");
  EXPECT_EQ(lines[1], "Version: 4");
  EXPECT_EQ(lines[3], "Device type: Mifare Classic");
  EXPECT_EQ(lines[5], "UID: 27 05 50 2B");
  EXPECT_EQ(lines[7], "ATQA: 00 04");  // MSB first from version 3 on
  EXPECT_EQ(lines[8], "SAK: 08");
  EXPECT_EQ(lines[10], "Mifare Classic type: MINI");
  EXPECT_EQ(lines[11], "Data format version: 2");
  EXPECT_EQ(lines[13], "Block 0: 27 05 50 2B 59 08 04 00 05 CD 3E B2 52 10 12 90");
  EXPECT_EQ(lines[16], "Block 3: A0 A1 A2 A3 A4 00 FF 07 80 69 ?? ?? ?? ?? ?? ??");
  EXPECT_EQ(lines[13 + 19], "Block 19: ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ??");
  EXPECT_EQ(lines.back(), "");  // final newline

  auto ul = lines_of(
      write_image(testing::ultralight_sample(UltralightType::kUltralightEv1_11), Format::kFlipper));
  std::vector<std::string> expected = {"Device type: NTAG/Ultralight",
                                       "UID: 04 58 69 D2 9C 39 80",
                                       "ATQA: 00 44",
                                       "SAK: 00",
                                       "Data format version: 2",
                                       "NTAG/Ultralight type: Mifare Ultralight 11",
                                       "Mifare version: 00 04 03 02 01 00 0B 03",
                                       "Counter 1: 658188",
                                       "Tearing 1: BD",
                                       "Pages total: 20",
                                       "Pages read: 20",
                                       "Page 0: 04 58 69 BD",
                                       "Failed authentication attempts: 0"};
  for (const auto& line : expected)
    EXPECT_NE(std::find(ul.begin(), ul.end(), line), ul.end()) << line;

  auto tag = lines_of(write_image(testing::iso15693_sample(4, 2), Format::kFlipper));
  expected = {"Device type: ISO15693-3",
              "UID: E0 04 01 50 76 E3 78 54",
              "DSFID: 01",
              "AFI: 3D",
              "IC Reference: 03",
              "Lock DSFID: true",
              "Lock AFI: false",
              "Block Count: 2",
              "Block Size: 04",
              "Data Content: 01 06 0B 10 15 1A 1F 24",
              "Security Status: 01 01"};
  for (const auto& line : expected)
    EXPECT_NE(std::find(tag.begin(), tag.end(), line), tag.end()) << line;
}

TEST(Written, TextAndBinaryLayouts) {
  ClassicImage classic = testing::classic_sample(ClassicSize::k4K, true);
  auto mct = lines_of(write_image(classic, Format::kMct));
  EXPECT_EQ(mct[0], "+Sector: 0");
  EXPECT_EQ(mct[4], "A0A1A2A3A400FF078069------------");
  EXPECT_EQ(mct[5], "+Sector: 1");
  EXPECT_EQ(mct.size(), 40u + 256u + 1u);  // headers, blocks, after the final newline
  EXPECT_EQ(mct[mct.size() - 2], std::string(32, '-'));

  auto eml = lines_of(write_image(testing::classic_sample(ClassicSize::kMini), Format::kEml));
  EXPECT_EQ(eml.size(), 20u);  // no newline after the last line
  EXPECT_EQ(eml[0], "2705502B5908040005CD3EB252101290");

  auto ul =
      lines_of(write_image(testing::ultralight_sample(UltralightType::kNtag216), Format::kEml));
  EXPECT_EQ(ul.size(), 14u + 231u);
  EXPECT_EQ(ul[0], "00040402");
  EXPECT_EQ(ul[2], "000000E6");   // TBO, TBO1, highest page index
  EXPECT_EQ(ul[12], "0C0B0ABD");  // counter 1 LSB first, tearing
  EXPECT_EQ(ul[14], "045869BD");

  EXPECT_EQ(write_image(testing::classic_sample(ClassicSize::k2K), Format::kBinary).size(), 2048u);
  EXPECT_EQ(
      write_image(testing::ultralight_sample(UltralightType::kUltralightC), Format::kBinary).size(),
      48u * 4);
}

// ---- detection ----

TEST(Detection, ContentFirstThenExtension) {
  struct Case {
    std::string content;
    std::string name;
    std::optional<Format> expected;
  };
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
    auto read = parse_image(write_image(c.image, c.format), c.name);
    EXPECT_EQ(card_type_of(read.image), card_type_of(c.image)) << c.name;
  }
  // The UID the Proxmark3 client puts in ISO 15693 file names, either order.
  for (std::string name : {"hf-15-5478E376500104E0-dump.eml", "hf-15-E004015076E37854-dump.eml"}) {
    auto read = parse_image("01020304\n05060708", name);
    EXPECT_EQ(std::get<Iso15693Image>(read.image).uid, hex("E004015076E37854")) << name;
  }
}

// ---- what real dumps do ----

TEST(Quirks, CrlfCommentsAndOlderVersions) {
  std::string json = write_image(testing::classic_sample(ClassicSize::k1K), Format::kProxmarkJson);
  std::string crlf;
  for (char c : json) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(parse_image(crlf, "x.json").image ==
              CardImage(testing::classic_sample(ClassicSize::k1K)));

  // Flipper version 2: ATQA LSB first, the Ultralight type as device type.
  std::string v2 =
      write_image(testing::ultralight_sample(UltralightType::kUltralightEv1_11), Format::kFlipper);
  v2.replace(v2.find("Version: 4"), 10, "Version: 2");
  v2.replace(v2.find("Device type: NTAG/Ultralight"), 28, "Device type: Mifare Ultralight 11");
  v2.replace(v2.find("ATQA: 00 44"), 11, "ATQA: 44 00");
  auto read = std::get<UltralightImage>(parse_image(v2, "x.nfc").image);
  EXPECT_EQ(read.type, UltralightType::kUltralightEv1_11);
  EXPECT_FALSE(read.atqa);  // 0x0044, as every Ultralight answers

  // Legacy ISO 15693: no Lock lines, the locks in a leading status byte.
  std::string legacy =
      "Filetype: Flipper NFC device\nVersion: 3\nDevice type: ISO15693\n"
      "UID: E0 04 01 50 76 E3 78 54\nDSFID: 00\nAFI: 00\nBlock Count: 2\nBlock Size: 04\n"
      "Data Content: 00 00 00 00 11 11 11 11\nSecurity Status: 02 00 01\n";
  auto tag = std::get<Iso15693Image>(parse_image(legacy, "x.nfc").image);
  EXPECT_EQ(tag.dsfid_locked, false);
  EXPECT_EQ(tag.afi_locked, true);
  EXPECT_EQ(tag.block_locked, (std::vector<bool>{false, true}));
  EXPECT_FALSE(tag.flipper_device_type);
}

TEST(Quirks, MalformedAccessAndMetadataMismatch) {
  ClassicImage image = testing::classic_sample(ClassicSize::k1K);
  Bytes bad = hex("0400468E");
  std::copy(bad.begin(), bad.end(), image.block(trailer_block(3)).begin() + kAccessOffset);
  auto json = nlohmann::ordered_json::parse(write_image(image, Format::kProxmarkJson));
  json["SectorKeys"]["0"]["AccessConditions"] = "87878769";
  json["Card"]["UID"] = "01020304";
  ReadResult read = parse_image(json.dump(2), "bad.json");
  ASSERT_EQ(read.notes.size(), 3u);
  EXPECT_EQ(read.notes[0].message,
            "bad.json: $.SectorKeys: AccessConditions of sector(s) 0 disagree with the trailer "
            "blocks; the blocks are used");
  EXPECT_EQ(read.notes[1].kind, NoteKind::kMalformedAccess);
  EXPECT_EQ(read.notes[1].sector, 3u);
  EXPECT_EQ(read.notes[1].message.rfind(
                "bad.json: $.blocks.15: sector 3 has malformed access bytes 0400468E ", 0),
            0u);
  EXPECT_EQ(std::get<ClassicImage>(read.image).uid, hex("01020304"));
  EXPECT_THROW(require_valid_access(read), Error);
  // The blocks are kept as they are: a write gives them back.
  EXPECT_EQ(std::get<ClassicImage>(read.image).block(trailer_block(3))[kAccessOffset], 0x04);
}

TEST(Quirks, MctSectorsLeftOut) {
  std::string text = "+Sector: 0\n" + std::string(32, '0') + "\n" + std::string(32, '0') + "\n" +
                     std::string(32, '-') + "\n" + "FFFFFFFFFFFFFF078069------------\n" +
                     "+Sector: 7\n" + std::string(3 * 33, '\n');
  // Sector 7 with blank lines only: refused, with its line.
  EXPECT_THROW(parse_image(text, "x.mct"), Error);
  text = text.substr(0, text.find("+Sector: 7"));
  text += "+Sector: 6\n";
  for (int i = 0; i < 4; ++i) text += "FFFFFFFFFFFFFF078069FFFFFFFFFFFF\n";
  auto image = std::get<ClassicImage>(parse_image(text, "x.mct").image);
  EXPECT_EQ(image.size, ClassicSize::k1K);
  EXPECT_FALSE(image.block_known(2));
  EXPECT_FALSE(image.key_b(0));
  EXPECT_EQ(image.key_a(0), kDefaultKey);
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
      parse_image(c.content, c.name, c.options);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      std::string message = e.what();
      EXPECT_EQ(message.substr(0, c.message.size()), c.message);
      EXPECT_EQ(message.find('\n'), std::string::npos);
    }
  }
}

// ---- what a file does not keep ----

TEST(Losses, EachFormatNamesWhatItDropsOrStatesWithoutKnowing) {
  ClassicImage key_b_unknown = testing::classic_sample(ClassicSize::k1K);
  key_b_unknown.set_key(2, KeyType::kB, std::nullopt);
  Iso15693Image locks_unknown = testing::iso15693_sample(4, 8);
  locks_unknown.dsfid_locked.reset();
  locks_unknown.afi_locked.reset();
  UltralightImage partial = testing::ultralight_sample(UltralightType::kNtag215);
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
      EXPECT_TRUE(lines.empty()) << lines.front();
    }
    for (const auto& line : c.expected)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

TEST(Files, OnlyRegularFilesOfBoundedSize) {
  const auto dir = std::filesystem::temp_directory_path() / "vexa-card-image-files";
  std::filesystem::create_directories(dir);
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
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vexa::card_image
