// Cards from card images: a dump named as the field, or named by a card of
// a field file; read back through the reader with the keys the dump holds,
// and written back in the dump's own format when the field is kept.
#include <filesystem>
#include <fstream>
#include <vexa/card_image/formats.hpp>

#include "files/field_file.h"
#include "test_support.h"
#include "transport/transport_session.h"

namespace vexa::virtual_reader::testing {
namespace {

namespace fs = std::filesystem;
namespace ci = card_image;

const Bytes kUid = {0xDE, 0xAD, 0xBE, 0xEF};
const ci::Key kSecretA = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr unsigned kSector = 2;
constexpr std::uint8_t kBlock = 9;  // in sector 2
constexpr std::uint8_t kKeyModeA = 0x00;

// A 1K dump: its own UID in block 0, a secret key A for sector 2 and a
// pattern in block 9.
ci::ClassicImage dump() {
  ci::ClassicImage image = ci::ClassicImage::blank(ci::ClassicSize::k1K);
  std::array<std::uint8_t, 16> block0{0xDE, 0xAD, 0xBE, 0xEF, 0xDE ^ 0xAD ^ 0xBE ^ 0xEF,
                                      0x08, 0x04, 0x00};
  image.set_block(0, block0);
  std::array<std::uint8_t, 16> pattern{};
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(0xC0 + i);
  image.set_block(kBlock, pattern);
  image.set_key(kSector, ci::KeyType::kA, kSecretA);
  return image;
}

class CardImages : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vr-images-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "cards");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  static ReplyParts readBlock(VirtualReader& reader, const ci::Key& key) {
    return send(reader, cmd::kMfRead,
                concat({{kKeyModeA, 1, kBlock}, Bytes(key.begin(), key.end())}));
  }

  fs::path dir_;
};

TEST_F(CardImages, ADumpInEachFormatIsTheFieldAndReadsBackWithItsKeys) {
  const struct {
    ci::Format format;
    const char* name;
  } formats[] = {{ci::Format::kProxmarkJson, "dump.json"},
                 {ci::Format::kBinary, "dump.bin"},
                 {ci::Format::kEml, "dump.eml"}};
  for (const auto& f : formats) {
    const std::string path = write(f.name, ci::write_image(dump(), f.format));
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    VirtualReader reader;
    ASSERT_EQ(loadFieldFile(path, content, reader.state, reader.field), std::nullopt) << f.name;
    ASSERT_EQ(reader.field.cards.size(), 1u);
    const ReplyParts a = readBlock(reader, kSecretA);
    ASSERT_EQ(a.status, status::kOk) << f.name;
    EXPECT_EQ(Bytes(a.data.begin(), a.data.begin() + 4), kUid) << f.name;
    const ci::ClassicImage original = dump();
    const auto expected = original.block(kBlock);
    EXPECT_EQ(Bytes(a.data.begin() + 4, a.data.end()), Bytes(expected.begin(), expected.end()))
        << f.name;
    EXPECT_EQ(readBlock(reader, ci::kDefaultKey).data, Bytes{detail::kAuthFailed}) << f.name;
  }
}

