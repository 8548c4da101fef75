// ISO/IEC 14443-3 Type A activation: request, anticollision, selection,
// halt, and the reader's one-step serial-number command.
#include "commands/typea_activation.h"
#include "reader/command_codes.h"
#include "reader/virtual_reader.h"

namespace vexa::virtual_reader {
namespace {

constexpr std::uint8_t kReqa = 0x26;
constexpr std::uint8_t kWupa = 0x52;
// Mode bytes of the reader's one-step commands: WUPA or REQA.
constexpr std::uint8_t kModeWakeUp = 0x00;
constexpr std::uint8_t kModeIdleOnly = 0x01;
// What to do with the card after MF_Getsnr.
constexpr std::uint8_t kLeaveSelected = 0x00;
constexpr std::uint8_t kHaltAfter = 0x01;

}  // namespace

std::optional<bool> wakeUpMode(std::uint8_t mode) {
  if (mode == kModeWakeUp || mode == kWupa) return true;
  if (mode == kModeIdleOnly || mode == kReqa) return false;
  return std::nullopt;
}

namespace {

CommandResult request(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const std::uint8_t code = f.byte();
  f.end();
  if (code != kReqa && code != kWupa) return failed(detail::kBadParameter);
  const Field::RequestAnswer answer = r.field.requestA(code == kWupa);
  if (answer.cards == 0) return failed(detail::kNoCard);
  return ok({answer.atqa[0], answer.atqa[1]});
}

CommandResult anticollision(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  f.end();
  const auto ready = r.field.readyA();
  if (ready.empty()) return failed(detail::kNoCard);
  // The first card in the field wins every collision.
  Bytes data{static_cast<std::uint8_t>(ready.size())};
  append(data, ready.front()->cascadeLevel1());
  return ok(std::move(data));
}

// The four bytes a selection answers with: the UID of a single-size card;
// for a double-size UID, whose first part anticollision gave, the rest.
Bytes selectionBytes(const Iso14443aCard& card) {
  const Bytes& uid = card.uid();
  if (uid.size() == kSingleUidSize) return uid;
  return Bytes(uid.end() - kSingleUidSize, uid.end());
}

CommandResult select(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const ByteView serial = f.take(kSingleUidSize);
  f.end();
  Iso14443aCard* card = r.field.selectA(serial);
  if (!card) return failed(detail::kNoCard);
  return ok(selectionBytes(*card));
}

CommandResult halt(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  f.end();
  // A halted card never answers, so the reader reports success either way.
  r.field.haltA();
  return ok();
}

CommandResult getSerial(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const auto wakeUp = wakeUpMode(f.byte());
  const std::uint8_t after = f.byte();
  f.end();
  if (!wakeUp || (after != kLeaveSelected && after != kHaltAfter)) {
    return failed(detail::kBadParameter);
  }
  int answered = 0;
  Iso14443aCard* card = wakeFirst<Iso14443aCard>(r.field, *wakeUp, &answered);
  if (!card) return failed(detail::kNoCard);
  r.field.selectA(*card);
  Bytes data{static_cast<std::uint8_t>(answered)};
  data.insert(data.end(), card->uid().begin(), card->uid().begin() + kSingleUidSize);
  if (after == kHaltAfter) r.field.haltA();
  return ok(std::move(data));
}

constexpr CommandEntry kTable[] = {
    {cmd::kMfRequest, "MF_Request", request},    {cmd::kMfAnticoll, "MF_Anticoll", anticollision},
    {cmd::kMfSelect, "MF_Select", select},       {cmd::kMfHalt, "MF_Halt", halt},
    {cmd::kMfGetSerial, "MF_Getsnr", getSerial},
};

}  // namespace

std::span<const CommandEntry> typeACommandTable() { return kTable; }

}  // namespace vexa::virtual_reader
