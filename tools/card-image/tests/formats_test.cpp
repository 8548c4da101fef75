// Each format as written: round trips over formats x card types (and what
// each format keeps of an image, as_kept_by), and the structure of what is
// written, field by field, as the other tools read it.
#include "vexa/card_image/formats.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "samples.hpp"

namespace vexa::card_image {
namespace {

using testing::hex;

// The text is split at each '\n'; a trailing newline gives a final empty string. For example
// "a\nb\n" gives {"a", "b", ""}, and "" gives {""}. The tests below rely on that to see the final
// newline.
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

// Built from format_name, so the read below has a name tied to the format being tested.
std::string file_name(Format format) { return "card." + std::string(format_name(format)); }

// ---- round trips ----

// The image as a read of a file in `format` gives it back: what each format
// keeps beyond the memory.
CardImage as_kept_by(const CardImage& image, Format format) {
  // Only Proxmark3 JSON and Flipper carry a header; raw, eml and MCT keep block memory only. For
  // Classic, ATS and signature survive only in JSON and flipper_fields only in Flipper. For
  // Ultralight, Flipper drops TBO, and every other format drops ATQA, SAK, pages_read and the
  // failed-attempt count.
  bool header = format == Format::kProxmarkJson || format == Format::kFlipper;
  if (auto classic = std::get_if<ClassicImage>(&image)) {
    ClassicImage kept = *classic;
    // The commas chain three resets into one statement under the if.
    if (!header) kept.uid.reset(), kept.atqa.reset(), kept.sak.reset();
    if (format != Format::kProxmarkJson) kept.ats.reset(), kept.signature.reset();
    if (format != Format::kFlipper) kept.flipper_fields.clear();
    return kept;
  }
  if (auto ul = std::get_if<UltralightImage>(&image)) {
    UltralightImage kept = *ul;
    if (format == Format::kFlipper) kept.tbo = {}, kept.tbo1 = 0;
    if (format != Format::kFlipper) {
      kept.atqa.reset(), kept.sak.reset(), kept.pages_read.reset();
      kept.failed_auth_attempts = 0;
      kept.flipper_fields.clear();
    }
    if (!header) kept.uid.reset();
    return kept;
  }
  Iso15693Image kept = std::get<Iso15693Image>(image);
  if (!header) {
    // A fresh image, so every field but block size and data is at its default, as a headerless
    // read produces it.
    Iso15693Image bare;
    bare.block_size = kept.block_size;
    bare.data = kept.data;
    return bare;
  }
  if (format == Format::kProxmarkJson) {
    kept.flipper_device_type.reset();
    kept.flipper_fields.clear();
  } else {
    kept.random.reset(), kept.privacy_password.reset(), kept.state.reset();
  }
  return kept;
}

struct Sample {
  std::string name;
  CardImage image;
};

// For each Classic size, a plain sample and one with header fields, unknown parts and a 7-byte
// UID. Then a 1K with ATS and signature, every Ultralight model, and a partly read NTAG215
// carrying Flipper-only fields. ISO 15693 comes in 4 bytes x 28 blocks and 8 bytes x 255, plus a
// SLIX with Flipper fields.
std::vector<Sample> samples() {
  std::vector<Sample> out;
  for (auto size : {ClassicSize::kMini, ClassicSize::k1K, ClassicSize::k2K, ClassicSize::k4K}) {
    out.push_back(
        {"Classic" + std::string(classic_size_name(size)), testing::classic_sample(size)});
    ClassicImage with_header = testing::classic_sample(size, true);
    // A 7-byte UID: in block 0 without a check byte, so only the header says it.
    with_header.uid = hex("04112233445566");
    // Block 0 begins with the seven UID bytes directly. A 4-byte UID is followed by its check
    // byte, as 59 = 27^05^50^2B in the plain sample's block 0.
    Bytes block0 = hex("04112233445566084400626364656667");
    with_header.set_block(0, std::span<const std::uint8_t, kClassicBlockSize>(block0.data(), 16));
    with_header.atqa = Atqa{0x44, 0x00};
    with_header.sak = 0x18;
    // A comment line with an empty value and an extra field; only Flipper must give them back.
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

// For every sample and format: pairs the format cannot hold must throw, and Flipper refuses a 2K
// Classic. Classic images with unknown bytes are skipped for the Proxmark3 family, which cannot
// mark them. Every other pair is written, read back with no notes, and compared with as_kept_by.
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
      // Nonzero when any block of the image is marked unknown.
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
      // front() is streamed only on failure, when notes is not empty.
      EXPECT_TRUE(back.notes.empty()) << back.notes.front().message;
      EXPECT_TRUE(back.image == as_kept_by(sample.image, format));
    }
  }
}

// The Proxmark3 family has no mark for an unknown byte: unknown keys are
// written FFFFFFFFFFFF, a sector not read as zeros with access bytes
// 00000000, which reads back as a sector not read.
TEST(RoundTrip, UnknownBytesInProxmarkFormats) {
  // The true variant has key B of sector 0 unknown and sector 15 unread; each Proxmark3 format
  // must turn these into default keys and one unread-sector note.
  ClassicImage image = testing::classic_sample(ClassicSize::k1K, true);
  for (Format format : {Format::kBinary, Format::kEml, Format::kProxmarkJson}) {
    SCOPED_TRACE(format_name(format));
    ReadResult back = parse_image(write_image(image, format), file_name(format));
    const auto& read = std::get<ClassicImage>(back.image);
    EXPECT_EQ(read.key_b(0), kDefaultKey);
    EXPECT_TRUE(read.block_known(first_block(15)) == false);
    // The unread sector gets no access bytes at all, not the written 00000000.
    EXPECT_FALSE(read.access_bytes(15));
    EXPECT_EQ(read.key_a(15), kDefaultKey);
    ASSERT_EQ(back.notes.size(), 1u);
    EXPECT_EQ(back.notes[0].kind, NoteKind::kUnreadSector);
    EXPECT_EQ(back.notes[0].sector, 15u);
  }
}

// ---- what is written, field by field ----

TEST(Written, ProxmarkJsonClassic) {
  // A 4K card has 256 blocks in 40 sectors: 32 of 4 blocks and 8 of 16. Sector 1's trailer is
  // block 7, so its texts are keyed block4, block5 and block7.
  ClassicImage image = testing::classic_sample(ClassicSize::k4K);
  std::string text = write_image(image, Format::kProxmarkJson);
  // The JSON ends without a newline, and fields are indented two spaces, which the exact "Created"
  // line checks.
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
  // Sector 39 is blocks 240 to 255: groups 240 to 244, 245 to 249 and 250 to 254, then trailer
  // 255, plus UserData, five keys in all.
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
  // An NTAG213 has 45 pages.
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
  // 1C is 28, the block count of iso15693_sample(4, 28).
  EXPECT_EQ(card["pagescount"], "1C");
  EXPECT_EQ(card["ic"], "03");
  // One lock byte a block: 28 bytes, with blocks 0 and 27 locked and the 26 between not.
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
  // Fixed line positions: 2, 4, 6, 9 and 12 hold lines not checked here, and the blocks start at
  // 13.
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
  // Flipper writes counter 1 in decimal: 658188 is 0x0A0B0C, the value JSON stores LSB first as
  // "0C0B0A". Lines are looked up anywhere in the file, not at positions.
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
  // 4K has 40 sector headers and 256 block lines, plus the empty string after the final newline.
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
  // Ultralight C: 48 pages of 4 bytes, with no header in the raw form.
  EXPECT_EQ(
      write_image(testing::ultralight_sample(UltralightType::kUltralightC), Format::kBinary).size(),
      48u * 4);
}

}  // namespace
}  // namespace vexa::card_image
