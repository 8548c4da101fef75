// Changing a field file while other processes use it: putting cards into
// it from a field file or a card image, taking cards out by UID, listing
// them. Each runs under the field's lock between processes and replaces
// the file atomically, counting up the lock file's generation, so that
// every virtual reader using the field sees the change at its next
// exchange.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexa::virtual_reader {

// The lock file beside a field file (the field file itself is replaced on
// every save and cannot carry the lock).
inline constexpr const char* kFieldLockSuffix = ".lock";

// A card as the field functions report it.
struct CardListing {
  std::string uid;  // hex, as the field file writes it (a Type B card's PUPI)
  std::string type;
  std::string name;
};

struct FieldEdit {
  int result = 0;       // a sim_result code
  std::string problem;  // one line, when result is not kDone
  std::vector<CardListing> cards;
};

// Puts every card of `source` (a field file, whose reader settings are
// left aside, or a card image) into the field at `field`, which is made
// with no cards when it does not exist. A card whose UID is already in the
// field replaces it in its place; the others join at the end. A card from
// an image stays in its image file, which the field names. `cards`: those
// put.
FieldEdit putCards(const std::string& field, const std::string& source);
// Takes the card with this UID (hex, separators allowed) out of the field,
// or every card when `uid` is empty. `cards`: those taken.
FieldEdit takeCards(const std::string& field, const std::optional<std::string>& uid);
// `cards`: every card in the field, in its order.
FieldEdit listCards(const std::string& field);

// The listing as JSON: [{"uid": ..., "type": ..., "name": ...}, ...].
std::string listingJson(const std::vector<CardListing>& cards);

}  // namespace vexa::virtual_reader
