// The card types the reader emulates, one row each: the names the field
// file gives the type (one per model), its codec for the field file, and
// its conversion from and to a card-image image. A row is defined beside
// its card's own code (cards/<card>_entry.cpp); card_type.cpp lists them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vexa/card_image/image.hpp>

#include "cards/card.h"

namespace vexa::virtual_reader {

class EntryReader;   // json_entry.h
struct EntryWriter;  // json_entry.h

// An image that cannot become a card; what() is one line naming the file.
struct ImageProblem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct CardTypeRow {
  // The field file's "type" of each model of the card (one for most).
  std::span<const std::string_view> names;
  // The card an entry of the field file describes (its "type" already
  // chosen `model`); fails with EntryProblem naming the place. The entry's
  // "type" and "name" are the field file's.
  std::unique_ptr<Card> (*fromEntry)(const EntryReader& entry, std::size_t model);
  // Writes every key of the card's entry but "type" and "name".
  void (*toEntry)(const Card& card, EntryWriter& out);
  // The model (an index into `names`) of a card of this type; null for a
  // type of one model.
  std::size_t (*modelOf)(const Card& card) = nullptr;

  // The card-image type its dumps have; empty for a card no dump holds
  // (and then the two below are null).
  std::optional<card_image::CardType> imageType = std::nullopt;
  // The card an image holds; fails with ImageProblem naming `file`.
  std::unique_ptr<Card> (*fromImage)(const card_image::CardImage& image,
                                     const std::string& file) = nullptr;
  // Puts into `image` what the card can change, as it now is; the rest
  // stays as the image has it. An image of another type, or one with no
  // memory (a default CardImage), becomes a whole image of the card.
  void (*toImage)(const Card& card, card_image::CardImage& image) = nullptr;
};

// Every row, in no particular order.
std::span<const CardTypeRow* const> cardTypes();
// The row with this name, and the name's model.
const CardTypeRow* cardTypeNamed(std::string_view name, std::size_t& model);
// The row whose cards a dump of this card-image type holds.
const CardTypeRow* cardTypeOfImage(card_image::CardType type);
// The card's type as the field file names it ("mifare-classic-1k").
std::string typeNameOf(const Card& card);

}  // namespace vexa::virtual_reader
