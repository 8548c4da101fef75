// What every card in the field shares, and the ISO/IEC 14443-3 Type A
// activation state that the Type A cards share.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "bytes.h"

namespace vexa::virtual_reader {

// What a card operation comes to: kDone, or the detail code of the
// failure (vexa_virtual_reader.h), which the reader's reply carries.
using DetailCode = std::uint8_t;
inline constexpr DetailCode kDone = 0x00;

// Where a card's memory came from when it came from a card-image file
// (files/card_images.cpp).
struct ImageOrigin;
// The card's row in the table of card types (cards/card_type.h).
struct CardTypeRow;

class Card {
 public:
  virtual ~Card() = default;
  virtual const CardTypeRow& type() const = 0;
  // Takes over the protocol state (activation, selection, authentication)
  // of the same card as another copy of the field had it, when the field is
  // loaded again: the state is the process's, the memory is shared.
  virtual void adoptProtocolState(const Card& previous) { (void)previous; }

  std::string name;                                // from the field file; shown in traces only
  std::shared_ptr<const ImageOrigin> imageOrigin;  // empty: memory in the field file
};

// ISO/IEC 14443-3 states of a Type A card.
enum class Iso14443aState { kIdle, kReady, kActive, kHalt };

inline constexpr std::uint8_t kCascadeTag = 0x88;
inline constexpr std::size_t kSingleUidSize = 4;
inline constexpr std::size_t kDoubleUidSize = 7;

class Iso14443aCard : public Card {
 public:
  Iso14443aCard(Bytes uid, std::array<std::uint8_t, 2> atqa, std::uint8_t sak)
      : uid_(std::move(uid)), atqa_(atqa), sak_(sak) {}

  const Bytes& uid() const { return uid_; }
  const std::array<std::uint8_t, 2>& atqa() const { return atqa_; }
  std::uint8_t sak() const { return sak_; }

  Iso14443aState state() const { return state_; }
  // READY* and ACTIVE*: woken from HALT by WUPA; such a card falls back to
  // HALT instead of IDLE.
  bool wokenFromHalt() const { return wokenFromHalt_; }

  // The UID bytes of cascade level 1: the UID itself, or for a 7-byte UID
  // the cascade tag followed by its first three bytes.
  Bytes cascadeLevel1() const;

  // REQA (wakeUp false) or WUPA; true when the card answers.
  bool onRequest(bool wakeUp);
  // The card completes selection and becomes ACTIVE.
  void activate();
  // HLTA while ACTIVE.
  void halt();
  // A command the card does not expect in its state, or an error: IDLE,
  // or HALT for a card woken from HALT.
  void dropOut();
  // Leaves the field's power: the card starts over in IDLE.
  void powerUp();

  void adoptProtocolState(const Card& previous) override;

 protected:
  // Called whenever the card leaves ACTIVE, so that card kinds can forget
  // authentication and selected applications.
  virtual void onDeactivated() {}

 private:
  void setState(Iso14443aState next);

  Bytes uid_;
  std::array<std::uint8_t, 2> atqa_;
  std::uint8_t sak_;
  Iso14443aState state_ = Iso14443aState::kIdle;
  bool wokenFromHalt_ = false;
};

}  // namespace vexa::virtual_reader
