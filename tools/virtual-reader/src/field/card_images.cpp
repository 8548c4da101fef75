/*
 * Turns card-image files (dumps in the formats the card_image library reads) into emulated cards,
 * and turns those cards back into image text in the same format. cardFromImage parses the content
 * and builds a MIFARE Classic, Ultralight or ISO 15693 card from the parsed image. It then
 * attaches an ImageOrigin to the card holding the file, the reference, the format and the parsed
 * image. imageFileOf and imageLossesOf rebuild the image through currentImage, which lays what the
 * card can change over a copy of the image as read, so everything else the format carried is kept.
 * referImageFrom only rewrites the reference a field file uses to name the image.
 */
#include "field/card_images.h"

#include <algorithm>
#include <nlohmann/json.hpp>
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
  // The path the image was opened at; imageFileOf returns it beside the text to write there.
  std::string file;
  // How a field file names the image; cardJson writes it under "image", and referImageFrom
  // rewrites it relative to another directory.
  std::string reference;
  // The format the image was read in, and so the one it is written back in.
  card_image::Format format;
  // The parsed image, kept whole; currentImage starts from a copy of it, and imageLossesOf
  // compares against it to tell an unchanged card.
  card_image::CardImage image;
  // An Ultralight's memory as the card had it when made: bytes the card
  // has not changed since (a clone's UID bytes, pages not read) go back
  // as the image has them.
  Bytes loadedMemory;
  // The image last checked for what its format cannot keep, and that.
  mutable std::optional<card_image::CardImage> checked;
  // Both caches are mutable so imageLossesOf, which only gets a const card, can refresh them.
  mutable std::vector<std::string> checkedLosses;
};

