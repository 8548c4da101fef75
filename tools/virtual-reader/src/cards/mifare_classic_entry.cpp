// The MIFARE Classic's row of the card types: its field-file entry and its
// card images.
#include <algorithm>
#include <array>

#include "cards/card_type.h"
#include "cards/mifare_classic.h"
#include "json_entry.h"

namespace vexa::virtual_reader {
namespace {

namespace ci = card_image;

// The sizes in the order of their names.
constexpr ClassicSize kSizes[] = {ClassicSize::kMini, ClassicSize::k1K, ClassicSize::k2K,
                                  ClassicSize::k4K};
// Parallel to kSizes: the name at index i stands for kSizes[i], and fromEntry and modelOf pass
// that index between them, so "mifare-classic-1k" is index 1, ClassicSize::k1K.
constexpr std::string_view kNames[] = {"mifare-classic-mini", "mifare-classic-1k",
                                       "mifare-classic-2k", "mifare-classic-4k"};
// Keeps the two arrays the same length, so an index into one is valid in the other.
static_assert(std::size(kSizes) == std::size(kNames));

// Returns the position of the card's size in kSizes, which is also the position of its name in
// kNames. The card must be a MifareClassic.
std::size_t modelOf(const Card& card) {
  const ClassicSize size = static_cast<const MifareClassic&>(card).size();
  return static_cast<std::size_t>(std::find(std::begin(kSizes), std::end(kSizes), size) -
                                  std::begin(kSizes));
}

// model indexes kSizes. Keys outside the listed six are refused. The uid key is required, while
// atqa, sak and blocks are optional.
std::unique_ptr<Card> fromEntry(const EntryReader& node, std::size_t model) {
  node.onlyKeys({"type", "name", "uid", "atqa", "sak", "blocks"});
  const EntryReader uidNode = node.at("uid");
  Bytes uid = uidNode.bytes(kSingleUidSize, kDoubleUidSize);
  // Only 4 or 7 bytes pass, so a 5- or 6-byte UID fails here.
  if (uid.size() != kSingleUidSize && uid.size() != kDoubleUidSize) {
    uidNode.fail("expected 4 or 7 bytes");
  }
  const ClassicSize size = kSizes[model];
  const MifareClassic::Model& factory = MifareClassic::model(size);
  // When the entry does not give them, ATQA and SAK default to those of the model as it leaves the
  // factory.
  const auto atqa = node.has("atqa") ? node.at("atqa").array<2>() : factory.atqa;
  const std::uint8_t sak = node.has("sak") ? node.at("sak").byte() : factory.sak;
  auto card = std::make_unique<MifareClassic>(size, std::move(uid), atqa, sak);
  if (node.has("blocks")) {
    // Each block that readBlocks passes is copied into a zeroed Block and stored at index i.
    readBlocks(node.at("blocks"), static_cast<std::size_t>(card->blockCount()),
               MifareClassic::kBlockSize, [&](std::size_t i, const Bytes& b) {
                 MifareClassic::Block block{};
                 std::copy(b.begin(), b.end(), block.begin());
                 card->setBlock(static_cast<int>(i), block);
               });
  }
  return card;
}

// ATQA and SAK are always written, even when they equal the factory values.
void toEntry(const Card& card, EntryWriter& out) {
  const auto& c = static_cast<const MifareClassic&>(card);
  out.entry["uid"] = toHex(c.uid());
  out.entry["atqa"] = toHex(c.atqa());
  out.entry["sak"] = c.sak();
  nlohmann::json blocks = nlohmann::json::array();
  for (const auto& b : c.blocks()) blocks.push_back(toHex(b));
  out.entry["blocks"] = std::move(blocks);
}

// std::get throws unless the image holds a ClassicImage.
std::unique_ptr<Card> fromImage(const ci::CardImage& any, const std::string& file) {
  const auto& image = std::get<ci::ClassicImage>(any);
  const auto uid = image.card_uid();
  if (!uid || (uid->size() != kSingleUidSize && uid->size() != kDoubleUidSize)) {
    throw ImageProblem(file + ": no 4- or 7-byte UID in the image");
  }
  const MifareClassic::Model& factory = MifareClassic::model(image.size);
  auto card =
      std::make_unique<MifareClassic>(image.size, *uid, image.card_atqa().value_or(factory.atqa),
                                      image.card_sak().value_or(factory.sak));
  // The loop stops at whichever has fewer blocks, the image or the card.
  for (unsigned b = 0; b < image.blocks() && static_cast<int>(b) < card->blockCount(); ++b) {
    // Bytes not read keep the factory contents, and stay not known.
    MifareClassic::Block block = card->blocks()[b];
    // Marks each byte the image did not read; those bytes keep the card's earlier contents and are
    // forgotten after setBlock.
    MifareClassic::Mask unknown{};
    for (unsigned i = 0; i < ci::kClassicBlockSize; ++i) {
      if (image.byte_known(b, i)) {
        block[i] = image.block(b)[i];
      } else {
        unknown[i] = true;
      }
    }
    card->setBlock(static_cast<int>(b), block);
    card->forget(static_cast<int>(b), unknown);
  }
  return card;
}

// If the target is not a Classic image or is empty, a blank image is made with the card's UID,
// ATQA and SAK, and every block from 0 is written with its known flag. Otherwise the existing
// image is updated from block 1 on.
void toImage(const Card& card, ci::CardImage& any) {
  const auto& c = static_cast<const MifareClassic&>(card);
  // Block 0 cannot change; a clone's may differ from the UID the card has.
  unsigned first = 1;
  if (!std::holds_alternative<ci::ClassicImage>(any) ||
      std::get<ci::ClassicImage>(any).data.empty()) {
    ci::ClassicImage made = ci::ClassicImage::blank(c.size());
    made.uid = c.uid();
    made.atqa = c.atqa();
    made.sak = c.sak();
    any = std::move(made);
    first = 0;
  }
  auto& image = std::get<ci::ClassicImage>(any);
  for (unsigned b = first; b < image.blocks() && static_cast<int>(b) < c.blockCount(); ++b) {
    for (unsigned i = 0; i < ci::kClassicBlockSize; ++i) {
      const bool known = c.byteKnown(static_cast<int>(b), static_cast<int>(i));
      // When updating an existing image, a byte the card does not know leaves the image's byte and
      // known flag as they are.
      if (!known && first != 0) continue;
      // With 16-byte blocks, block 2 byte 5 is index 37.
      image.data[b * ci::kClassicBlockSize + i] = c.blocks()[b][i];
      image.known[b * ci::kClassicBlockSize + i] = known;
    }
  }
}

// imageType kClassic links Classic card images to this row's fromImage and toImage.
constexpr CardTypeRow kRow = {
    .names = kNames,
    .fromEntry = fromEntry,
    .toEntry = toEntry,
    .modelOf = modelOf,
    .imageType = ci::CardType::kClassic,
    .fromImage = fromImage,
    .toImage = toImage,
};

}  // namespace

const CardTypeRow& MifareClassic::cardType() { return kRow; }

}  // namespace vexa::virtual_reader
