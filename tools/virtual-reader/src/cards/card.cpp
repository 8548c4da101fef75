/*
 * Runs the ISO/IEC 14443-3 Type A state machine of a card. REQA or WUPA moves IDLE, or HALT on
 * WUPA only, to READY; activate and halt move on from there. Every change goes through setState,
 * which calls onDeactivated whenever the card leaves ACTIVE, so subclasses can drop their session.
 */
#include "cards/card.h"

namespace vexa::virtual_reader {

Bytes Iso14443aCard::cascadeLevel1() const {
  if (uid_.size() == kSingleUidSize) return uid_;
  // A UID that is not 4 bytes gives the cascade tag and its first three bytes. Example: 04 11 22
  // 33 44 55 66 gives 88 04 11 22.
  return Bytes{kCascadeTag, uid_[0], uid_[1], uid_[2]};
}

bool Iso14443aCard::onRequest(bool wakeUp) {
  switch (state_) {
    case Iso14443aState::kIdle:
      wokenFromHalt_ = false;
      setState(Iso14443aState::kReady);
      return true;
    case Iso14443aState::kHalt:
      if (!wakeUp) return false;
      wokenFromHalt_ = true;
      setState(Iso14443aState::kReady);
      return true;
    case Iso14443aState::kReady:
    case Iso14443aState::kActive:
      // Not a command these states expect: the card falls back silently.
      dropOut();
      return false;
  }
  return false;
}

void Iso14443aCard::activate() { setState(Iso14443aState::kActive); }

void Iso14443aCard::halt() {
  wokenFromHalt_ = false;
  setState(Iso14443aState::kHalt);
}

void Iso14443aCard::dropOut() {
  setState(wokenFromHalt_ ? Iso14443aState::kHalt : Iso14443aState::kIdle);
  // The flag is cleared only after the target state is chosen, because that choice depends on it.
  wokenFromHalt_ = false;
}

void Iso14443aCard::powerUp() {
  wokenFromHalt_ = false;
  setState(Iso14443aState::kIdle);
}

void Iso14443aCard::adoptProtocolState(const Card& previous) {
  if (const auto* p = dynamic_cast<const Iso14443aCard*>(&previous)) {
    state_ = p->state_;
    wokenFromHalt_ = p->wokenFromHalt_;
  }
}

void Iso14443aCard::setState(Iso14443aState next) {
  const bool wasActive = state_ == Iso14443aState::kActive;
  state_ = next;
  if (wasActive && next != Iso14443aState::kActive) onDeactivated();
}

}  // namespace vexa::virtual_reader
