#include "field/card_images.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vexa/card_image/formats.hpp>
#include <vexa/card_image/image.hpp>

#include "cards/iso15693_tag.h"
#include "cards/mifare_classic.h"
#include "cards/ultralight.h"

namespace vexa::virtual_reader {

// The image a card came from, as read: what the format keeps beside the
// memory (unread bytes, keys, signatures, a Flipper file's other lines)
// goes back unchanged.
struct ImageOrigin {
  std::string file;
  std::string reference;
  card_image::Format format;
  card_image::CardImage image;
};

namespace {

namespace ci = card_image;

struct SizePair {
  ci::ClassicSize image;
  ClassicSize card;
};
constexpr SizePair kSizes[] = {{ci::ClassicSize::kMini, ClassicSize::kMini},
                               {ci::ClassicSize::k1K, ClassicSize::k1K},
                               {ci::ClassicSize::k2K, ClassicSize::k2K},
                               {ci::ClassicSize::k4K, ClassicSize::k4K}};
struct ModelPair {
  ci::UltralightType image;
  UltralightModel card;
};
constexpr ModelPair kModels[] = {{ci::UltralightType::kUltralight, UltralightModel::kUltralight},
                                 {ci::UltralightType::kNtag213, UltralightModel::kNtag213},
                                 {ci::UltralightType::kNtag215, UltralightModel::kNtag215},
                                 {ci::UltralightType::kNtag216, UltralightModel::kNtag216}};
constexpr unsigned kUltralightPages = 16;

[[noreturn]] void refuse(const std::filesystem::path& file, const std::string& what) {
  throw ImageProblem(file.string() + ": " + what);
}

std::unique_ptr<Card> classicFrom(const ci::ClassicImage& image,
                                  const std::filesystem::path& file) {
  const auto uid = image.card_uid();
  if (!uid || (uid->size() != kSingleUidSize && uid->size() != kDoubleUidSize)) {
    refuse(file, "no 4- or 7-byte UID in the image");
  }
  ClassicSize size = ClassicSize::k1K;
  for (const SizePair& p : kSizes) {
    if (p.image == image.size) size = p.card;
  }
  const MifareClassic::Model& model = MifareClassic::model(size);
  auto card = std::make_unique<MifareClassic>(size, *uid, image.card_atqa().value_or(model.atqa),
                                              image.card_sak().value_or(model.sak));
  for (unsigned b = 0; b < image.blocks() && static_cast<int>(b) < card->blockCount(); ++b) {
    if (!image.block_known(b)) continue;  // never read: factory contents
    MifareClassic::Block block{};
    const auto bytes = image.block(b);
    std::copy(bytes.begin(), bytes.end(), block.begin());
    card->setBlock(static_cast<int>(b), block);
  }
  return card;
}

std::unique_ptr<Card> ultralightFrom(const ci::UltralightImage& image,
                                     const std::filesystem::path& file) {
  std::optional<UltralightModel> model;
  for (const ModelPair& p : kModels) {
    if (p.image == image.type) model = p.card;
  }
  if (image.type == ci::UltralightType::kUnknown && image.page_count() == kUltralightPages) {
    model = UltralightModel::kUltralight;
  }
  if (!model) {
    const ci::UltralightModel* m = ci::ultralight_model(image.type);
    refuse(file, "the reader emulates Ultralight and NTAG213/215/216, not " +
                     std::string(m ? m->name : "this card"));
  }
  const Bytes uid = image.card_uid();
  if (uid.size() != kDoubleUidSize) refuse(file, "no 7-byte UID in the image");
  auto card = std::make_unique<Ultralight>(*model, uid);
  card->setMemory(image.pages);
  return card;
}

std::unique_ptr<Card> iso15693From(const ci::Iso15693Image& image,
                                   const std::filesystem::path& file) {
  if (!image.uid || image.uid->size() != iso15693::kUidSize) refuse(file, "no 8-byte UID");
  const std::size_t count = image.block_count();
  if (image.block_size < 1 || image.block_size > Iso15693Tag::kMaxBlockSize || count < 1 ||
      count > Iso15693Tag::kMaxBlocks) {
    refuse(file, "blocks of 1 to 32 bytes, 1 to 256 of them");
  }
  auto tag = std::make_unique<Iso15693Tag>();
  std::reverse_copy(image.uid->begin(), image.uid->end(), tag->uid.begin());
  tag->format(image.block_size, count);
  for (std::size_t b = 0; b < count; ++b) {
    std::copy_n(image.data.begin() + static_cast<std::ptrdiff_t>(b * image.block_size),
                image.block_size, tag->blocks[b].begin());
    if (image.block_locked && b < image.block_locked->size())
      tag->locked[b] = (*image.block_locked)[b];
  }
  tag->dsfid = image.dsfid.value_or(0);
  tag->afi = image.afi.value_or(0);
  tag->dsfidLocked = image.dsfid_locked.value_or(false);
  tag->afiLocked = image.afi_locked.value_or(false);
  tag->icReference = image.ic_reference.value_or(0);
  return tag;
}

std::unique_ptr<Card> cardOf(const ci::ReadResult& read, const std::filesystem::path& file) {
  if (const auto* c = std::get_if<ci::ClassicImage>(&read.image)) return classicFrom(*c, file);
  if (const auto* u = std::get_if<ci::UltralightImage>(&read.image))
    return ultralightFrom(*u, file);
  return iso15693From(std::get<ci::Iso15693Image>(read.image), file);
}

// The image as the card's memory now is.
ci::CardImage currentImage(const Card& card, const ci::CardImage& original) {
  ci::CardImage out = original;
  if (auto* image = std::get_if<ci::ClassicImage>(&out)) {
    const auto& c = static_cast<const MifareClassic&>(card);
    for (unsigned b = 0; b < image->blocks() && static_cast<int>(b) < c.blockCount(); ++b) {
      image->set_block(b, std::span<const std::uint8_t, ci::kClassicBlockSize>(c.blocks()[b]));
    }
  } else if (auto* ul = std::get_if<ci::UltralightImage>(&out)) {
    const auto& c = static_cast<const Ultralight&>(card);
    const std::size_t n = std::min(ul->pages.size(), c.memory().size());
    std::copy_n(c.memory().begin(), n, ul->pages.begin());
  } else if (auto* tagImage = std::get_if<ci::Iso15693Image>(&out)) {
    const auto& t = static_cast<const Iso15693Tag&>(card);
    for (std::size_t b = 0; b < t.blocks.size(); ++b) {
      std::copy(t.blocks[b].begin(), t.blocks[b].end(),
                tagImage->data.begin() + static_cast<std::ptrdiff_t>(b * t.blockSize));
    }
    tagImage->dsfid = t.dsfid;
    tagImage->afi = t.afi;
    tagImage->dsfid_locked = t.dsfidLocked;
    tagImage->afi_locked = t.afiLocked;
    tagImage->block_locked = t.locked;
  }
  return out;
}

}  // namespace

bool isCardImage(std::string_view content, const std::filesystem::path& file) {
  const auto format = ci::detect_format(content, file);
  if (!format) return false;
  // A field file is JSON too: only a JSON document in a dump's own shape
  // is an image (the Proxmark3 client's dumps name their file type).
  if (*format == ci::Format::kProxmarkJson) {
    return content.find("\"FileType\"") != std::string_view::npos;
  }
  return true;
}

std::unique_ptr<Card> cardFromImage(std::string_view content, const std::filesystem::path& file,
                                    const std::string& reference) {
  ci::ReadResult read;
  try {
    read = ci::parse_image(content, file.string());
  } catch (const ci::Error& e) {
    throw ImageProblem(e.what());
  }
  std::unique_ptr<Card> card = cardOf(read, file);
  auto origin = std::make_shared<ImageOrigin>();
  origin->file = file.string();
  origin->reference = reference;
  origin->format = read.format;
  origin->image = std::move(read.image);
  card->imageOrigin = std::move(origin);
  return card;
}

std::unique_ptr<Card> cardFromImageFile(const std::filesystem::path& file,
                                        const std::string& reference) {
  std::ifstream in(file, std::ios::binary);
  if (!in) refuse(file, "cannot read the card image");
  std::ostringstream content;
  content << in.rdbuf();
  return cardFromImage(content.str(), file, reference);
}

std::optional<std::pair<std::string, std::string>> imageFileOf(const Card& card) {
  if (!card.imageOrigin) return std::nullopt;
  const ImageOrigin& origin = *card.imageOrigin;
  return std::make_pair(origin.file,
                        ci::write_image(currentImage(card, origin.image), origin.format));
}

std::optional<std::string> imageReferenceOf(const Card& card) {
  if (!card.imageOrigin) return std::nullopt;
  return card.imageOrigin->reference;
}

}  // namespace vexa::virtual_reader
