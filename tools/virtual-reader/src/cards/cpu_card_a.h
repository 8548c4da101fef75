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
  // TL, T0 (FSCI 8: 256-byte frames; TA, TB, TC follow), TA (106 kbit/s
  // only), TB (FWI 7, SFGI 0), TC (no NAD, CID supported).
  static constexpr std::array<std::uint8_t, 5> kDefaultAts = {0x05, 0x78, 0x80, 0x70, 0x02};

  // Every such card answers RATS: without an ATS of its own it has the
  // default one.
  CpuCardA(Bytes uid, std::array<std::uint8_t, 2> atqa, Bytes ats)
      : Iso14443aCard(std::move(uid), atqa, kSak),
        ats_(ats.empty() ? Bytes(kDefaultAts.begin(), kDefaultAts.end()) : std::move(ats)) {}

  // Its row of the card types (defined with its codec, in cpu_card_a_entry.cpp).
  static const CardTypeRow& cardType();
  const CardTypeRow& type() const override { return cardType(); }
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