TEST_F(CardImages, AFieldCardTakesItsMemoryFromAnImageAndPersistsIntoIt) {
  write("cards/badge.eml", ci::write_image(dump(), ci::Format::kEml));
  const std::string field = write("field.json", R"({"cards": [
      {"type": "mifare-classic-1k", "name": "badge", "image": "cards/badge.eml"}]})");
  TransportSettings settings;
  settings.fieldPath = field;
  settings.persist = true;
  std::vector<std::string> lines;
  TransportSession session(settings, [&](const std::string& l) { lines.push_back(l); });
  const Bytes newData(16, 0x5A);
  const Bytes request =
      frame(cmd::kMfWrite,
            concat({{kKeyModeA, 1, kBlock}, Bytes(kSecretA.begin(), kSecretA.end()), newData}));
  session.write(request.data(), static_cast<std::int32_t>(request.size()));
  std::uint8_t reply[248] = {};
  ASSERT_GT(session.read(reply, sizeof reply), 4);
  EXPECT_EQ(reply[3], status::kOk);
  EXPECT_TRUE(lines.empty()) << lines.front();

  // The image is an .eml still, with the new block; the field file still
  // names it.
  const ci::ReadResult back = ci::read_image(dir_ / "cards/badge.eml");
  EXPECT_EQ(back.format, ci::Format::kEml);
  const auto& image = std::get<ci::ClassicImage>(back.image);
  const auto block = image.block(kBlock);
  EXPECT_EQ(Bytes(block.begin(), block.end()), newData);
  std::ifstream in(field);
  const std::string saved((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(saved.find("\"image\": \"cards/badge.eml\""), std::string::npos) << saved;
}

// Key B not found by the dumping tool ('??' in a Flipper file, '-' in
// MIFARE Classic Tool's): key A and the access bits still open the sector,
// key B opens nothing, and it goes back as not known.
TEST_F(CardImages, KeyANotKeyBKnownOpensWithKeyAAndStaysUnknown) {
  ci::ClassicImage image = dump();
  image.set_key(kSector, ci::KeyType::kB, std::nullopt);
  for (const char* name : {"dump.nfc", "dump.mct"}) {
    SCOPED_TRACE(name);
    const std::string path = write(name, ci::write_image(image, *ci::format_from_extension(name)));
    TransportSettings settings;
    settings.fieldPath = path;
    settings.persist = true;
    TransportSession session(settings, nullptr);
    const Bytes newData(16, 0x5A);
    const Bytes keyA(kSecretA.begin(), kSecretA.end());
    const Bytes write = frame(cmd::kMfWrite, concat({{kKeyModeA, 1, kBlock}, keyA, newData}));
    ASSERT_EQ(session.write(write.data(), static_cast<std::int32_t>(write.size())),
              static_cast<std::int32_t>(write.size()));
    std::uint8_t reply[248] = {};
    ASSERT_GT(session.read(reply, sizeof reply), 4);
    EXPECT_EQ(reply[3], status::kOk) << "key A opens the sector";
    EXPECT_EQ(readBlock(session.reader(), ci::kDefaultKey).data, Bytes{detail::kAuthFailed});
    const Bytes keyB = concat({{0x01, 1, kBlock}, Bytes(6, 0xFF)});
    EXPECT_EQ(send(session.reader(), cmd::kMfRead, keyB).data, Bytes{detail::kAuthFailed})
        << "key B not known opens nothing";

    const ci::ReadResult read = ci::read_image(path);
    const auto& back = std::get<ci::ClassicImage>(read.image);
    EXPECT_EQ(back.key_a(kSector), kSecretA);
    EXPECT_EQ(back.key_b(kSector), std::nullopt);
    EXPECT_EQ(back.access_bytes(kSector), image.access_bytes(kSector));
    EXPECT_TRUE(back.block_known(kBlock));
    EXPECT_EQ(back.block(kBlock)[0], 0x5A);
  }
}

// The locks of an ISO 15693 tag load and go back; a raw image, which
// cannot keep them, is saved with a word of what it leaves out.
TEST_F(CardImages, TagLocksGoBackOrAreReportedLost) {
  ci::Iso15693Image tag;
  tag.uid = Bytes{0xE0, 0x04, 0x01, 0x08, 0x49, 0xD0, 0xDC, 0x81};
  tag.data.assign(8 * 4, 0x11);
  tag.dsfid = 0x01, tag.afi = 0x3D, tag.dsfid_locked = true, tag.afi_locked = true;
  tag.block_locked = std::vector<bool>(8, false);
  const Bytes uid(tag.uid->rbegin(), tag.uid->rend());  // as sent
  for (const char* name : {"tag.nfc", "hf-15-E004010849D0DC81-dump.bin"}) {
    SCOPED_TRACE(name);
    const std::string path = write(name, ci::write_image(tag, *ci::format_from_extension(name)));
    TransportSettings settings;
    settings.fieldPath = path;
    settings.persist = true;
    std::vector<std::string> lines;
    TransportSession session(settings, [&](const std::string& l) { lines.push_back(l); });
    const bool nfc = std::string(name) == "tag.nfc";
    const std::uint8_t afiAnswer = nfc ? 0x12 : 0x00;  // locked, or (raw) not known to be
    EXPECT_EQ(send(session.reader(), cmd::kIsoWriteAfi, concat({{0x20, 0x07}, uid})).data,
              Bytes{afiAnswer});
    const Bytes lock = frame(cmd::kIsoLock, concat({{0x20, 3}, uid}));
    session.write(lock.data(), static_cast<std::int32_t>(lock.size()));
    const ci::ReadResult back = ci::read_image(path);
    if (nfc) {
      const auto& image = std::get<ci::Iso15693Image>(back.image);
      EXPECT_EQ(image.afi_locked, true);
      EXPECT_EQ(image.dsfid_locked, true);
      EXPECT_EQ(image.block_locked, (std::vector<bool>{0, 0, 0, 1, 0, 0, 0, 0}));
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      // The AFI written while it was not known to be locked is a loss too.
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_NE(lines[0].find("bin: saved without what its format cannot keep: the AFI: not kept"),
                std::string::npos)
          << lines[0];
      EXPECT_NE(lines[1].find("the lock state of blocks 3: not kept"), std::string::npos)
          << lines[1];
    }
  }
}

// An Ultralight EV1 dump is a field: its configuration pages protect as the
// card's do, and its GET_VERSION reply, counters and signature go back.
TEST_F(CardImages, UltralightEv1WithVersionCountersAndSignature) {
  ci::UltralightImage ev1;
  ev1.pages = {0x04, 0xA6, 0x0A, 0x20, 0xF2, 0xDD, 0x75, 0x84, 0xDE, 0x48, 0x00, 0x00};
  ev1.pages.resize(20 * ci::kPageSize);
  ev1.pages[16 * 4 + 3] = 0x08;  // AUTH0: pages from 8 on need the password to be written
  ev1.version = std::array<std::uint8_t, 8>{0x00, 0x04, 0x03, 0x01, 0x01, 0x00, 0x0B, 0x03};
  ev1.signature.emplace().fill(0x68);
  ev1.counters[1] = {42, 0xBD};
  ev1.type = ci::UltralightType::kUltralightEv1_11;
  const std::string path = write("ev1.nfc", ci::write_image(ev1, ci::Format::kFlipper));
  TransportSettings settings;
  settings.fieldPath = path;
  settings.persist = true;
  TransportSession session(settings, nullptr);
  auto writePage = [&](std::uint8_t page) {
    return send(session.reader(), cmd::kUlWrite, {0x00, 0x01, page, 1, 2, 3, 4});
  };
  EXPECT_EQ(writePage(7).status, status::kOk);
  EXPECT_EQ(writePage(8).data, Bytes{detail::kAccessDenied});
  EXPECT_EQ(send(session.reader(), cmd::kUlRead, {0x00, 16}).status, status::kOk);
  const Bytes again = frame(cmd::kUlWrite, {0x00, 0x01, 5, 9, 9, 9, 9});
  session.write(again.data(), static_cast<std::int32_t>(again.size()));
  const ci::ReadResult read = ci::read_image(path);
  const auto& back = std::get<ci::UltralightImage>(read.image);
  EXPECT_EQ(back.type, ci::UltralightType::kUltralightEv1_11);
  EXPECT_EQ(back.version, ev1.version);
  EXPECT_EQ(back.signature, ev1.signature);
  EXPECT_EQ(back.counters, ev1.counters);
  EXPECT_EQ(back.pages[5 * 4], 9);
  EXPECT_EQ(back.pages[7 * 4], 1);
}

TEST_F(CardImages, MistakesNameTheFileAndThePlace) {
  write("cards/mini.bin",
        ci::write_image(ci::ClassicImage::blank(ci::ClassicSize::kMini), ci::Format::kBinary));
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {R"({"cards": [{"image": "cards/missing.eml"}]})", "cards[0].image: "},
      {R"({"cards": [{"type": "mifare-classic-4k", "image": "cards/mini.bin"}]})",
       "cards[0].type: the image holds a mifare-classic-mini"},
      {R"({"cards": [{"image": "cards/mini.bin", "blocks": []}]})", "cards[0].blocks: unknown key"},
  };
  for (const auto& c : cases) {
    VirtualReader reader;
    const std::string path = write("field.json", c.text);
    const auto problem = loadFieldFile(path, c.text, reader.state, reader.field);
    ASSERT_TRUE(problem.has_value()) << c.text;
    EXPECT_NE(problem->find(c.expected), std::string::npos) << *problem;
    EXPECT_TRUE(reader.field.cards.empty());
  }
}

}  // namespace
}  // namespace vexa::virtual_reader::testing
