// The cards in the reader's field, and what happens on the air when the
// reader talks to them: Type A requests, anticollision, selection and halt;
// Type B wake-up, ATTRIB and halt; ISO/IEC 15693 requests heard by every tag.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cards/card.h"
#include "cards/typeb_card.h"

namespace vexa::virtual_reader {

// What tells a card from the others in the field: its UID (for a Type B
// card its PUPI) in hex, as the field file writes it.
std::string cardIdentity(const Card& card);

class Field {
 public:
  std::vector<std::unique_ptr<Card>> cards;
  // The field is one card image, saved as that image alone.
  bool isCardImage = false;

  // Each card takes over the protocol state of the card of `previous` with
  // the same identity, when it is of the same kind.
  void adoptProtocolStates(const Field& previous);

  template <class T>
  std::vector<T*> all() const {
    std::vector<T*> out;
    for (const auto& card : cards) {
      if (auto* t = dynamic_cast<T*>(card.get())) out.push_back(t);
    }
    return out;
  }

  // ---- Type A ----
  struct RequestAnswer {
    int cards = 0;
    std::array<std::uint8_t, 2> atqa{};  // the answers of all cards ORed together
  };
  RequestAnswer requestA(bool wakeUp);
  std::vector<Iso14443aCard*> readyA() const;
  Iso14443aCard* activeA() const;
  // SELECT of cascade level 1 (and, for a 7-byte UID, the reader's second
  // cascade level): the READY card with these bytes becomes ACTIVE. A card
  // that was ACTIVE before drops out.
  Iso14443aCard* selectA(ByteView cascadeLevel1);
  // Selects a given READY card, whatever its UID.
  void selectA(Iso14443aCard& card);
  void haltA();
  // A command meant for the ACTIVE card: the READY cards do not expect it
  // and drop out.
  void commandForActiveA();

  // ---- Type B ----
  // REQB (wakeUp false) or WUPB: the cards that answer, in field order.
  std::vector<Iso14443bCard*> requestB(bool wakeUp);
  Iso14443bCard* activeB() const;
  void attrib(Iso14443bCard& card);

  // ---- ISO/IEC 15693 ----
  // Every tag hears the request; the responses of those that answered.
  std::vector<Bytes> transceive15693(ByteView request);
  // The block size of the tag with this UID (as sent, least significant
  // byte first); empty when no such tag is here.
  std::optional<std::size_t> iso15693BlockSize(ByteView uid) const;
  bool hasIso15693BlockSize(std::size_t size) const;
};

}  // namespace vexa::virtual_reader
