/*
 * Checks a sector trailer's access bytes for settings a card cannot undo: bytes whose inverted
 * copies disagree are malformed, and conditions letting neither key A nor key B write the access
 * bits again are irreversible. Any other bytes give a default TrailerCheck.
 */
#include "vexa/card_image/trailer_check.hpp"

#include "text.hpp"

namespace vexa::card_image {
namespace {

constexpr unsigned kConditionBits = 3;

std::string conditionBits(std::uint8_t condition) {
  std::string bits;
  // Most significant bit first: condition 3 gives "011".
  for (unsigned i = kConditionBits; i-- > 0;) bits += (condition >> i & 1) ? '1' : '0';
  return bits;
}

}  // namespace

TrailerCheck check_trailer_access(std::span<const std::uint8_t, kAccessSize> bytes) {
  const std::string shown = "access bytes " + detail::to_hex(bytes.data(), bytes.size());
  const auto conditions = AccessConditions::decode(bytes);
  if (!conditions) {
    return {TrailerRisk::kMalformed,
            shown +
                " are malformed (the inverted copies do not match): the card would lock the "
                "sector for good"};
  }
  if (!conditions->allows(TrailerOp::kWriteAccess, KeyType::kA) &&
      !conditions->allows(TrailerOp::kWriteAccess, KeyType::kB)) {
    return {TrailerRisk::kIrreversible,
            shown + " let no key write the access bits again (trailer condition " +
                conditionBits(conditions->groups[kTrailerGroup]) +
                "): the sector's access conditions would stay as they are for good"};
  }
  return {};
}

}  // namespace vexa::card_image
