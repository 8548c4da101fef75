// What the tool knows about the cards beyond what card-image models
// (vexa::card_image): Type A UIDs, the Ultralight pages the library
// reaches, the Type B answer to request, ISO/IEC 15693 UIDs and system
// information, and how to tell how much of a reply buffer a call filled
// when the library does not say.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vexa/card_image/image.hpp>

#include "hex.h"
#include "library.h"

namespace vexa::cli {

// A block or page number is one byte.
inline constexpr int kMostBlockNumber = UINT8_MAX;

// ---- Type A ----
// Cascade tag: the first byte of cascade level 1 of a 7-byte UID.
inline constexpr std::uint8_t kCascadeTag = 0x88;
inline constexpr int kTypeASerialSize = 4;
// The most cards one anticollision round of the tool separates.
inline constexpr int kMostTypeACards = 8;
inline constexpr int kUltralightUidSize = 7;
// UL_HLRead answers four pages from the page it is given, wrapping round to
// page 0 after the card's last; the library takes pages 0 to 15 only (and
// UL_HLWrite pages 1 to 15), so the pages of a larger card (NTAG) past 15
// show only in a read from page 13, 14 or 15, up to page 18.
inline constexpr int kUltralightPageSize = static_cast<int>(card_image::kPageSize);
inline constexpr int kUltralightPagesPerRead = 4;
// Page 2 holds the lock bytes, page 3 the one-time programmable bits.
inline constexpr int kLockPage = 2;
inline constexpr int kOtpPage = 3;
inline constexpr int kUltralightLibraryPages =
    static_cast<int>(facts(Fn::UL_HLRead).refusal("page")->highest) + 1;
// Whether four pages read from `first` wrapped round after page 15: the
// pages past 15 equal pages 0 on (`start`, as read from page 0).
bool wrapsAfterPage15(int first, ByteView read, ByteView start);

// ---- Type B ----
// The identity serial MF_TypeB_IdSerial answers.
inline constexpr std::size_t kIdSerialSize = 8;
struct Atqb {
  Bytes pupi, applicationData, protocolInfo;
};
// 0x50, then PUPI (4), application data (4), protocol info (3 or more).
std::optional<Atqb> parseAtqb(ByteView answer);

// ---- ISO/IEC 15693 ----
inline constexpr int kIso15693UidSize = static_cast<int>(card_image::kIso15693UidSize);
inline constexpr int kInventoryRecordSize = 10;  // response flags, DSFID, UID
inline constexpr int kMostInventoryRecords = 24;
inline constexpr int kSysInfoSize = 15;

// The library carries UIDs least significant byte first; people write them
// most significant first (E0 ...). These turn one into the other.
Bytes uidFromWire(ByteView wire);
Bytes uidToWire(ByteView written);

struct SystemInfo {
  std::uint8_t infoFlags = 0;
  Bytes uid;  // as written
  std::optional<std::uint8_t> dsfid, afi, icReference;
  std::optional<int> blocks, blockSize;
};
// The response flags byte, then the information flags and what they announce.
std::optional<SystemInfo> parseSystemInfo(ByteView sysInfo);

// ---- reply buffers whose filled length the library does not report ----
// A buffer set to a pattern that depends on the position, so that the end
// of what a call wrote can be found: a written byte equals the pattern at
// its position only by chance.
class ReplyBuffer {
 public:
  static constexpr std::size_t kSize = 128;
  static constexpr std::uint8_t kPatternStart = 0xA5;
  static constexpr std::uint8_t kPatternStep = 0x3B;
  // A second pattern that differs from the first at every position but 0,
  // and one whose first byte is zero, where a call's detail byte lands.
  static constexpr std::uint8_t kOtherPatternStep = 0x5D;
  explicit ReplyBuffer(std::uint8_t start = kPatternStart, std::uint8_t step = kPatternStep);
  std::uint8_t* data() { return bytes_.data(); }
  // One past the last byte that differs from the pattern.
  std::size_t written() const;
  // For a reply copied with its check byte last (TypeB_TransCOS): the
  // shortest length n, from written() on, whose byte n-1 is the XOR of n,
  // `status` and the bytes before it.
  std::optional<std::size_t> checkedLength(std::uint8_t status) const;
  Bytes first(std::size_t n) const { return Bytes(bytes_.begin(), bytes_.begin() + n); }
  std::uint8_t patternAt(std::size_t i) const {
    return static_cast<std::uint8_t>(start_ + i * step_);
  }

 private:
  std::uint8_t start_, step_;
  std::array<std::uint8_t, kSize> bytes_;
};

}  // namespace vexa::cli
