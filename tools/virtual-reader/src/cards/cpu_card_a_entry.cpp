// The ISO/IEC 14443-4 Type A card's row of the card types: its field-file
// entry (no card image holds one).
#include "cards/card_type.h"
#include "cards/cpu_card_a.h"
#include "json_entry.h"

namespace vexa::virtual_reader {
namespace {

constexpr std::string_view kNames[] = {"iso14443-4a"};
constexpr std::size_t kMaxAts = 20;

std::unique_ptr<Card> fromEntry(const EntryReader& node, std::size_t) {
  node.onlyKeys({"type", "name", "uid", "atqa", "ats", "aid", "file"});
  Bytes uid = node.at("uid").bytes(kSingleUidSize, kDoubleUidSize);
  if (uid.size() != kSingleUidSize && uid.size() != kDoubleUidSize) {
    node.at("uid").fail("expected 4 or 7 bytes");
  }
  const auto atqa = node.has("atqa") ? node.at("atqa").array<2>() : CpuCardA::kDefaultAtqa;
  // No ATS, or none given ("", as earlier versions saved it): the card's
  // default one.
  Bytes ats = node.has("ats") ? node.at("ats").bytes(0, kMaxAts) : Bytes{};
  auto card = std::make_unique<CpuCardA>(std::move(uid), atqa, std::move(ats));
  card->applet.readEntry(node);
  return card;
}

void toEntry(const Card& card, EntryWriter& out) {
  const auto& c = static_cast<const CpuCardA&>(card);
  out.entry["uid"] = toHex(c.uid());
  out.entry["atqa"] = toHex(c.atqa());
  out.entry["ats"] = toHex(c.ats());
  c.applet.writeEntry(out);
}

constexpr CardTypeRow kRow = {
    .names = kNames,
    .fromEntry = fromEntry,
    .toEntry = toEntry,
};

}  // namespace

const CardTypeRow& CpuCardA::cardType() { return kRow; }

}  // namespace vexa::virtual_reader
