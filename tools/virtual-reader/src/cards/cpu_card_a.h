// An ISO/IEC 14443-4 card of Type A: activated like any Type A card, then
// (the reader sends RATS itself) answering APDUs.
#pragma once

#include "cards/apdu_applet.h"
#include "cards/card.h"

namespace vexa::virtual_reader {

class CpuCardA : public Iso14443aCard {
 public:
  static constexpr std::uint8_t kSak = 0x20;  // ISO/IEC 14443-4 compliant
  static constexpr std::array<std::uint8_t, 2> kDefaultAtqa = {0x04, 0x00};

  CpuCardA(Bytes uid, std::array<std::uint8_t, 2> atqa, Bytes ats)
      : Iso14443aCard(std::move(uid), atqa, kSak), ats_(std::move(ats)) {}

  CardKind kind() const override { return CardKind::kCpuTypeA; }
  void adoptProtocolState(const Card& previous) override {
    Iso14443aCard::adoptProtocolState(previous);
    if (const auto* p = dynamic_cast<const CpuCardA*>(&previous)) applet.adoptSessionOf(p->applet);
  }
  const Bytes& ats() const { return ats_; }

  ApduApplet applet;

  // An APDU exchange; a command that is no APDU at all gets 67 00.
  Bytes transceive(ByteView command) {
    Apdu apdu;
    if (!Apdu::parse(command, apdu)) return withStatusWord({}, sw::kWrongLength);
    return applet.process(apdu);
  }

 protected:
  void onDeactivated() override { applet.deselect(); }

 private:
  Bytes ats_;
};

}  // namespace vexa::virtual_reader