namespace {

namespace ci = card_image;

// Pairs the library's Classic sizes with the card's own; classicFrom looks up the image's size
// here.
struct SizePair {
  ci::ClassicSize image;
  ClassicSize card;
};
constexpr SizePair kSizes[] = {{ci::ClassicSize::kMini, ClassicSize::kMini},
                               {ci::ClassicSize::k1K, ClassicSize::k1K},
                               {ci::ClassicSize::k2K, ClassicSize::k2K},
                               {ci::ClassicSize::k4K, ClassicSize::k4K}};
// Pairs the library's Ultralight types with the card models; a type not listed leaves
// ultralightFrom without a model.
struct ModelPair {
  ci::UltralightType image;
  UltralightModel card;
};
constexpr ModelPair kModels[] = {
    {ci::UltralightType::kUltralight, UltralightModel::kUltralight},
    {ci::UltralightType::kUltralightEv1_11, UltralightModel::kUltralightEv1_11},
    {ci::UltralightType::kUltralightEv1_21, UltralightModel::kUltralightEv1_21},
    {ci::UltralightType::kNtag213, UltralightModel::kNtag213},
    {ci::UltralightType::kNtag215, UltralightModel::kNtag215},
    {ci::UltralightType::kNtag216, UltralightModel::kNtag216}};
// The card kinds an image can make, each with the library type a read is told to expect;
// cardFromImage refuses any other kind, such as a Type B or ISO 14443-4 card.
struct KindPair {
  CardKind card;
  ci::CardType image;
};
constexpr KindPair kImageKinds[] = {{CardKind::kMifareClassic, ci::CardType::kClassic},
                                    {CardKind::kUltralight, ci::CardType::kUltralight},
                                    {CardKind::kIso15693, ci::CardType::kIso15693}};
// An image whose type the library cannot tell is taken for a plain Ultralight only when it has
// exactly this many pages.
constexpr unsigned kUltralightPages = 16;
// What the reader takes for a fact the image does not hold.
constexpr std::uint8_t kAssumedIdentifier = 0x00;  // DSFID, AFI, IC reference
// DSFID, AFI and block lock flags that an image leaves out are taken as unlocked; keep() compares
// against this to tell an assumption from a change.
constexpr bool kAssumedLock = false;

// Every problem this file finds leaves as an ImageProblem whose message starts with the file's
// path, e.g. "cards/tag.json: no 8-byte UID".
[[noreturn]] void refuse(const std::filesystem::path& file, const std::string& what) {
  throw ImageProblem(file.string() + ": " + what);
}

// The UID must be 4 or 7 bytes. ATQA and SAK fall back to the model's values for the size when the
// image has none. Bytes the image does not know end up marked not known on the card.
std::unique_ptr<Card> classicFrom(const ci::ClassicImage& image,
                                  const std::filesystem::path& file) {
  const auto uid = image.card_uid();
  if (!uid || (uid->size() != kSingleUidSize && uid->size() != kDoubleUidSize)) {
    refuse(file, "no 4- or 7-byte UID in the image");
  }
  // An image size with no pair in kSizes leaves the card a 1K.
  ClassicSize size = ClassicSize::k1K;
  for (const SizePair& p : kSizes) {
    if (p.image == image.size) size = p.card;
  }
  const MifareClassic::Model& model = MifareClassic::model(size);
  auto card = std::make_unique<MifareClassic>(size, *uid, image.card_atqa().value_or(model.atqa),
                                              image.card_sak().value_or(model.sak));
  // Only blocks both the image and the card have are copied: an image longer than the card is cut,
  // and a shorter one leaves the card's later blocks as constructed.
  for (unsigned b = 0; b < image.blocks() && static_cast<int>(b) < card->blockCount(); ++b) {
    // Bytes not read keep the factory contents, and stay not known.
    MifareClassic::Block block = card->blocks()[b];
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

std::unique_ptr<Card> ultralightFrom(const ci::UltralightImage& image,
                                     const std::filesystem::path& file) {
  std::optional<UltralightModel> model;
  for (const ModelPair& p : kModels) {
    if (p.image == image.type) model = p.card;
  }
  // Checked after the table loop, so it only matters when kModels has no pair for kUnknown.
  if (image.type == ci::UltralightType::kUnknown && image.page_count() == kUltralightPages) {
    model = UltralightModel::kUltralight;
  }
  if (!model) {
    const ci::UltralightModel* m = ci::ultralight_model(image.type);
    // The message names the library's model when the library has one for the type, and says "this
    // card" otherwise.
    refuse(file, "the reader emulates the Ultralight, Ultralight EV1 and NTAG213/215/216, not " +
                     std::string(m ? m->name : "this card"));
  }
  const Bytes uid = image.card_uid();
  // Every model built here takes a 7-byte UID; a 4-byte or absent UID is refused.
  if (uid.size() != kDoubleUidSize) refuse(file, "no 7-byte UID in the image");
  auto card = std::make_unique<Ultralight>(*model, uid);
  card->setMemory(image.pages);
  // Pages the dump did not read, or does not have, are not known.
  card->setPagesKnown(static_cast<int>(
      std::min(image.pages_read.value_or(image.page_count()), image.page_count())));
  return card;
}

std::unique_ptr<Card> iso15693From(const ci::Iso15693Image& image,
                                   const std::filesystem::path& file) {
  // The UID must be exactly iso15693::kUidSize bytes; an absent UID is refused the same way.
  if (!image.uid || image.uid->size() != iso15693::kUidSize) refuse(file, "no 8-byte UID");
  const std::size_t count = image.block_count();
  // The limits come from Iso15693Tag; the message spells them out as 1 to 32 bytes and 1 to 256
  // blocks.
  if (image.block_size < 1 || image.block_size > Iso15693Tag::kMaxBlockSize || count < 1 ||
      count > Iso15693Tag::kMaxBlocks) {
    refuse(file, "blocks of 1 to 32 bytes, 1 to 256 of them");
  }
  auto tag = std::make_unique<Iso15693Tag>();
  // The image holds the UID in the opposite byte order to the tag, so it is reversed while copied.
  std::reverse_copy(image.uid->begin(), image.uid->end(), tag->uid.begin());
  // format sizes the blocks and lock flags before they are filled; block b is then read from data
  // at offset b * block_size.
  tag->format(image.block_size, count);
  for (std::size_t b = 0; b < count; ++b) {
    std::copy_n(image.data.begin() + static_cast<std::ptrdiff_t>(b * image.block_size),
                image.block_size, tag->blocks[b].begin());
    // A lock list shorter than the block count leaves the later blocks' flags as format set them.
    if (image.block_locked && b < image.block_locked->size())
      tag->locked[b] = (*image.block_locked)[b];
  }
  // Facts the image lacks take the assumed values; keep() later recognises these so an unchanged
  // assumption is not written into the image.
  tag->dsfid = image.dsfid.value_or(kAssumedIdentifier);
  tag->afi = image.afi.value_or(kAssumedIdentifier);
  tag->dsfidLocked = image.dsfid_locked.value_or(kAssumedLock);
  tag->afiLocked = image.afi_locked.value_or(kAssumedLock);
  tag->icReference = image.ic_reference.value_or(kAssumedIdentifier);
  return tag;
}

// Anything not Classic or Ultralight is taken for an ISO 15693 image; std::get throws
// std::bad_variant_access if the variant holds something else.
std::unique_ptr<Card> cardOf(const ci::ReadResult& read, const std::filesystem::path& file) {
  if (const auto* c = std::get_if<ci::ClassicImage>(&read.image)) return classicFrom(*c, file);
  if (const auto* u = std::get_if<ci::UltralightImage>(&read.image))
    return ultralightFrom(*u, file);
  return iso15693From(std::get<ci::Iso15693Image>(read.image), file);
}

// A fact the image did not hold stays so while the card has what the
// reader took for it.
template <class T>
void keep(std::optional<T>& fact, const T& now, const T& assumed) {
  // E.g. an image without an AFI and a tag whose AFI is still 0x00 stays without one; once the
  // tag's AFI becomes 0x07 the image gets 0x07. A fact the image had is always updated, even back
  // to the assumed value.
  if (fact || now != assumed) fact = now;
}

// The image as the card's memory now is: what the card can change, as it
// now is; everything else as the image had it.
ci::CardImage currentImage(const Card& card, const ImageOrigin& origin) {
  // A copy: origin.image stays as read, and imageLossesOf compares the result against it.
  ci::CardImage out = origin.image;
  if (auto* image = std::get_if<ci::ClassicImage>(&out)) {
    const auto& c = static_cast<const MifareClassic&>(card);
    // Block 0 cannot change; a clone's may differ from the UID the card has.
    for (unsigned b = 1; b < image->blocks() && static_cast<int>(b) < c.blockCount(); ++b) {
      for (unsigned i = 0; i < ci::kClassicBlockSize; ++i) {
        // A byte the card does not know keeps the image's value and known flag.
        if (!c.byteKnown(static_cast<int>(b), static_cast<int>(i))) continue;
        image->data[b * ci::kClassicBlockSize + i] = c.blocks()[b][i];
        image->known[b * ci::kClassicBlockSize + i] = true;
      }
    }
  } else if (auto* ul = std::get_if<ci::UltralightImage>(&out)) {
    const Bytes& now = static_cast<const Ultralight&>(card).memory();
    for (std::size_t i = 0; i < ul->pages.size() && i < now.size(); ++i) {
      // Compared with loadedMemory rather than with the image, so only bytes the card itself
      // changed since it was made overwrite the image.
      if (now[i] != origin.loadedMemory[i]) ul->pages[i] = now[i];
    }
  } else if (auto* tagImage = std::get_if<ci::Iso15693Image>(&out)) {
    const auto& t = static_cast<const Iso15693Tag&>(card);
    // Every block of the tag goes back into the image's data, block b at b * blockSize.
    for (std::size_t b = 0; b < t.blocks.size(); ++b) {
      std::copy(t.blocks[b].begin(), t.blocks[b].end(),
                tagImage->data.begin() + static_cast<std::ptrdiff_t>(b * t.blockSize));
    }
    keep(tagImage->dsfid, t.dsfid, kAssumedIdentifier);
    keep(tagImage->afi, t.afi, kAssumedIdentifier);
    keep(tagImage->dsfid_locked, t.dsfidLocked, kAssumedLock);
    keep(tagImage->afi_locked, t.afiLocked, kAssumedLock);
    // Block locks are written only when the image had a lock list or some block is locked now; the
    // assumed value is a list of all unlocked.
    keep(tagImage->block_locked, t.locked, std::vector<bool>(t.locked.size(), kAssumedLock));
  }
  return out;
}

}  // namespace

// Tells a card image from a field file by the library's format detection; content the library
// cannot place is not an image.
bool isCardImage(std::string_view content, const std::filesystem::path& file) {
  const auto format = ci::detect_format(content, file);
  if (!format) return false;
  // A field file is JSON too: only a JSON document in a dump's own shape
  // is an image (the Proxmark3 client's dumps name their file type).
  if (*format == ci::Format::kProxmarkJson) {
    // Parsed without exceptions, so malformed JSON gives a discarded value that is not an object;
    // such content counts as a field file, and the field-file parser reports its error.
    const auto document = nlohmann::json::parse(content, nullptr, false);
    return document.is_object() && document.contains("FileType");
  }
  return true;
}

std::unique_ptr<Card> cardFromImage(std::string_view content, const std::filesystem::path& file,
                                    const std::string& reference, std::optional<CardKind> kind) {
  ci::ReadOptions options;
  if (kind) {
    const auto type = std::find_if(std::begin(kImageKinds), std::end(kImageKinds),
                                   [&](const KindPair& k) { return k.card == *kind; });
    // A kind with no entry in kImageKinds cannot be read from an image at all.
    if (type == std::end(kImageKinds)) refuse(file, "no card of this type comes from an image");
    options.card_type = type->image;
  }
  ci::ReadResult read;
  try {
    // Library errors become ImageProblem with the library's message as it is, without the file
    // prefix refuse adds.
    read = ci::parse_image(content, file.string(), options);
  } catch (const ci::Error& e) {
    throw ImageProblem(e.what());
  }
  std::unique_ptr<Card> card = cardOf(read, file);
  // Held through a shared pointer; referImageFrom replaces it with a changed copy instead of
  // editing it in place, so anything else holding the old origin keeps its reference.
  auto origin = std::make_shared<ImageOrigin>();
  origin->file = file.string();
  origin->reference = reference;
  origin->format = read.format;
  origin->image = std::move(read.image);
  // Taken right after the card is made, so it is the memory the image gave; currentImage later
  // compares the card's memory against it.
  if (const auto* ul = dynamic_cast<const Ultralight*>(card.get())) {
    origin->loadedMemory = ul->memory();
  }
  card->imageOrigin = std::move(origin);
  return card;
}

// Reading errors become ImageProblem like parse errors, so callers handle one exception type.
std::unique_ptr<Card> cardFromImageFile(const std::filesystem::path& file,
                                        const std::string& reference,
                                        std::optional<CardKind> kind) {
  std::string content;
  try {
    content = ci::read_file(file);
  } catch (const ci::Error& e) {
    throw ImageProblem(e.what());
  }
  return cardFromImage(content, file, reference, kind);
}

// For a card not from an image the result is empty. Otherwise it is the image's path and the image
// text rebuilt from the card's memory now, in its original format. loadFieldFile catches
// card_image::Error raised here through fieldFilesOf.
std::optional<std::pair<std::string, std::string>> imageFileOf(const Card& card) {
  if (!card.imageOrigin) return std::nullopt;
  const ImageOrigin& origin = *card.imageOrigin;
  return std::make_pair(origin.file, ci::write_image(currentImage(card, origin), origin.format));
}

// The library's list of what the image's format cannot keep of the card as it is now. It is cached
// in the origin together with the image it was worked out for, so repeated calls on an unchanged
// card ask write_losses once.
std::vector<std::string> imageLossesOf(const Card& card) {
  if (!card.imageOrigin) return {};
  const ImageOrigin& origin = *card.imageOrigin;
  ci::CardImage now = currentImage(card, origin);
  // A card unchanged since it was read has nothing to lose, and the library is not asked.
  if (now == origin.image) return {};  // as read from its file, which keeps it
  if (origin.checked != now) {
    origin.checkedLosses = ci::write_losses(now, origin.format, origin.file);
    origin.checked = std::move(now);
  }
  return origin.checkedLosses;
}

std::optional<std::string> imageReferenceOf(const Card& card) {
  if (!card.imageOrigin) return std::nullopt;
  return card.imageOrigin->reference;
}

void referImageFrom(Card& card, const std::filesystem::path& directory) {
  if (!card.imageOrigin) return;
  // A copy of the origin is changed, so cards sharing the old origin keep their reference.
  auto origin = std::make_shared<ImageOrigin>(*card.imageOrigin);
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(origin->file, ec);
  const std::filesystem::path base = std::filesystem::absolute(directory, ec);
  std::filesystem::path relative = file.lexically_relative(base);
  // E.g. file /data/cards/a.mfd and directory /data give "cards/a.mfd". When making a path
  // absolute fails, or no relative path exists between them, the reference is the file's
  // normalised absolute path with forward slashes.
  origin->reference = (ec || relative.empty()) ? file.lexically_normal().generic_string()
                                               : relative.generic_string();
  card.imageOrigin = std::move(origin);
}

}  // namespace vexa::virtual_reader
