// ISO/IEC 14443 Type B: request with ATTRIB, halt, the identity card's
// serial number. (APDUs to the active card: transparent_14443.cpp.)
#include "reader/command_codes.h"
#include "reader/virtual_reader.h"

namespace vexa::virtual_reader {

namespace {

constexpr std::uint8_t kModeWakeUp = 0x00;  // WUPB: halted cards answer too
// Mode 01 reaches only idle and ready cards. Through requestB, halted cards stay silent and an
// active card is halted and skipped.
constexpr std::uint8_t kModeIdleOnly = 0x01;
constexpr std::uint8_t kLeaveActive = 0x00;
constexpr std::uint8_t kHaltAfter = 0x01;
constexpr std::uint8_t kHaltAnswer = 0x00;
constexpr std::uint8_t kStatusWordOkHigh = 0x90;
constexpr std::uint8_t kStatusWordOkLow = 0x00;
constexpr std::size_t kStatusWordSize = 2;
// The APDU has class 0, the card's serial instruction, P1 and P2 of 0, and an expected length of
// kIdSerialSize. A good answer is the serial followed by 90 00.
const Bytes kReadIdSerial = {0x00, Iso14443bCard::kIdSerialInstruction, 0x00, 0x00,
                             static_cast<std::uint8_t>(Iso14443bCard::kIdSerialSize)};

CommandResult request(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  f.end();
  // The request always wakes, so halted cards answer too. Only the first card that answers gets
  // ATTRIB, and the rest stay READY.
  const auto answered = r.field.requestB(true);
  if (answered.empty()) return failed(detail::kNoCard);
  Iso14443bCard* card = answered.front();
  r.field.attrib(*card);
  return ok(card->atqb());
}

CommandResult halt(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  f.end();
  Iso14443bCard* card = r.field.activeB();
  if (!card) return failed(detail::kNoCard);
  // The card's state is set to HALT directly. No frame is sent to it.
  card->setState(Iso14443bState::kHalt);
  return ok({kHaltAnswer});
}

CommandResult idSerial(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const std::uint8_t mode = f.byte();
  const std::uint8_t after = f.byte();
  f.end();
  if ((mode != kModeWakeUp && mode != kModeIdleOnly) ||
      (after != kLeaveActive && after != kHaltAfter)) {
    return failed(detail::kBadParameter);
  }
  const auto answered = r.field.requestB(mode == kModeWakeUp);
  if (answered.empty()) return failed(detail::kNoCard);
  Iso14443bCard* card = answered.front();
  r.field.attrib(*card);
  const Bytes response = card->transceive(kReadIdSerial);
  // The halt comes before the answer is checked, so a card that answers wrongly is still halted.
  if (after == kHaltAfter) card->setState(Iso14443bState::kHalt);
  const bool good = response.size() == Iso14443bCard::kIdSerialSize + kStatusWordSize &&
                    response[Iso14443bCard::kIdSerialSize] == kStatusWordOkHigh &&
                    response[Iso14443bCard::kIdSerialSize + 1] == kStatusWordOkLow;
  if (!good) return failed(detail::kWrongCard);
  // The reply starts with the number of cards that answered the request, then the serial without
  // its status word.
  Bytes data{static_cast<std::uint8_t>(answered.size())};
  data.insert(data.end(), response.begin(), response.begin() + Iso14443bCard::kIdSerialSize);
  return ok(std::move(data));
}

constexpr CommandEntry kTable[] = {
    {cmd::kTypeBRequest, "TypeB_Request", request},
    {cmd::kTypeBHalt, "Type_B", halt},
    {cmd::kTypeBIdSerial, "TYPEB_SFZSNR", idSerial},
};

}  // namespace

std::span<const CommandEntry> typeBCommandTable() { return kTable; }

}  // namespace vexa::virtual_reader
