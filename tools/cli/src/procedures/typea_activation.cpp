/*
 * Activates ISO/IEC 14443 Type A cards with MF_Request, MF_Anticoll and MF_Select, and records the
 * selected card's cascade level 1 serial in the invocation's state. activateTypeA runs the three
 * steps for one card. enumerateTypeA repeats it, halting each card and switching to idle-only
 * requests so that found cards stay quiet. typeAKind names a card from its ATQA and UID using the
 * generated detection facts.
 */
#include "procedures/typea_activation.h"

#include <algorithm>
#include <array>

#include "cards.h"
#include "detection_facts.g.h"
#include "vexa.h"

namespace vexa::cli {
namespace {

// The detection cycle's Type A facts: which UIDs may be random.
constexpr const detection::FamilyFacts& kTypeAFacts = detection::kFamilies[0];
// The code takes kFamilies[0] to be Type A, so the build stops if the table's order changes.
static_assert(kTypeAFacts.letter == 'a');

std::uint8_t requestMode(bool idleOnly) {
  return idleOnly ? VEXA_MF_REQUEST_IDLE : VEXA_MF_REQUEST_WAKEUP;
}

}  // namespace

Bytes uidFrom(const Bytes& serial, const Bytes& selected) {
  // A serial without the cascade tag is the UID on its own. Otherwise the tag byte is dropped and
  // the bytes MF_Select gave back are appended.
  if (serial[0] != kCascadeTag) return serial;
  Bytes uid(serial.begin() + 1, serial.end());
  uid.insert(uid.end(), selected.begin(), selected.end());
  return uid;
}

std::optional<ActivatedCard> activateTypeA(Invocation& inv, bool idleOnly) {
  std::array<std::uint8_t, kAtqaSize> atqa{};
  const int r = inv.call<Fn::MF_Request>(requestMode(idleOnly), atqa.data());
  // MF_Request gives 4 for any status of the reader's: no card answered.
  if (r == VEXA_RESULT_REQUEST_FAILED) return std::nullopt;
  if (r != 0) inv.throwLast();

  std::array<std::uint8_t, kTypeASerialSize> serial{};
  std::uint8_t info = 0;
  if (inv.call<Fn::MF_Anticoll>(serial.data(), &info) != 0) {
    if (inv.lastFoundNoCard()) return std::nullopt;
    inv.throwLast();
  }
  std::array<std::uint8_t, kTypeASerialSize> selected = serial;
  if (inv.call<Fn::MF_Select>(selected.data()) != 0) {
    if (inv.lastFoundNoCard()) return std::nullopt;  // it left during its activation
    inv.throwLast();
  }
  const Bytes cl1(serial.begin(), serial.end());
  // The state is set only after a select succeeds, so it names a card only once that card is
  // selected.
  inv.state().selectedTypeA = cl1;
  return ActivatedCard{Bytes(atqa.begin(), atqa.end()), cl1,
                       uidFrom(cl1, Bytes(selected.begin(), selected.end())), info};
}

void selectTypeA(Invocation& inv, const Bytes& serial) {
  std::array<std::uint8_t, kAtqaSize> atqa{};
  inv.require<Fn::MF_Request>(VEXA_MF_REQUEST_WAKEUP, atqa.data());
  Bytes selected = serial;
  if (inv.call<Fn::MF_Select>(selected.data()) != 0) inv.throwLast("card " + hex(serial));
  inv.state().selectedTypeA = serial;
}

std::vector<ActivatedCard> enumerateTypeA(Invocation& inv, int most) {
  std::vector<ActivatedCard> cards;
  bool idleOnly = false;  // the first request wakes halted cards too
  while (static_cast<int>(cards.size()) < most) {
    auto card = activateTypeA(inv, idleOnly);
    if (!card) break;
    const bool seen = std::any_of(cards.begin(), cards.end(),
                                  [&](const ActivatedCard& c) { return c.uid == card->uid; });
    // Every card found is halted, a repeated one too, and the state is cleared before the next
    // idle-only request.
    inv.require<Fn::MF_Halt>();
    inv.state().selectedTypeA.reset();
    if (seen) break;  // a card that does not stay halted
    cards.push_back(std::move(*card));
    idleOnly = true;
  }
  return cards;
}

std::string typeAKind(const Bytes& atqa, const Bytes& uid) {
  // A UID of the random size that starts with the random marker byte is reported as random before
  // any ATQA is compared.
  if (uid.size() == kTypeAFacts.randomUidSize && uid[0] == kTypeAFacts.randomFirstByte)
    return detection::kRandomUidKind;
  for (const detection::TypeAKind& k : detection::kTypeAKinds) {
    if (uid.size() == k.uidSize &&
        std::equal(atqa.begin(), atqa.end(), k.atqa.begin(), k.atqa.end()))
      return k.kind;
  }
  return {};
}

}  // namespace vexa::cli
