/*
 * Carries out, across the cards of the field, what the reader's Type A, Type B and ISO 15693
 * commands do. all<T>() keeps the cards of one protocol in field order, and each operation reads
 * or sets those cards' protocol states. The field itself keeps no state beyond its card list.
 * adoptProtocolStates carries the cards' states over when a new card list replaces an old one,
 * matching cards by kind and identity.
 */
#include "field/field.h"

#include <algorithm>

#include "cards/iso15693_tag.h"
#include "cards/typeb_card.h"

namespace vexa::virtual_reader {

std::string cardIdentity(const Card& card) {
  // Type A is tried first, then Type B, then ISO 15693; the first type the card has gives its
  // identity.
  if (const auto* a = dynamic_cast<const Iso14443aCard*>(&card)) return toHex(a->uid());
  if (const auto* b = dynamic_cast<const Iso14443bCard*>(&card)) return toHex(b->pupi);
  if (const auto* t = dynamic_cast<const Iso15693Tag*>(&card)) {
    // The tag keeps its UID least significant byte first; the identity is printed the other way
    // round, as the field file writes it.
    const Bytes printed(t->uid.rbegin(), t->uid.rend());
    return toHex(printed);
  }
  return {};
}

void Field::adoptProtocolStates(const Field& previous) {
  // By identity, not by place: a card taken out of the field moves the
  // cards after it.
  for (const auto& card : cards) {
    const std::string identity = cardIdentity(*card);
    for (const auto& before : previous.cards) {
      // Compared by address of the type object, so only a card of the very same type adopts. The
      // first old card that matches wins.
      if (&before->type() == &card->type() && cardIdentity(*before) == identity) {
        card->adoptProtocolState(*before);
        break;
      }
    }
  }
}

// Each card decides through onRequest whether it answers; wakeUp tells a wake-up from a plain
// request.
Field::RequestAnswer Field::requestA(bool wakeUp) {
  RequestAnswer answer;
  for (Iso14443aCard* card : all<Iso14443aCard>()) {
    if (!card->onRequest(wakeUp)) continue;
    // The count lets the caller tell one answering card from several, which the ORed ATQA alone
    // cannot.
    ++answer.cards;
    // E.g. cards answering 04 00 and 44 00 give 44 00.
    for (std::size_t i = 0; i < answer.atqa.size(); ++i) answer.atqa[i] |= card->atqa()[i];
  }
  return answer;
}

std::vector<Iso14443aCard*> Field::readyA() const {
  std::vector<Iso14443aCard*> out;
  for (Iso14443aCard* card : all<Iso14443aCard>()) {
    if (card->state() == Iso14443aState::kReady) out.push_back(card);
  }
  return out;
}

Iso14443aCard* Field::activeA() const {
  for (Iso14443aCard* card : all<Iso14443aCard>()) {
    if (card->state() == Iso14443aState::kActive) return card;
  }
  return nullptr;
}

Iso14443aCard* Field::selectA(ByteView cascadeLevel1) {
  Iso14443aCard* chosen = nullptr;
  for (Iso14443aCard* card : readyA()) {
    const Bytes cl1 = card->cascadeLevel1();
    // Length and bytes must both match, so a shorter prefix of a card's bytes selects nothing.
    if (std::equal(cl1.begin(), cl1.end(), cascadeLevel1.begin(), cascadeLevel1.end())) {
      chosen = card;
      break;
    }
  }
  // The ACTIVE card drops out even when no READY card matched, and the call then returns null. A
  // matched card was READY, so it is never the one dropped.
  if (Iso14443aCard* previous = activeA()) previous->dropOut();
  if (chosen) chosen->activate();
  return chosen;
}

void Field::selectA(Iso14443aCard& card) {
  // Selecting the card that is already ACTIVE does not drop it out first.
  if (Iso14443aCard* previous = activeA(); previous && previous != &card) previous->dropOut();
  card.activate();
}

// Cards in any state other than ACTIVE or READY are left as they are.
void Field::haltA() {
  for (Iso14443aCard* card : all<Iso14443aCard>()) {
    if (card->state() == Iso14443aState::kActive) {
      card->halt();
    } else if (card->state() == Iso14443aState::kReady) {
      card->dropOut();
    }
  }
}

void Field::commandForActiveA() {
  for (Iso14443aCard* card : readyA()) card->dropOut();
}

// Idle and ready cards always answer; halted cards answer only a wake-up; the active card is
// halted first and then treated as halted. Every card that answers becomes READY.
std::vector<Iso14443bCard*> Field::requestB(bool wakeUp) {
  std::vector<Iso14443bCard*> answered;
  for (Iso14443bCard* card : all<Iso14443bCard>()) {
    switch (card->state) {
      case Iso14443bState::kIdle:
      case Iso14443bState::kReady:
        break;
      case Iso14443bState::kHalt:
        if (!wakeUp) continue;
        break;
      case Iso14443bState::kActive:
        // The reader deselects the card it worked with before asking again.
        card->setState(Iso14443bState::kHalt);
        if (!wakeUp) continue;
        break;
    }
    card->setState(Iso14443bState::kReady);
    answered.push_back(card);
  }
  return answered;
}

Iso14443bCard* Field::activeB() const {
  for (Iso14443bCard* card : all<Iso14443bCard>()) {
    if (card->state == Iso14443bState::kActive) return card;
  }
  return nullptr;
}

// Any other ACTIVE Type B card is halted, so at most one stays ACTIVE after the call; the card's
// own state before is not checked.
void Field::attrib(Iso14443bCard& card) {
  if (Iso14443bCard* previous = activeB(); previous && previous != &card) {
    previous->setState(Iso14443bState::kHalt);
  }
  card.setState(Iso14443bState::kActive);
}

std::vector<Bytes> Field::transceive15693(ByteView request) {
  std::vector<Bytes> responses;
  for (Iso15693Tag* tag : all<Iso15693Tag>()) {
    // A tag that gives no response adds nothing, so the responses come in field order but need not
    // line up with the tags.
    if (auto response = tag->process(request)) responses.push_back(std::move(*response));
  }
  return responses;
}

std::optional<std::size_t> Field::iso15693BlockSize(ByteView uid) const {
  for (const Iso15693Tag* tag : all<Iso15693Tag>()) {
    // The UID must match in length and bytes, in the tag's stored byte order.
    if (std::equal(tag->uid.begin(), tag->uid.end(), uid.begin(), uid.end())) return tag->blockSize;
  }
  return std::nullopt;
}

// True when any ISO 15693 tag in the field uses blocks of this size.
bool Field::hasIso15693BlockSize(std::size_t size) const {
  const auto tags = all<Iso15693Tag>();
  return std::any_of(tags.begin(), tags.end(),
                     [&](const Iso15693Tag* t) { return t->blockSize == size; });
}

}  // namespace vexa::virtual_reader
