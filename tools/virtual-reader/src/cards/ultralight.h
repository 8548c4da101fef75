// The MIFARE Ultralight, Ultralight EV1 (MF0UL11, MF0UL21) and
// NTAG213/215/216: pages of 4 bytes; pages 0 and 1 and half of page 2 hold
// the 7-byte UID, page 2 ends in the static lock bytes, page 3 is one-time
// programmable (an NTAG's capability container). The EV1 and the NTAG add
// configuration pages: AUTH0 and ACCESS decide which pages a reader without
// the password may write and read, and the password and its acknowledgement
// read as zeros. The larger ones add dynamic lock bytes for the pages from
// 16 on.
#pragma once

#include <array>
#include <cstdint>
#include <vector>
#include <vexa/card_image/image.hpp>

#include "cards/card.h"

namespace vexa::virtual_reader {

// The models, as the card-image library names them (the reader emulates
// all but kUnknown and kUltralightC).
using UltralightType = card_image::UltralightType;

class Ultralight : public Iso14443aCard {
 public:
  static constexpr int kPageSize = 4;
  static constexpr int kReadPages = 4;  // one READ returns four pages
  static constexpr int kLockPage = 2;
  static constexpr int kOtpPage = 3;
  static constexpr int kFirstDataPage = 4;
  static constexpr int kMaxPages = 231;  // the NTAG216
  using ReadResult = std::array<std::uint8_t, kReadPages * kPageSize>;

  struct Layout {
    UltralightType model;
    int pages;
    // The dynamic lock page (0: none): one lock bit for a group of pages
    // from page 16 on, and bits that freeze groups of those lock bits.
    int dynamicLockPage;
    int pagesPerLockBit;
    int lockBitsPerFreezeBit;
    // The configuration pages CFG0, CFG1, PWD and PACK from this page on
    // (0: none, the Ultralight).
    int configPage;
    // The capability container (OTP page) and CFG0 as they leave the factory.
    std::array<std::uint8_t, kPageSize> capabilityContainer;
    std::array<std::uint8_t, kPageSize> factoryCfg0;
  };
  static const Layout& layout(UltralightType model);
  // Whether the reader emulates this model.
  static bool emulates(UltralightType model);

  // A card as it leaves the factory, with the UID in pages 0 to 2.
  Ultralight(UltralightType model, Bytes uid);

  // Its row of the card types (defined with its codec, in ultralight_entry.cpp).
  static const CardTypeRow& cardType();
  const CardTypeRow& type() const override { return cardType(); }
  UltralightType model() const { return layout_.model; }
  int pageCount() const { return layout_.pages; }

  const Bytes& memory() const { return memory_; }
  // Sets memory as stored in the field file or a card image (pageCount()
  // pages); the UID bytes and their check bytes stay as the UID gives them.
  void setMemory(ByteView memory);
  // The pages from `pages` on were not read by the tool that made the
  // card's dump: they can be neither read nor written.
  void setPagesKnown(int pages) { pagesKnown_ = pages; }
  int pagesKnown() const { return pagesKnown_; }

  // Four pages from `page` on, wrapping round after the last page; fails
  // with kBadBlock past the last page, kAccessDenied for pages the
  // password protects from reading.
  DetailCode read(int page, ReadResult& out) const;
  // Lock pages and the OTP page take bits ORed in; locked pages refuse.
  DetailCode write(int page, ByteView data);

 private:
  bool hasConfig() const { return layout_.configPage != 0; }
  bool hasDynamicLock() const { return layout_.dynamicLockPage != 0; }
  bool pageLocked(int page) const;
  bool dynamicallyLocked(int page) const;
  bool passwordProtected(int page, bool forRead) const;
  void writeDynamicLock(ByteView data);
  std::uint8_t& at(int page, int byte) { return memory_[page * kPageSize + byte]; }
  std::uint8_t at(int page, int byte) const { return memory_[page * kPageSize + byte]; }
  void writeUidBytes();

  const Layout& layout_;
  Bytes memory_;
  int pagesKnown_;
};

}  // namespace vexa::virtual_reader
