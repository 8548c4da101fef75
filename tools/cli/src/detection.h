// One detection cycle and what follows from a run of them: which exchanges
// find the cards of each family, and the tracker that turns what each cycle
// found into arrived and left events. The facts (miss threshold, intervals,
// which UIDs may be random) come from api/detection.json through the
// generated detection_facts.g.h; Python and .NET follow the same rules.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "detection_facts.g.h"
#include "hex.h"
#include "invocation.h"

namespace vexa::cli::detection {

// A card one cycle found: its family (an index into kFamilies), its UID as
// written (an ISO/IEC 15693 UID most significant byte first) and what kind
// of card it is, where the answers tell.
struct FoundCard {
  std::size_t family;
  Bytes uid;
  std::string kind;
  Bytes serial = {};  // Type A: the cascade level 1 serial that selects it

  bool sameCard(const FoundCard& other) const { return family == other.family && uid == other.uid; }
  // Whether the card's UID may be one it drew at random.
  bool randomUid() const;
};

enum class Event { kArrived, kLeft };
const char* eventName(Event e);

struct CardEvent {
  Event event;
  FoundCard card;
};

// Present cards keep their identity; a card is gone after missThreshold
// silent cycles in a row; a random UID that changes while its card kept
// answering stays the same card (one silent card and one new card with a
// random UID in a family, no more).
class Tracker {
 public:
  explicit Tracker(int missThreshold = kMissThreshold) : missThreshold_(missThreshold) {}
  // The events of one cycle: the cards that left (in the order they
  // arrived), then those that arrived (in the order the cycle found them).
  std::vector<CardEvent> cycle(const std::vector<FoundCard>& found);
  std::vector<FoundCard> present() const;

 private:
  struct Present {
    FoundCard card;
    int misses;
  };
  void pairChangedRandomUids(const std::vector<FoundCard>& found, std::vector<FoundCard>& fresh);
  bool answered(const Present& p, const std::vector<FoundCard>& found) const;

  int missThreshold_;
  std::vector<Present> present_;
};

// The family with this letter (a, b, v) or name (type_a); throws UsageError.
std::size_t familyOf(const std::string& letterOrName);

// One cycle over `families` (indexes into kFamilies, in their order): every
// card that answers. `known` are the cards present since an earlier cycle
// (Tracker::present), which that cycle halted: each Type A one is woken and
// selected by its serial; new cards come into the field idle and answer
// idle-only requests. Throws CallFailed for a failure other than an empty
// field.
std::vector<FoundCard> detect(Invocation& inv, const std::vector<std::size_t>& families,
                              const std::vector<FoundCard>& known = {});

}  // namespace vexa::cli::detection
