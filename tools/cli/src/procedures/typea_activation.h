// Type A activation, a card procedure the commands share: request,
// anticollision and select, one card at a time; and what the ATQA and the
// UID tell of the card.
#pragma once

#include <optional>
#include <vector>

#include "hex.h"
#include "invocation.h"

namespace vexa::cli {

// Mode bytes of the Type A and Type B one-step commands (MF_Getsnr, UL_*,
// TYPEB_SFZSNR): wake-up (halted cards answer too) or idle cards only, and
// what happens to the card afterwards.
inline constexpr std::uint8_t kModeWakeUp = 0x00;
inline constexpr std::uint8_t kModeIdleOnly = 0x01;
inline constexpr std::uint8_t kLeaveSelected = 0x00;
inline constexpr std::uint8_t kHaltAfter = 0x01;
inline constexpr std::size_t kAtqaSize = 2;

struct ActivatedCard {
  Bytes atqa;              // the answer to the request that found it
  Bytes serial;            // cascade level 1, as anticollision gave it
  Bytes uid;               // 4 or 7 bytes
  std::uint8_t answering;  // how many cards answered the anticollision
};

// The UID of a card with this cascade level 1 serial: the serial, or after
// a cascade tag its last three bytes and the serial the select gave back.
Bytes uidFrom(const Bytes& serial, const Bytes& selected);
// Request (wake-up or idle), anticollision, select. Empty when no card
// answers (one that leaves before its selection included); throws
// CallFailed for anything else. The card stays selected.
std::optional<ActivatedCard> activateTypeA(Invocation& inv, bool idleOnly);
// Wake-up request and select of the card with this cascade level 1 serial.
void selectTypeA(Invocation& inv, const Bytes& serial);
// Every Type A card, each halted after it is found (at most `most`).
std::vector<ActivatedCard> enumerateTypeA(Invocation& inv, int most);

// "MIFARE Classic 1K" where the ATQA and the UID tell it; empty otherwise.
// An ATQA that several cards answered together (answering > 1) is the OR
// of theirs and tells nothing.
std::string typeAKind(const Bytes& atqa, const Bytes& uid);

}  // namespace vexa::cli
