// One detection cycle and the tracker of arrivals and departures.
#include "detection.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "cards.h"
#include "commands/commands.h"
#include "errors.h"
#include "procedures/iso15693.h"
#include "procedures/typea_activation.h"
#include "vexa.h"

namespace vexa::cli::detection {
namespace {

// Indexes into `kFamilies`. The static_assert fails the build if that table is reordered without
// these constants.
constexpr std::size_t kTypeA = 0, kTypeB = 1, kIso15693 = 2;
static_assert(kFamilies[kTypeA].letter == 'a' && kFamilies[kTypeB].letter == 'b' &&
              kFamilies[kIso15693].letter == 'v');
// Where the ATQB cannot be parsed, bytes 1 to 4 of the raw answer are taken as the PUPI.
constexpr std::size_t kPupiAt = 1, kPupiSize = 4;
constexpr const char* kTypeBKind = "Type B card";
constexpr const char* kIso15693Kind = "ISO/IEC 15693 tag";

// Selects the card with this cascade level 1 serial and halts it, so that
// the next idle-only request finds the others; adds it to `found`. False when
// it does not answer (it left during its activation) or is there already (a
// card that does not stay halted).
bool activated(Invocation& inv, const Bytes& serial, const Bytes& atqa, std::uint8_t answering,
               std::vector<FoundCard>& found) {
  // 0 means success. A no-card result returns false, and any other error is raised through
  // `throwLast`.
  auto step = [&inv](int result) {
    if (result == 0) return true;
    if (inv.lastFoundNoCard()) return false;
    inv.throwLast();
  };
  // The serial goes into a fixed-size buffer for `MF_Select`; that buffer, as it is after the
  // call, is given to `uidFrom` together with the original serial.
  std::array<std::uint8_t, kTypeASerialSize> selected{};
  std::copy(serial.begin(), serial.end(), selected.begin());
  // Halt follows select so the card stays quiet for the idle-only requests that come after.
  if (!step(inv.call<Fn::MF_Select>(selected.data())) || !step(inv.call<Fn::MF_Halt>()))
    return false;
  Bytes uid = uidFrom(serial, Bytes(selected.begin(), selected.end()));
  // Returning false here also ends `detectTypeA`'s search, so a card that answers again after
  // being halted cannot loop forever.
  if (std::any_of(found.begin(), found.end(), [&](const FoundCard& c) { return c.uid == uid; }))
    return false;
  // An ATQA that several cards answered together is the OR of theirs.
  std::string kind = answering == 1 ? typeAKind(atqa, uid) : typeAKind({}, uid);
  // A model that cannot be named is still reported, as `kOtherTypeAKind`.
  found.push_back(
      {kTypeA, std::move(uid), kind.empty() ? detection::kOtherTypeAKind : kind, serial});
  return true;
}

// The cards found before, each woken and selected by its serial; then new
// ones by idle-only requests (with none known the first is a wake-up
// request, which a card another program halted answers too).
void detectTypeA(Invocation& inv, const std::vector<FoundCard>& known,
                 std::vector<FoundCard>& found) {
  // Each known card gets its own wake-up request and is selected by serial with no ATQA and an
  // answering count of 0, so its kind is worked out from its UID alone. A known card that does not
  // answer is simply not added to `found`.
  std::array<std::uint8_t, kAtqaSize> atqa{};
  for (const FoundCard& card : known) {
    const int r = inv.call<Fn::MF_Request>(VEXA_MF_REQUEST_WAKEUP, atqa.data());
    // A failed request ends the known-card pass, not the whole detection; new cards are still
    // searched for below.
    if (r == VEXA_RESULT_REQUEST_FAILED) break;  // no Type A card answers at all
    if (r != 0) inv.throwLast();
    activated(inv, card.serial, {}, 0, found);
  }
  // After the first card, idle-only requests are used so that the cards already halted stay silent
  // and each round finds a different one.
  std::uint8_t mode = known.empty() ? VEXA_MF_REQUEST_WAKEUP : VEXA_MF_REQUEST_IDLE;
  // Bounded by `kMostTypeaCards`. It also ends on the first request nobody answers, or when
  // `activated` reports a card that left or answered twice.
  while (static_cast<int>(found.size()) < kMostTypeaCards) {
    const int r = inv.call<Fn::MF_Request>(mode, atqa.data());
    if (r == VEXA_RESULT_REQUEST_FAILED) return;  // no card answered
    if (r != 0) inv.throwLast();
    std::array<std::uint8_t, kTypeASerialSize> serial{};
    std::uint8_t info = 0;
    if (inv.call<Fn::MF_Anticoll>(serial.data(), &info) != 0) {
      if (inv.lastFoundNoCard()) return;
      inv.throwLast();
    }
    if (!activated(inv, Bytes(serial.begin(), serial.end()), Bytes(atqa.begin(), atqa.end()), info,
                   found))
      return;
    mode = VEXA_MF_REQUEST_IDLE;
  }
}

// Finds at most one Type B card per cycle. No card gives an empty result, and any other call
// failure propagates.
void detectTypeB(Invocation& inv, const std::vector<FoundCard>&, std::vector<FoundCard>& found) {
  Bytes atqb;
  try {
    atqb = requestTypeB(inv);
  } catch (const CallFailed&) {
    if (inv.lastFoundNoCard()) return;
    throw;
  }
  if (const auto parsed = parseAtqb(atqb)) {
    found.push_back({kTypeB, parsed->pupi, kTypeBKind});
  } else {
    found.push_back(
        {kTypeB, Bytes(atqb.begin() + kPupiAt, atqb.begin() + kPupiAt + kPupiSize), kTypeBKind});
  }
}

// Every inventoried tag becomes a found card, keyed by its UID; no tag gives nothing.
void detectIso15693(Invocation& inv, const std::vector<FoundCard>&, std::vector<FoundCard>& found) {
  std::vector<InventoriedTag> tags;
  try {
    tags = inventory(inv);
  } catch (const CallFailed&) {
    if (inv.lastFoundNoCard()) return;
    throw;
  }
  for (InventoriedTag& t : tags) found.push_back({kIso15693, std::move(t.uid), kIso15693Kind});
}

// Indexed by family, in the same order as `kFamilies`; `detect` calls `kDetectors[f]` directly.
constexpr void (*kDetectors[])(Invocation&, const std::vector<FoundCard>&,
                               std::vector<FoundCard>&) = {detectTypeA, detectTypeB,
                                                           detectIso15693};
static_assert(std::size(kDetectors) == kFamilies.size());

}  // namespace

// True when the family always uses random UIDs, or when the UID has that family's random length
// and starts with its random first byte. A `randomUidSize` of 0 means a family has no such UID
// form.
bool FoundCard::randomUid() const {
  const FamilyFacts& f = kFamilies[family];
  return f.alwaysRandom ||
         (f.randomUidSize != 0 && uid.size() == f.randomUidSize && uid[0] == f.randomFirstByte);
}

const char* eventName(Event e) { return e == Event::kArrived ? "arrived" : "left"; }

bool Tracker::answered(const Present& p, const std::vector<FoundCard>& found) const {
  return std::any_of(found.begin(), found.end(),
                     [&](const FoundCard& c) { return c.sameCard(p.card); });
}

// Per family, a random-UID card that answered last cycle but not this one, when exactly one new
// random-UID card appeared, is taken to be the same card under a new UID. Its entry takes the new
// UID, and it leaves `fresh` so that no left/arrived pair is reported. With two or more candidates
// on either side, nothing is paired.
void Tracker::pairChangedRandomUids(const std::vector<FoundCard>& found,
                                    std::vector<FoundCard>& fresh) {
  for (std::size_t family = 0; family < kFamilies.size(); ++family) {
    std::vector<Present*> gone;
    for (Present& p : present_) {
      if (p.card.family == family && p.card.randomUid() && p.misses == 0 && !answered(p, found))
        gone.push_back(&p);
    }
    std::vector<std::size_t> came;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      if (fresh[i].family == family && fresh[i].randomUid()) came.push_back(i);
    }
    if (gone.size() != 1 || came.size() != 1) continue;
    gone[0]->card = fresh[came[0]];  // the same card, under its new UID
    fresh.erase(fresh.begin() + static_cast<std::ptrdiff_t>(came[0]));
  }
}

