#include "files/card_images.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vexa/card_image/formats.hpp>
#include <vexa/card_image/image.hpp>

namespace vexa::virtual_reader {

// The image a card came from, as read: what the format keeps beside the
// memory (unread bytes, keys, signatures, a Flipper file's other lines)
// goes back unchanged.
struct ImageOrigin {
  std::string file;
  std::string reference;
  card_image::Format format;
  card_image::CardImage image;
  // The image last checked for what its format cannot keep, and that.
  mutable std::optional<card_image::CardImage> checked;
  mutable std::vector<std::string> checkedLosses;
};

namespace {

namespace ci = card_image;

// The image as the card's memory now is: what the card can change, as it
// now is; everything else as the image had it.
ci::CardImage currentImage(const Card& card, const ImageOrigin& origin) {
  ci::CardImage out = origin.image;
  card.type().toImage(card, out);
  return out;
}

}  // namespace

bool isCardImage(std::string_view content, const std::filesystem::path& file) {
  const auto format = ci::detect_format(content, file);
  if (!format) return false;
  // A field file is JSON too: only a JSON document in a dump's own shape
  // is an image (the Proxmark3 client's dumps name their file type).
  if (*format == ci::Format::kProxmarkJson) {
    const auto document = nlohmann::json::parse(content, nullptr, false);
    return document.is_object() && document.contains("FileType");
  }
  return true;
}

std::unique_ptr<Card> cardFromImage(std::string_view content, const std::filesystem::path& file,
                                    const std::string& reference, const CardTypeRow* type) {
  ci::ReadOptions options;
  if (type) {
    if (!type->imageType) {
      throw ImageProblem(file.string() + ": no card of this type comes from an image");
    }
    options.card_type = *type->imageType;
  }
  ci::ReadResult read;
  try {
    read = ci::parse_image(content, file.string(), options);
  } catch (const ci::Error& e) {
    throw ImageProblem(e.what());
  }
  const CardTypeRow* row = cardTypeOfImage(ci::card_type_of(read.image));
  if (!row) throw ImageProblem(file.string() + ": the reader emulates no card of this kind");
  std::unique_ptr<Card> card = row->fromImage(read.image, file.string());
  auto origin = std::make_shared<ImageOrigin>();
  origin->file = file.string();
  origin->reference = reference;
  origin->format = read.format;
  origin->image = std::move(read.image);
  card->imageOrigin = std::move(origin);
  return card;
}

std::unique_ptr<Card> cardFromImageFile(const std::filesystem::path& file,
                                        const std::string& reference, const CardTypeRow* type) {
  std::string content;
  try {
    content = ci::read_file(file);
  } catch (const ci::Error& e) {
    throw ImageProblem(e.what());
  }
  return cardFromImage(content, file, reference, type);
}

std::optional<std::pair<std::string, std::string>> imageFileOf(const Card& card) {
  if (!card.imageOrigin) return std::nullopt;
  const ImageOrigin& origin = *card.imageOrigin;
  return std::make_pair(origin.file, ci::write_image(currentImage(card, origin), origin.format));
}

std::vector<std::string> imageLossesOf(const Card& card) {
  if (!card.imageOrigin) return {};
  const ImageOrigin& origin = *card.imageOrigin;
  ci::CardImage now = currentImage(card, origin);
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
  auto origin = std::make_shared<ImageOrigin>(*card.imageOrigin);
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::absolute(origin->file, ec);
  const std::filesystem::path base = std::filesystem::absolute(directory, ec);
  std::filesystem::path relative = file.lexically_relative(base);
  origin->reference = (ec || relative.empty()) ? file.lexically_normal().generic_string()
                                               : relative.generic_string();
  card.imageOrigin = std::move(origin);
}

}  // namespace vexa::virtual_reader
