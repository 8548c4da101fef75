// How the reader's one-step Type A commands (MIFARE Classic, Ultralight)
// find their card: the request mode byte, and an activation of their own.
#pragma once

#include <optional>

#include "field/field.h"

namespace vexa::virtual_reader {

// True for WUPA (mode 00 or the code 52), false for REQA (01 or 26); empty
// for a mode the reader does not know.
std::optional<bool> wakeUpMode(std::uint8_t mode);

template <class T>
T* firstReady(const Field& field) {
  for (Iso14443aCard* card : field.readyA()) {
    if (auto* t = dynamic_cast<T*>(card)) return t;
  }
  return nullptr;
}

// The one-step commands run an activation of their own. The card selected
// before is released first (back to IDLE, or HALT if woken from it). A card
// left READY by an earlier command ignores a request and falls back in the
// same way, so the reader sends the request a second time when the first
// brings no card of the kind it wants.
inline constexpr int kRequestAttempts = 2;

template <class T>
T* wakeFirst(Field& field, bool wakeUp, int* answered = nullptr) {
  if (Iso14443aCard* active = field.activeA()) active->dropOut();
  for (int attempt = 0; attempt < kRequestAttempts; ++attempt) {
    const Field::RequestAnswer answer = field.requestA(wakeUp);
    if (answered) *answered = answer.cards;
    if (T* card = firstReady<T>(field)) return card;
  }
  return nullptr;
}

// The card of kind T that a one-step command works on: the selected card
// if it is one; otherwise the reader wakes the field and selects the first
// card of that kind. A selected card of another kind does not understand
// the command and drops out.
template <class T>
T* oneStepTarget(Field& field, bool wakeUp) {
  if (auto* card = dynamic_cast<T*>(field.activeA())) {
    field.commandForActiveA();
    return card;
  }
  T* chosen = wakeFirst<T>(field, wakeUp);
  if (chosen) field.selectA(*chosen);
  field.commandForActiveA();
  return chosen;
}

}  // namespace vexa::virtual_reader
