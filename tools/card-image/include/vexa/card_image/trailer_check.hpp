// Whether a MIFARE Classic sector trailer may be written to a card: access
// bytes whose inverted copies do not match lock the sector for good, and
// access conditions that let no key write the access bits again can never
// be changed. The one check of every command that writes trailers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "vexa/card_image/classic.hpp"

namespace vexa::card_image {

enum class TrailerRisk {
  kNone,          // what the access bytes set can be changed again
  kMalformed,     // the card would lock the sector for good
  kIrreversible,  // no key may write the access bits again
};

struct TrailerCheck {
  TrailerRisk risk = TrailerRisk::kNone;
  std::string reason;  // for a risk: one phrase, naming the bytes and what they would do
};

// The access bytes are bytes 6 to 8 of the trailer.
TrailerCheck check_trailer_access(std::span<const std::uint8_t, kAccessSize> bytes);

}  // namespace vexa::card_image
