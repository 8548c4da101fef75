// Cards whose memory lives in a card-image file (a MIFARE Classic,
// Ultralight/NTAG or ISO/IEC 15693 dump in any format the card-image
// library reads), and those files written back in their own formats.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cards/card_type.h"

namespace vexa::virtual_reader {

// Whether a file is a card image rather than a field file: not JSON, or
// JSON in a card-image format (a Proxmark3 dump).
bool isCardImage(std::string_view content, const std::filesystem::path& file);

// A card made from an image's content. `reference` is the file as the
// field file names it (kept for saving the field); UID, ATQA and SAK come
// from the image where it has them. `type`, when given, is the type of card
// the image must hold, and tells it where the content leaves it open (a
// raw image of a 15693 tag the size of a Classic's). Fails with
// ImageProblem.
std::unique_ptr<Card> cardFromImage(std::string_view content, const std::filesystem::path& file,
                                    const std::string& reference,
                                    const CardTypeRow* type = nullptr);
std::unique_ptr<Card> cardFromImageFile(const std::filesystem::path& file,
                                        const std::string& reference,
                                        const CardTypeRow* type = nullptr);

// For a card made from an image: the file, and its bytes as the card's
// memory now is, in the image's own format.
std::optional<std::pair<std::string, std::string>> imageFileOf(const Card& card);
// For a card made from an image: what its file's format cannot keep of the
// card as it now is (a lock in a raw image), one line each; empty when it
// keeps all, or the card is as its file was read.
std::vector<std::string> imageLossesOf(const Card& card);
// For a card made from an image: the file as the field file names it.
std::optional<std::string> imageReferenceOf(const Card& card);
// For a card made from an image: names its file relative to `directory`
// (the directory of the field file the card now belongs to), or by its
// absolute path where no relative name reaches it.
void referImageFrom(Card& card, const std::filesystem::path& directory);

}  // namespace vexa::virtual_reader
