/*
 * Field holds the cards of every kind and drives their state changes, while the states themselves
 * live in the cards. Type A handling covers request, selection by cascade level 1 bytes or by
 * reference, halt, and the fallback of ready cards once the active one gets a command. Type B
 * handling covers request and ATTRIB. An ISO 15693 request goes to every vicinity tag, and each
 * answer is collected. The active and ready cards are found by scanning the field on each call
 * rather than being remembered.
 */
#include "field.h"

#include <algorithm>

#include "cards/vicinity_tag.h"

namespace vr {

// Each card decides for itself whether it answers. The ATQA bytes of all cards that answer are
// OR-ed together, so different answers merge as a collision would on the air. For example, 0x44
// and 0x04 give 0x44.
Field::RequestAnswer Field::requestA(bool wakeUp) {
  RequestAnswer answer;
  for (TypeACard* card : all<TypeACard>()) {
    if (!card->onRequest(wakeUp)) continue;
    ++answer.cards;
    for (std::size_t i = 0; i < answer.atqa.size(); ++i) answer.atqa[i] |= card->atqa()[i];
  }
  return answer;
}

std::vector<TypeACard*> Field::readyA() const {
  std::vector<TypeACard*> out;
  for (TypeACard* card : all<TypeACard>()) {
    if (card->state() == TypeAState::kReady) out.push_back(card);
  }
  return out;
}

TypeACard* Field::activeA() const {
  for (TypeACard* card : all<TypeACard>()) {
    if (card->state() == TypeAState::kActive) return card;
  }
  return nullptr;
}

// The first ready card whose cascade level 1 bytes match is chosen. The previously active card
// drops out even when nothing matches, and in that case no card is active afterwards.
TypeACard* Field::selectA(ByteView cascadeLevel1) {
  TypeACard* chosen = nullptr;
  for (TypeACard* card : readyA()) {
    const Bytes cl1 = card->cascadeLevel1();
    if (std::equal(cl1.begin(), cl1.end(), cascadeLevel1.begin(), cascadeLevel1.end())) {
      chosen = card;
      break;
    }
  }
  if (TypeACard* previous = activeA()) previous->dropOut();
  if (chosen) chosen->activate();
  return chosen;
}

// The card is activated whatever its state. A card that is already active stays active rather than
// dropping out first.
void Field::selectA(TypeACard& card) {
  if (TypeACard* previous = activeA(); previous && previous != &card) previous->dropOut();
  card.activate();
}

// The active card halts and any ready card falls back. Idle and halted cards are left as they are.
void Field::haltA() {
  for (TypeACard* card : all<TypeACard>()) {
    if (card->state() == TypeAState::kActive) {
      card->halt();
    } else if (card->state() == TypeAState::kReady) {
      card->dropOut();
    }
  }
}

// Once a command goes to the active card, every card still waiting in READY falls back.
void Field::commandForActiveA() {
  for (TypeACard* card : readyA()) card->dropOut();
}

// Idle and ready cards answer any request, and halted cards answer only a wake-up. The active card
// is halted first, so even a plain request leaves no card active.
std::vector<TypeBCard*> Field::requestB(bool wakeUp) {
  std::vector<TypeBCard*> answered;
  for (TypeBCard* card : all<TypeBCard>()) {
    switch (card->state) {
      case TypeBState::kIdle:
      case TypeBState::kReady:
        break;
      case TypeBState::kHalt:
        if (!wakeUp) continue;
        break;
      case TypeBState::kActive:
        // The reader deselects the card it worked with before asking again.
        card->setState(TypeBState::kHalt);
        if (!wakeUp) continue;
        break;
    }
    card->setState(TypeBState::kReady);
    answered.push_back(card);
  }
  return answered;
}

TypeBCard* Field::activeB() const {
  for (TypeBCard* card : all<TypeBCard>()) {
    if (card->state == TypeBState::kActive) return card;
  }
  return nullptr;
}

void Field::attrib(TypeBCard& card) {
  if (TypeBCard* previous = activeB(); previous && previous != &card) {
    previous->setState(TypeBState::kHalt);
  }
  card.setState(TypeBState::kActive);
}

// Every tag processes the same request. A tag that returns nothing stays silent, and the responses
// keep the field's order of tags.
std::vector<Bytes> Field::transceive15693(ByteView request) {
  std::vector<Bytes> responses;
  for (VicinityTag* tag : all<VicinityTag>()) {
    if (auto response = tag->process(request)) responses.push_back(std::move(*response));
  }
  return responses;
}

}  // namespace vr
