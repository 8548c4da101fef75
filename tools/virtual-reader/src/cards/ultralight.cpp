/*
 * Emulates the page memory of the Ultralight family. A table of per-model layouts gives the page
 * count and the positions of the dynamic lock and configuration pages. The constructor builds
 * factory memory from a layout and a UID. read and write enforce the static locks, dynamic locks
 * and password settings, all of which are kept inside memory_ itself, so loading a dump with
 * setMemory also loads its protection state. pagesKnown_ marks where the pages that neither read
 * nor write will touch begin.
 */
#include "cards/ultralight.h"

#include <algorithm>

#include "vexa_virtual_reader.h"

namespace vexa::virtual_reader {
namespace {

// One ATQA and SAK for every model here, handed to the Type A base class.
constexpr std::array<std::uint8_t, 2> kAtqa = {0x44, 0x00};
constexpr std::uint8_t kSak = 0x00;
constexpr std::uint8_t kInternalByte = 0x48;

constexpr std::array<std::uint8_t, Ultralight::kPageSize> kNoCapabilityContainer = {0, 0, 0, 0};
// MOD or MIRROR, RFUI, RFUI or MIRROR_PAGE, AUTH0 FF: no page protected.
constexpr std::array<std::uint8_t, Ultralight::kPageSize> kEv1Cfg0 = {0x00, 0x00, 0x00, 0xFF};
constexpr std::array<std::uint8_t, Ultralight::kPageSize> kNtagCfg0 = {0x04, 0x00, 0x00, 0xFF};

// Columns: model, pages, dynamic lock page, pages per lock bit, lock bits per freeze bit, first
// configuration page, capability container, CFG0. For example, the NTAG213 has 45 pages, its
// dynamic lock page is 40, each lock bit covers 2 pages and each freeze bit 4 lock bits, and CFG0,
// CFG1, PWD and PACK are pages 41 to 44.
constexpr Ultralight::Layout kLayouts[] = {
    {UltralightType::kUltralight, 16, 0, 0, 0, 0, kNoCapabilityContainer, {}},
    {UltralightType::kUltralightEv1_11, 20, 0, 0, 0, 0x10, kNoCapabilityContainer, kEv1Cfg0},
    {UltralightType::kUltralightEv1_21, 41, 0x24, 2, 4, 0x25, kNoCapabilityContainer, kEv1Cfg0},
    {UltralightType::kNtag213, 45, 0x28, 2, 4, 0x29, {0xE1, 0x10, 0x12, 0x00}, kNtagCfg0},
    {UltralightType::kNtag215, 135, 0x82, 16, 2, 0x83, {0xE1, 0x10, 0x3E, 0x00}, kNtagCfg0},
    {UltralightType::kNtag216, 231, 0xE2, 16, 2, 0xE3, {0xE1, 0x10, 0x6D, 0x00}, kNtagCfg0},
};

// Positions within the memory.
constexpr int kBcc0At = 3;
constexpr int kUidSecondPartAt = 4;
constexpr int kBcc1At = 8;
constexpr int kInternalAt = 9;
constexpr int kLock0At = 10;
constexpr int kLock1At = 11;
// UID bytes 0 to 2 fill page 0 before BCC0; UID bytes 3 to 6 fill page 1.
constexpr int kUidFirstPart = 3;

// Static lock byte 0: bit 0 freezes the OTP lock bit, bit 1 the lock bits
// of pages 4 to 9, bit 2 those of pages 10 to 15; bit 3 locks the OTP page,
// bits 4 to 7 pages 4 to 7. Lock byte 1: bits 0 to 7 lock pages 8 to 15.
constexpr std::uint8_t kFreezeOtpLock = 0x01;
constexpr std::uint8_t kFreezeLow = 0x02;
constexpr std::uint8_t kFreezeHigh = 0x04;
constexpr std::uint8_t kOtpLock = 0x08;
constexpr std::uint8_t kLock0PageBits = 0xF0;
constexpr std::uint8_t kLock1LowPages = 0x03;   // pages 8 and 9
constexpr std::uint8_t kLock1HighPages = 0xFC;  // pages 10 to 15
constexpr int kLock0FirstPage = 4;
constexpr int kLock0PageBitShift = 4;
constexpr int kLock1FirstPage = 8;
constexpr int kStaticLockLastPage = 15;

// The dynamic lock bytes 0 and 1 hold one lock bit per group of pages from
// page 16 on, byte 2 the block-locking bits. The configuration pages:
// CFG0, CFG1, PWD, PACK.
constexpr int kFirstDynamicPage = 16;
constexpr int kDynamicFreezeByte = 2;
constexpr int kByteBits = 8;
constexpr int kCfg0Offset = 0;  // from the first configuration page
constexpr int kCfg1Offset = 1;
constexpr int kPwdOffset = 2;
constexpr int kPackOffset = 3;
constexpr int kAuth0Byte = 3;                  // in CFG0
constexpr int kAccessByte = 0;                 // in CFG1
constexpr std::uint8_t kAccessProt = 0x80;     // protection covers reading too
constexpr std::uint8_t kAccessCfgLock = 0x40;  // CFG0 and CFG1 locked for good
constexpr std::array<std::uint8_t, Ultralight::kPageSize> kFactoryCfg1 = {0x00, 0x05, 0x00, 0x00};
constexpr std::uint8_t kFactoryPasswordByte = 0xFF;

}  // namespace

// A model missing from the table gets the first row, the plain Ultralight; callers check
// emulates() first.
const Ultralight::Layout& Ultralight::layout(UltralightType model) {
  for (const Layout& l : kLayouts) {
    if (l.model == model) return l;
  }
  return kLayouts[0];
}

bool Ultralight::emulates(UltralightType model) {
  return std::any_of(std::begin(kLayouts), std::end(kLayouts),
                     [&](const Layout& l) { return l.model == model; });
}

// layout_ refers into the static kLayouts, so it outlives the card. memory_ starts zeroed and
// every page starts known. writeUidBytes reads UID bytes 0 to 6, so the UID must have 7 bytes.
Ultralight::Ultralight(UltralightType model, Bytes uid)
    : Iso14443aCard(std::move(uid), kAtqa, kSak),
      layout_(layout(model)),
      memory_(static_cast<std::size_t>(layout_.pages * kPageSize)),
      pagesKnown_(layout_.pages) {
  memory_[kInternalAt] = kInternalByte;
  writeUidBytes();
  std::copy(layout_.capabilityContainer.begin(), layout_.capabilityContainer.end(),
            memory_.begin() + kOtpPage * kPageSize);
  if (hasConfig()) {
    const int cfg = layout_.configPage;
    std::copy(layout_.factoryCfg0.begin(), layout_.factoryCfg0.end(), &at(cfg + kCfg0Offset, 0));
    std::copy(kFactoryCfg1.begin(), kFactoryCfg1.end(), &at(cfg + kCfg1Offset, 0));
    std::fill_n(&at(cfg + kPwdOffset, 0), kPageSize, kFactoryPasswordByte);
  }
}

void Ultralight::writeUidBytes() {
  const Bytes& u = uid();
  for (int i = 0; i < kUidFirstPart; ++i) memory_[i] = u[i];
  // BCC0 is the cascade tag XOR UID bytes 0 to 2; BCC1 is the XOR of UID bytes 3 to 6.
  memory_[kBcc0At] = kCascadeTag ^ u[0] ^ u[1] ^ u[2];
  for (int i = 0; i < kPageSize; ++i) memory_[kUidSecondPartAt + i] = u[kUidFirstPart + i];
  memory_[kBcc1At] = u[3] ^ u[4] ^ u[5] ^ u[6];
}

// A short dump leaves the remaining memory zero and a long one is cut to the card's size.
// Rewriting the UID bytes afterwards means a dump holding another UID still carries this card's
// UID and check bytes.
void Ultralight::setMemory(ByteView memory) {
  std::fill(memory_.begin(), memory_.end(), 0);
  std::copy_n(memory.begin(), std::min(memory.size(), memory_.size()), memory_.begin());
  writeUidBytes();
}

// AUTH0 in CFG0 is the first protected page. Pages from it on are refused for writes, and for
// reads only when the PROT bit of ACCESS is set. With the factory AUTH0 of 0xFF, no page of these
// models is protected.
bool Ultralight::passwordProtected(int page, bool forRead) const {
  if (!hasConfig()) return false;
  const int cfg = layout_.configPage;
  if (page < at(cfg + kCfg0Offset, kAuth0Byte)) return false;
  return !forRead || (at(cfg + kCfg1Offset, kAccessByte) & kAccessProt);
}

DetailCode Ultralight::read(int page, ReadResult& out) const {
  if (page < 0 || page >= pageCount()) return detail::kBadBlock;
  for (int p = 0; p < kReadPages; ++p) {
    // The read wraps round: on the NTAG213, reading from page 43 returns pages 43, 44, 0 and 1.
    const int from = (page + p) % pageCount();
    // A single refused page fails the whole read, and the pages before it may already be in out.
    if (passwordProtected(from, true) || from >= pagesKnown_) return detail::kAccessDenied;
    const bool secret = hasConfig() && (from == layout_.configPage + kPwdOffset ||
                                        from == layout_.configPage + kPackOffset);
    for (int i = 0; i < kPageSize; ++i) out[p * kPageSize + i] = secret ? 0 : at(from, i);
  }
  return kDone;
}

// Only pages from 16 up to, but not including, the dynamic lock page are covered. The lock bit
// index is (page - 16) / pagesPerLockBit, spread over bytes 0 and 1. For example, NTAG213 page 21
// gives (21-16)/2 = 2, which is bit 2 of byte 0.
bool Ultralight::dynamicallyLocked(int page) const {
  const int dyn = layout_.dynamicLockPage;
  if (!hasDynamicLock() || page < kFirstDynamicPage || page >= dyn) return false;
  const int bit = (page - kFirstDynamicPage) / layout_.pagesPerLockBit;
  return at(dyn, bit / kByteBits) & (1u << (bit % kByteBits));
}

// The OTP page uses bit 3 of lock byte 0, and pages 4 to 7 use bits 4 to 7 of that byte (page 5 is
// bit 5). Pages 8 to 15 use lock byte 1 (page 12 is bit 4). CFG0 and CFG1 follow CFGLCK. Every
// other page goes to the dynamic lock, which returns false from the dynamic lock page on, so PWD
// and PACK are never locked.
bool Ultralight::pageLocked(int page) const {
  if (page == kOtpPage) return at(kLockPage, 2) & kOtpLock;
  if (page <= kStaticLockLastPage) {
    if (page < kLock1FirstPage) {
      return memory_[kLock0At] & (1u << (page - kLock0FirstPage + kLock0PageBitShift));
    }
    return memory_[kLock1At] & (1u << (page - kLock1FirstPage));
  }
  if (hasConfig()) {
    const int cfg = layout_.configPage;
    if (page == cfg + kCfg0Offset || page == cfg + kCfg1Offset) {
      return at(cfg + kCfg1Offset, kAccessByte) & kAccessCfgLock;
    }
  }
  return dynamicallyLocked(page);
}

// Lock bits are only ever ORed in. A bit is set only when the freeze bit bit /
// lockBitsPerFreezeBit is still clear; on the NTAG213, lock bit 9 is governed by freeze bit 2.
// Data byte 3 is ignored.
void Ultralight::writeDynamicLock(ByteView data) {
  const int dyn = layout_.dynamicLockPage;
  const std::uint8_t freeze = at(dyn, kDynamicFreezeByte);
  for (int byte = 0; byte < kDynamicFreezeByte; ++byte) {
    for (int b = 0; b < kByteBits; ++b) {
      const int bit = byte * kByteBits + b;
      const bool frozen = freeze & (1u << (bit / layout_.lockBitsPerFreezeBit));
      if (!frozen && (data[byte] & (1u << b))) at(dyn, byte) |= static_cast<std::uint8_t>(1u << b);
    }
  }
  // The freeze bits are ORed in after the lock bits, so a write that sets both a lock bit and its
  // freeze bit still sets the lock bit.
  at(dyn, kDynamicFreezeByte) |= data[kDynamicFreezeByte];
}

// The checks run in this order: range and size, then the read-only pages 0 and 1, then password
// and unknown pages, then the two lock pages, then ordinary locks. Every refusal except a bad
// range or size calls dropOut first.
DetailCode Ultralight::write(int page, ByteView data) {
  if (page < 0 || page >= pageCount() || data.size() != kPageSize) return detail::kBadBlock;
  if (page < kLockPage) {
    dropOut();
    return detail::kReadOnly;
  }
  if (passwordProtected(page, false) || page >= pagesKnown_) {
    dropOut();
    return detail::kAccessDenied;
  }
  // Only data bytes 2 and 3 are used; the UID and BCC1 bytes in page 2 never change. For example,
  // if kFreezeLow is set and 0xFF is written to byte 2, 0x0F is ORed in, because 0xF0 is frozen.
  if (page == kLockPage) {
    const std::uint8_t lock0 = memory_[kLock0At];
    std::uint8_t frozen0 = 0;
    std::uint8_t frozen1 = 0;
    if (lock0 & kFreezeOtpLock) frozen0 |= kOtpLock;
    if (lock0 & kFreezeLow) {
      frozen0 |= kLock0PageBits;
      frozen1 |= kLock1LowPages;
    }
    if (lock0 & kFreezeHigh) frozen1 |= kLock1HighPages;
    memory_[kLock0At] |= data[2] & static_cast<std::uint8_t>(~frozen0);
    memory_[kLock1At] |= data[3] & static_cast<std::uint8_t>(~frozen1);
    return kDone;
  }
  if (hasDynamicLock() && page == layout_.dynamicLockPage) {
    writeDynamicLock(data);
    return kDone;
  }
  // This runs after the lock pages are handled, so the lock pages themselves are never refused as
  // locked.
  if (pageLocked(page)) {
    dropOut();
    return detail::kReadOnly;
  }
  for (int i = 0; i < kPageSize; ++i) {
    // OTP bits can be set but never cleared.
    if (page == kOtpPage) {
      at(page, i) |= data[i];
    } else {
      at(page, i) = data[i];
    }
  }
  return kDone;
}

}  // namespace vexa::virtual_reader