// New cards are those neither present already nor seen earlier in `found`, so a card found twice
// in one cycle arrives once. A present card that answers has its misses reset. One that does not
// gains a miss and leaves when the count reaches `missThreshold_`; a threshold of 2 means two
// silent cycles in a row. Left events come before arrived events.
std::vector<CardEvent> Tracker::cycle(const std::vector<FoundCard>& found) {
  std::vector<FoundCard> fresh;
  for (const FoundCard& c : found) {
    const bool known = std::any_of(present_.begin(), present_.end(),
                                   [&](const Present& p) { return p.card.sameCard(c); });
    const bool twice =
        std::any_of(fresh.begin(), fresh.end(), [&](const FoundCard& f) { return f.sameCard(c); });
    if (!known && !twice) fresh.push_back(c);
  }
  // Must run before the miss counting below: a paired entry now carries its new UID, answers
  // through `answered`, and has its misses reset.
  pairChangedRandomUids(found, fresh);
  std::vector<CardEvent> events;
  std::vector<Present> kept;
  for (Present& p : present_) {
    if (answered(p, found)) {
      p.misses = 0;
    } else if (++p.misses >= missThreshold_) {
      events.push_back({Event::kLeft, std::move(p.card)});
      continue;
    }
    kept.push_back(std::move(p));
  }
  present_ = std::move(kept);
  for (FoundCard& c : fresh) {
    present_.push_back({c, 0});
    events.push_back({Event::kArrived, std::move(c)});
  }
  return events;
}

// Accepts a family's letter or its full name, and throws `UsageError` for anything else.
std::size_t familyOf(const std::string& letterOrName) {
  for (std::size_t i = 0; i < kFamilies.size(); ++i) {
    if (letterOrName == std::string(1, kFamilies[i].letter) || letterOrName == kFamilies[i].name)
      return i;
  }
  throw UsageError("family '" + letterOrName +
                   "' is none of a (Type A), b (Type B), v (ISO/IEC 15693)");
}

// Families are queried in the given order, and each detector sees only the known cards of its own
// family; results are appended in that order.
std::vector<FoundCard> detect(Invocation& inv, const std::vector<std::size_t>& families,
                              const std::vector<FoundCard>& known) {
  std::vector<FoundCard> found;
  for (std::size_t f : families) {
    std::vector<FoundCard> ofFamily;
    std::copy_if(known.begin(), known.end(), std::back_inserter(ofFamily),
                 [f](const FoundCard& c) { return c.family == f; });
    std::vector<FoundCard> more;
    kDetectors[f](inv, ofFamily, more);
    found.insert(found.end(), more.begin(), more.end());
  }
  return found;
}

// Returns copies, so the caller can hand them to `detect` while `cycle` changes the tracker.
std::vector<FoundCard> Tracker::present() const {
  std::vector<FoundCard> cards;
  for (const Present& p : present_) cards.push_back(p.card);
  return cards;
}

}  // namespace vexa::cli::detection
