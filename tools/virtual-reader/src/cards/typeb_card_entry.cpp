// The ISO/IEC 14443 Type B card's row of the card types: its field-file
// entry (no card image holds one).
#include "cards/card_type.h"
#include "cards/typeb_card.h"
#include "json_entry.h"

namespace vexa::virtual_reader {
namespace {

constexpr std::string_view kNames[] = {"iso14443b"};

// The model index is unused because the type has a single name. The pupi key is required. Fields
// the entry leaves out stay zero, and idSerial stays empty. The applet reads its own keys from the
// node.
std::unique_ptr<Card> fromEntry(const EntryReader& node, std::size_t) {
  node.onlyKeys(
      {"type", "name", "pupi", "applicationData", "protocolInfo", "idSerial", "aid", "file"});
  auto card = std::make_unique<Iso14443bCard>();
  card->pupi = node.at("pupi").array<Iso14443bCard::kPupiSize>();
  if (node.has("applicationData")) {
    card->applicationData = node.at("applicationData").array<Iso14443bCard::kApplicationDataSize>();
  }
  if (node.has("protocolInfo")) {
    card->protocolInfo = node.at("protocolInfo").array<Iso14443bCard::kProtocolInfoSize>();
  }
  if (node.has("idSerial")) {
    card->idSerial = node.at("idSerial").bytes(Iso14443bCard::kIdSerialSize);
  }
  card->applet.readEntry(node);
  return card;
}

// The three ATQB fields are always written. idSerial is written only when present, so a card
// without one round-trips without the key.
void toEntry(const Card& card, EntryWriter& out) {
  const auto& c = static_cast<const Iso14443bCard&>(card);
  out.entry["pupi"] = toHex(c.pupi);
  out.entry["applicationData"] = toHex(c.applicationData);
  out.entry["protocolInfo"] = toHex(c.protocolInfo);
  if (!c.idSerial.empty()) out.entry["idSerial"] = toHex(c.idSerial);
  c.applet.writeEntry(out);
}

// The row has no modelOf or image functions, so no card image maps to this type.
constexpr CardTypeRow kRow = {
    .names = kNames,
    .fromEntry = fromEntry,
    .toEntry = toEntry,
};

}  // namespace

const CardTypeRow& Iso14443bCard::cardType() { return kRow; }

}  // namespace vexa::virtual_reader
