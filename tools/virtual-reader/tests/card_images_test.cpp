// Cards from card images: a dump named as the field, or named by a card of
// a field file; read back through the reader with the keys the dump holds,
// and written back in the dump's own format when the field is kept.
#include <filesystem>
#include <fstream>
#include <vexa/card_image/formats.hpp>

#include "field/field_file.h"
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
