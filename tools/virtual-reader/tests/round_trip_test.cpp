// What the reader saves, it loads again: every card type the card images
// carry x every format that holds it x generated contents (bytes a dump did
// not know among them). The field made from a dump saves that dump again
// byte for byte; after the card changes, what it saves loads again to the
// same files, with the change, and every byte the dump did not know is
// still not known unless the reader says what the format cannot keep.
// Field files of every card type round-trip too.
#include <random>
#include <vexa/card_image/formats.hpp>

#include "cards/iso15693_tag.h"
#include "cards/mifare_classic.h"
#include "cards/ultralight.h"
#include "files/card_images.h"
#include "files/field_file.h"
#include "test_support.h"

namespace vexa::virtual_reader::testing {
namespace {

namespace ci = card_image;
using Rng = std::mt19937;

constexpr unsigned kSeeds = 4;
constexpr unsigned kConditions = 8;
constexpr std::uint8_t kCascadeTag = 0x88;
const MifareClassic::Block kPattern = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                       0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};

std::uint8_t any(Rng& rng) { return static_cast<std::uint8_t>(rng()); }

ci::ClassicImage classic(ci::ClassicSize size, Rng& rng) {
  ci::ClassicImage image = ci::ClassicImage::blank(size);
  for (auto& b : image.data) b = any(rng);
  image.data[4] = image.data[0] ^ image.data[1] ^ image.data[2] ^ image.data[3];  // BCC
  for (unsigned s = 0; s < ci::sector_count(size); ++s) {
    ci::AccessConditions conditions;
    for (auto& g : conditions.groups) g = static_cast<std::uint8_t>(rng() % kConditions);
    const auto access = conditions.encode();
    std::copy(access.begin(), access.end(),
              image.block(ci::trailer_block(s)).begin() + ci::kAccessOffset);
    if (s == 0) continue;  // block 0 holds the UID
    switch (rng() % 4) {   // what the dumping tool did not find
      case 0:
        image.set_key(s, ci::KeyType::kB, std::nullopt);
        break;
      case 1:
        image.set_key(s, ci::KeyType::kA, std::nullopt);
        break;
      case 2:
        for (unsigned b = ci::first_block(s); b <= ci::trailer_block(s); ++b)
          image.forget_bytes(b, 0, ci::kClassicBlockSize);
        break;
      default:
        image.forget_bytes(ci::first_block(s), rng() % ci::kClassicBlockSize, 1);
    }
  }
  return image;
}

ci::UltralightImage ultralight(ci::UltralightType type, Rng& rng) {
  const ci::UltralightModel* model = ci::ultralight_model(type);
  ci::UltralightImage image;
  image.type = type;
  image.pages.resize(model->pages * ci::kPageSize);
  for (auto& b : image.pages) b = any(rng);
  auto& p = image.pages;
  p[3] = kCascadeTag ^ p[0] ^ p[1] ^ p[2];
  p[8] = p[4] ^ p[5] ^ p[6] ^ p[7];
  if (model->product) {
    image.version = {0x00, 0x04, model->product, 0x01, 0x01, 0x00, model->storage, 0x03};
    image.signature.emplace();
    for (auto& b : *image.signature) b = any(rng);
    for (auto& c : image.counters) c = {static_cast<std::uint32_t>(rng() & 0xFFFFFF), any(rng)};
  }
  if (rng() % 2) image.pages_read = 4 + rng() % (model->pages - 4);  // a Flipper's partial read
  return image;
}

ci::Iso15693Image tag(unsigned blockSize, Rng& rng) {
  ci::Iso15693Image image;
  image.uid = Bytes{0xE0};
  for (int i = 1; i < 8; ++i) image.uid->push_back(any(rng));
  image.block_size = blockSize;
  unsigned count = 1 + rng() % 255;
  // Not the size of a Classic's raw image, which a raw image says it is.
  while (count * blockSize % 320 == 0 || count * blockSize == 1024) --count;
  image.data.resize(count * blockSize);
  for (auto& b : image.data) b = any(rng);
  image.dsfid = any(rng), image.afi = any(rng), image.ic_reference = any(rng);
  image.dsfid_locked = rng() % 2, image.afi_locked = rng() % 2;
  image.block_locked.emplace();
  for (unsigned b = 0; b < count; ++b) image.block_locked->push_back(rng() % 2);
  return image;
}

std::vector<std::pair<std::string, ci::CardImage>> images(Rng& rng) {
  std::vector<std::pair<std::string, ci::CardImage>> out;
  for (auto size :
       {ci::ClassicSize::kMini, ci::ClassicSize::k1K, ci::ClassicSize::k2K, ci::ClassicSize::k4K})
    out.emplace_back("Classic " + std::string(ci::classic_size_name(size)), classic(size, rng));
  for (auto type : {ci::UltralightType::kUltralight, ci::UltralightType::kUltralightEv1_11,
                    ci::UltralightType::kUltralightEv1_21, ci::UltralightType::kNtag213,
                    ci::UltralightType::kNtag215, ci::UltralightType::kNtag216})
    out.emplace_back(std::string(ci::ultralight_model(type)->name), ultralight(type, rng));
  for (unsigned size : {1u, 4u, 8u, 32u}) out.emplace_back("ISO 15693", tag(size, rng));
  return out;
}

// A change the card makes itself; where it is, for the checks.
unsigned change(Card& card) {
  if (auto* c = dynamic_cast<MifareClassic*>(&card)) {
    // The last sector's first block: the one a dump is likeliest not to know.
    const int block = MifareClassic::firstBlockOf(MifareClassic::sectorOf(c->blockCount() - 1));
    c->setBlock(block, kPattern);
    return static_cast<unsigned>(block);
  }
  if (auto* u = dynamic_cast<Ultralight*>(&card)) {
    for (int page = Ultralight::kFirstDataPage; page < u->pagesKnown(); ++page)
      if (u->write(page, ByteView(kPattern).first(Ultralight::kPageSize)) == kDone)
        return static_cast<unsigned>(page);
    return 0;
  }
  auto& t = dynamic_cast<Iso15693Tag&>(card);
  std::fill(t.blocks[0].begin(), t.blocks[0].end(), kPattern[0]);
  t.afiLocked = !t.afiLocked;
  return 0;
}

std::vector<bool> knownBytes(const std::string& file, const std::string& name) {
  const ci::ReadResult read = ci::parse_image(file, name);
  const auto* classic = std::get_if<ci::ClassicImage>(&read.image);
  return classic ? classic->known : std::vector<bool>{};
}

TEST(RoundTrip, EveryCardTypeInEveryFormatWithGeneratedContents) {
  for (unsigned seed = 0; seed < kSeeds; ++seed) {
    Rng rng(seed);
    for (const auto& [kind, image] : images(rng)) {
      for (ci::Format format : ci::kAllFormats) {
        if (!ci::format_supports(format, ci::card_type_of(image))) continue;
        const auto* tagImage = std::get_if<ci::Iso15693Image>(&image);
        // A raw image says no block size: it reads as 4-byte blocks.
        if (tagImage && format == ci::Format::kBinary && tagImage->block_size != 4) continue;
        // The UID of a raw 15693 image lies in its name, as the Proxmark3 client puts it.
        const std::string name = (tagImage ? "hf-15-" + toHex(*tagImage->uid) + "-dump" : "card") +
                                 "." + std::string(ci::format_name(format));
        SCOPED_TRACE(kind + " as " + name + ", seed " + std::to_string(seed));
        std::string file;
        try {
          file = ci::write_image(image, format);
        } catch (const ci::Error&) {
          continue;  // a 2K in a Flipper file
        }
        ReaderState state;
        Field field;
        ASSERT_EQ(loadFieldFile(name, file, state, field), std::nullopt);
        const FieldFiles saved = fieldFilesOf(state, field);
        ASSERT_EQ(saved.images.size(), 1u);
        EXPECT_TRUE(saved.images[0].second == file) << "nothing lost, nothing invented";

        const unsigned at = change(*field.cards[0]);
        const FieldFiles changed = fieldFilesOf(state, field);
        const bool keptAll = imageLossesOf(*field.cards[0]).empty();
        ReaderState againState;
        Field again;
        ASSERT_EQ(loadFieldFile(name, changed.images[0].second, againState, again), std::nullopt);
        EXPECT_EQ(fieldFilesOf(againState, again), changed);
        if (auto* c = dynamic_cast<MifareClassic*>(again.cards[0].get())) {
          EXPECT_EQ(c->blocks()[at], kPattern);
          std::vector<bool> before = knownBytes(file, name);
          std::vector<bool> after = knownBytes(changed.images[0].second, name);
          std::fill_n(before.begin() + at * ci::kClassicBlockSize, ci::kClassicBlockSize, true);
          if (keptAll) {
            EXPECT_EQ(before, after) << "bytes not known stay so";
          }
        } else if (auto* t = dynamic_cast<Iso15693Tag*>(again.cards[0].get())) {
          EXPECT_EQ(t->blocks[0][0], kPattern[0]);
          if (keptAll) {
            EXPECT_EQ(t->afiLocked, !*tagImage->afi_locked);
          }
        } else if (at) {
          const auto& u = dynamic_cast<Ultralight&>(*again.cards[0]);
          EXPECT_EQ(u.memory()[at * Ultralight::kPageSize], kPattern[0]);
        }
        const bool carriesAll = format == ci::Format::kMct || format == ci::Format::kFlipper;
        if (carriesAll && !tagImage) {
          EXPECT_TRUE(keptAll);
        }
      }
    }
  }
}

TEST(RoundTrip, FieldFilesOfEveryCardType) {
  const std::string text = R"({"cards": [
    {"type": "mifare-classic-mini", "uid": "01020304", "name": "caf\u00e9 card"},
    {"type": "mifare-classic-4k", "uid": "04112233445566", "sak": 24},
    {"type": "ultralight-ev1-11", "uid": "04A60AF2DD7584"},
    {"type": "ultralight-ev1-21", "uid": "04A60AF2DD7585", "pages": {"37": "000000FF"}},
    {"type": "ntag216", "uid": "04717273747576"},
    {"type": "iso14443-4a", "uid": "08556677"},
    {"type": "iso14443-4a", "uid": "08556678", "ats": ""},
    {"type": "iso14443b", "pupi": "B1B2B3B4"},
    {"type": "iso15693", "uid": "E004010000000001", "blockSize": 8, "afiLocked": true,
     "lockedBlocks": [3]}]})";
  ReaderState state;
  Field field;
  ASSERT_EQ(fieldFromText(text, state, field), std::nullopt);
  const std::string saved = fieldToText(state, field);
  EXPECT_NE(saved.find("\"ats\": \"0578807002\""), std::string::npos) << "the default ATS";
  ReaderState againState;
  Field again;
  // A name beyond ASCII is saved as UTF-8: still a field file, not a raw image.
  ASSERT_EQ(loadFieldFile("field.json", saved, againState, again), std::nullopt) << saved;
  EXPECT_EQ(fieldToText(againState, again), saved);
}

}  // namespace
}  // namespace vexa::virtual_reader::testing
