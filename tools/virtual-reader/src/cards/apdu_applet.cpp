/*
 * Answers short-length command APDUs for one application with one binary file. Apdu::parse splits
 * a command into header, data and Le by ISO/IEC 7816-4 case. ApduApplet::process sends
 * interindustry-class commands to SELECT, READ BINARY, UPDATE BINARY or GET CHALLENGE. SELECT by
 * name sets the selection that both file commands require, and SELECT of the master file clears
 * it. Every reply is data followed by a two-byte status word.
 */
#include "cards/apdu_applet.h"

#include <algorithm>

#include "json_entry.h"

namespace vexa::virtual_reader {
namespace {

constexpr std::uint8_t kInterindustryClass = 0x00;
constexpr std::uint8_t kInsSelect = 0xA4;
constexpr std::uint8_t kInsReadBinary = 0xB0;
constexpr std::uint8_t kInsUpdateBinary = 0xD6;
constexpr std::uint8_t kInsGetChallenge = 0x84;
constexpr std::uint8_t kSelectByName = 0x04;
constexpr std::uint8_t kSelectById = 0x00;
constexpr std::uint8_t kMasterFileHigh = 0x3F;
constexpr std::uint8_t kMasterFileLow = 0x00;
constexpr std::uint8_t kShortFileIdFlag = 0x80;  // P1 bit 8 of READ/UPDATE BINARY
constexpr int kHeaderSize = 4;
constexpr int kShortLeMax = 256;
constexpr int kOffsetHighBits = 8;
constexpr std::size_t kMaxAid = 16;
constexpr std::size_t kMaxFile = 0x7FFF;
constexpr int kByteBits = 8;
constexpr std::uint8_t kByteMask = 0xFF;
// Shifts of Marsaglia's 32-bit xorshift generator.
constexpr int kXorshiftA = 13;
constexpr int kXorshiftB = 17;
constexpr int kXorshiftC = 5;

}  // namespace

bool Apdu::parse(ByteView bytes, Apdu& out) {
  if (bytes.size() < kHeaderSize) return false;
  // out is reset before the body is examined, so nothing from an earlier parse lingers; on a false
  // return it still holds the header.
  out = Apdu{};
  out.cla = bytes[0];
  out.ins = bytes[1];
  out.p1 = bytes[2];
  out.p2 = bytes[3];
  const ByteView body = bytes.subspan(kHeaderSize);
  if (body.empty()) return true;  // case 1
  if (body.size() == 1) {         // case 2
    out.hasLe = true;
    out.le = body[0];
    return true;
  }
  // With two or more body bytes, the first is Lc. The body must then be Lc data bytes (case 3), or
  // those plus a trailing Le (case 4). Example: body 02 AA BB 00 is case 4, with data AA BB and Le
  // 0.
  const std::size_t lc = body[0];
  // An Lc of zero fits neither short case, so such a body is rejected.
  if (lc == 0) return false;
  if (body.size() == 1 + lc) {  // case 3
    out.data.assign(body.begin() + 1, body.end());
    return true;
  }
  if (body.size() == 2 + lc) {  // case 4
    out.data.assign(body.begin() + 1, body.end() - 1);
    out.hasLe = true;
    out.le = body.back();
    return true;
  }
  return false;
}

// The status word is appended high byte first, so 0x6A82 ends the reply with 6A 82.
Bytes withStatusWord(Bytes data, std::uint16_t statusWord) {
  data.push_back(static_cast<std::uint8_t>(statusWord >> kByteBits));
  data.push_back(static_cast<std::uint8_t>(statusWord & kByteMask));
  return data;
}

Bytes ApduApplet::process(const Apdu& apdu) {
  // Any CLA other than 00 is refused with 6E 00 before INS is looked at.
  if (apdu.cla != kInterindustryClass) return withStatusWord({}, sw::kUnknownClass);
  switch (apdu.ins) {
    case kInsSelect:
      return select(apdu);
    case kInsReadBinary:
      return readBinary(apdu);
    case kInsUpdateBinary:
      return updateBinary(apdu);
    case kInsGetChallenge:
      return challenge(apdu);
    default:
      return withStatusWord({}, sw::kUnknownInstruction);
  }
}

Bytes ApduApplet::select(const Apdu& apdu) {
  if (apdu.p1 == kSelectByName) {
    // An empty aid never matches, so an applet without an aid cannot be selected.
    if (!aid.empty() && apdu.data == aid) {
      selected_ = true;
      return withStatusWord({}, sw::kOk);
    }
    return withStatusWord({}, sw::kNotFound);
  }
  if (apdu.p1 == kSelectById) {
    // Only the ID 3F 00 is accepted, and selecting it clears the application selection.
    if (apdu.data == Bytes{kMasterFileHigh, kMasterFileLow}) {
      selected_ = false;
      return withStatusWord({}, sw::kOk);
    }
    return withStatusWord({}, sw::kNotFound);
  }
  return withStatusWord({}, sw::kWrongP1P2);
}

Bytes ApduApplet::readBinary(const Apdu& apdu) const {
  if (!selected_) return withStatusWord({}, sw::kNotSatisfied);
  if (apdu.p1 & kShortFileIdFlag) return withStatusWord({}, sw::kWrongP1P2);
  // P1 is the high byte of the offset and P2 the low byte, with bit 8 already refused. Example: P1
  // 01, P2 10 gives offset 0x110, which is 272.
  const std::size_t offset = (static_cast<std::size_t>(apdu.p1) << kOffsetHighBits) | apdu.p2;
  // An offset equal to the file size passes and reads zero bytes.
  if (offset > file.size()) return withStatusWord({}, sw::kOffsetOutside);
  // An absent or zero Le asks for up to 256 bytes, which the next step caps at kMaxResponseData.
  // An explicit Le above 124 gets 6C 7C, which names the length to ask for instead.
  const int wanted = !apdu.hasLe || apdu.le == 0 ? kShortLeMax : apdu.le;
  if (apdu.hasLe && apdu.le != 0 && wanted > kMaxResponseData) {
    return withStatusWord({}, sw::kWrongLe | kMaxResponseData);
  }
  const std::size_t available = file.size() - offset;
  const std::size_t count = std::min<std::size_t>(
      {available, static_cast<std::size_t>(wanted), static_cast<std::size_t>(kMaxResponseData)});
  Bytes data(file.begin() + static_cast<std::ptrdiff_t>(offset),
             file.begin() + static_cast<std::ptrdiff_t>(offset + count));
  // Only an explicit, nonzero Le that the file cannot fill gives 62 82. Example: a 10-byte file,
  // offset 4, Le 8 returns 6 bytes and 62 82. Without Le, whatever is left comes back with 90 00.
  const bool shortOfLe = apdu.hasLe && apdu.le != 0 && count < static_cast<std::size_t>(wanted);
  return withStatusWord(std::move(data), shortOfLe ? sw::kEndOfFile : sw::kOk);
}

Bytes ApduApplet::updateBinary(const Apdu& apdu) {
  if (!selected_) return withStatusWord({}, sw::kNotSatisfied);
  if (apdu.p1 & kShortFileIdFlag) return withStatusWord({}, sw::kWrongP1P2);
  // UPDATE BINARY must carry data and no Le; otherwise the reply is 67 00.
  if (apdu.data.empty() || apdu.hasLe) return withStatusWord({}, sw::kWrongLength);
  const std::size_t offset = (static_cast<std::size_t>(apdu.p1) << kOffsetHighBits) | apdu.p2;
  // The data must fit wholly inside the file, which never grows.
  if (offset + apdu.data.size() > file.size()) return withStatusWord({}, sw::kOffsetOutside);
  std::copy(apdu.data.begin(), apdu.data.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  return withStatusWord({}, sw::kOk);
}

Bytes ApduApplet::challenge(const Apdu& apdu) {
  // Le must be 1 to 124, and the command must carry no data.
  if (!apdu.hasLe || apdu.le == 0 || apdu.le > kMaxResponseData || !apdu.data.empty()) {
    return withStatusWord({}, sw::kWrongLength);
  }
  Bytes data;
  // Each byte is the low byte of the state after one xorshift step. The state persists across
  // calls, and adoptSessionOf copies it, so the sequence continues rather than restarting.
  for (int i = 0; i < apdu.le; ++i) {
    random_ ^= random_ << kXorshiftA;
    random_ ^= random_ >> kXorshiftB;
    random_ ^= random_ << kXorshiftC;
    data.push_back(static_cast<std::uint8_t>(random_));
  }
  return withStatusWord(std::move(data), sw::kOk);
}

void ApduApplet::readEntry(const EntryReader& entry) {
  // A missing key leaves the current value. The aid may be up to 16 bytes, and the file up to
  // 0x7FFF bytes, the reach of a 15-bit offset.
  if (entry.has("aid")) aid = entry.at("aid").bytes(0, kMaxAid);
  if (entry.has("file")) file = entry.at("file").bytes(0, kMaxFile);
}

void ApduApplet::writeEntry(EntryWriter& out) const {
  out.entry["aid"] = toHex(aid);
  out.entry["file"] = toHex(file);
}

}  // namespace vexa::virtual_reader
