// Command 0x0D, the transparent command of both ISO/IEC 14443 types: an APDU
// to the selected ISO/IEC 14443-4 Type A card or to the active Type B card.
// The library sends two layouts under this one code:
//   Type A (MF_TypeATransCOSCmd): the command bytes right after the code,
//     with a LEN one greater than the bytes that follow it;
//   Type B (TypeB_TransCOS): a count byte, then the command bytes, with an
//     exact LEN.
// The frame's own length tells them apart. A frame one byte shorter than
// its LEN says is Type A. A frame of exact length whose first field byte
// counts the bytes after it is Type B; any other exact frame is Type A from
// a sender that counts LEN exactly.
#include "cards/cpu_card_a.h"
#include "cards/typeb_card.h"
#include "reader/command_codes.h"
#include "reader/virtual_reader.h"

namespace vexa::virtual_reader {
namespace {

constexpr const char* kTypeAName = "MF_TypeATransCOSCmd";
constexpr const char* kTypeBName = "TypeB_TransCOS";

CommandResult typeA(VirtualReader& r, ByteView command) {
  Iso14443aCard* active = r.field.activeA();
  if (!active) return failed(detail::kNoCard);
  r.field.commandForActiveA();
  auto* card = dynamic_cast<CpuCardA*>(active);
  if (!card) {
    active->dropOut();
    return failed(detail::kWrongCard);
  }
  return ok(card->transceive(command));
}

CommandResult typeB(VirtualReader& r, ByteView command) {
  Iso14443bCard* card = r.field.activeB();
  if (!card) return failed(detail::kNoCard);
  return ok(card->transceive(command));
}

bool isTypeBLayout(const CommandFrame& frame, ByteView fields) {
  return !frame.lenCountsOneOver && !fields.empty() && fields[0] == fields.size() - 1;
}

CommandResult transparent(VirtualReader& r, const CommandFrame& frame, FieldReader& f) {
  const ByteView fields = f.rest();
  const bool layoutB = isTypeBLayout(frame, fields);
  CommandResult result = layoutB ? typeB(r, fields.subspan(1)) : typeA(r, fields);
  result.name = layoutB ? kTypeBName : kTypeAName;
  return result;
}

constexpr CommandEntry kTable[] = {
    {cmd::kTransparent14443, "TransCOS", transparent, true},
};

}  // namespace

std::span<const CommandEntry> transparent14443CommandTable() { return kTable; }

}  // namespace vexa::virtual_reader
