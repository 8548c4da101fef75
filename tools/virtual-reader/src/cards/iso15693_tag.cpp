/*
 * Answers ISO/IEC 15693 requests for one tag. process reads the flags and command code and handles
 * inventory, select and stay-quiet itself. It decides whether a request is for this tag by its
 * address, the select flag or its quiet state, and passes the rest to execute. A reply starts with
 * the success flag, or is the error flag with one code; nullopt means the tag stays silent. Range
 * commands check every block before touching any, so a failing request changes nothing.
 */
#include "cards/iso15693_tag.h"

#include <algorithm>

namespace vexa::virtual_reader {
namespace {

using namespace iso15693;

constexpr std::uint8_t kAllInfoFlags = 0x0F;  // DSFID, AFI, memory size, IC reference
constexpr std::uint8_t kBlockLocked = 0x01;
constexpr std::uint8_t kAnyAfi = 0x00;
constexpr int kMaxMaskBits = 64;
constexpr int kByteBits = 8;
constexpr std::size_t kRequestHeader = 2;  // flags and command code

Bytes ok(Bytes data = {}) {
  data.insert(data.begin(), kResponseOk);
  return data;
}

Bytes error(std::uint8_t code) { return Bytes{kResponseError, code}; }

}  // namespace

std::optional<Bytes> Iso15693Tag::process(ByteView request) {
  if (request.size() < kRequestHeader) return std::nullopt;
  const std::uint8_t flags = request[0];
  const std::uint8_t command = request[1];
  ByteView rest = request.subspan(kRequestHeader);

  if (flags & kFlagInventory) {
    // With the inventory flag set, only the inventory command is answered, and never by a quiet
    // tag.
    if (command != kInventory || state == Iso15693State::kQuiet) return std::nullopt;
    return inventory(flags, rest);
  }

  const bool addressed = flags & kFlagAddress;
  const bool selectOnly = flags & kFlagSelect;
  // Address and select flags together get no answer.
  if (addressed && selectOnly) return std::nullopt;
  bool forThisTag = false;
  if (addressed) {
    if (rest.size() < kUidSize) return std::nullopt;
    // The UID follows the header and is compared byte for byte with this tag's; it is consumed
    // whether or not it matches.
    forThisTag = std::equal(uid.begin(), uid.end(), rest.begin());
    rest = rest.subspan(kUidSize);
  }

  if (command == kSelect) {
    if (!addressed) return std::nullopt;
    // A select addressed to another tag silently returns this tag from SELECTED to READY.
    if (!forThisTag) {
      if (state == Iso15693State::kSelected) state = Iso15693State::kReady;
      return std::nullopt;
    }
    state = Iso15693State::kSelected;
    return ok();
  }
  if (command == kStayQuiet) {
    if (forThisTag) state = Iso15693State::kQuiet;
    return std::nullopt;  // never answered
  }

  // Addressed requests reach only the named tag, select-flag requests only a selected tag, and
  // other requests any tag that is not quiet.
  if (addressed) {
    if (!forThisTag) return std::nullopt;
  } else if (selectOnly) {
    if (state != Iso15693State::kSelected) return std::nullopt;
  } else if (state == Iso15693State::kQuiet) {
    return std::nullopt;
  }
  return execute(flags, command, rest);
}

std::optional<Bytes> Iso15693Tag::inventory(std::uint8_t flags, ByteView params) const {
  if (flags & kFlagAfi) {
    // With the AFI flag set, the AFI byte comes first, and 0 matches any tag.
    if (params.empty()) return std::nullopt;
    const std::uint8_t wanted = params[0];
    params = params.subspan(1);
    if (wanted != kAnyAfi && wanted != afi) return std::nullopt;
  }
  if (params.empty()) return std::nullopt;
  const int maskBits = params[0];
  // The mask length in bits is rounded up to whole bytes; for example, 12 bits need 2 bytes. The
  // parameters must be exactly the length byte plus the mask.
  const std::size_t maskBytes = (static_cast<std::size_t>(maskBits) + kByteBits - 1) / kByteBits;
  if (maskBits > kMaxMaskBits || params.size() != 1 + maskBytes) return std::nullopt;
  // Bits are compared from the least significant bit of the UID's first byte upward. Example: mask
  // length 4 with value 05 matches a UID whose first byte has low nibble 5.
  for (int bit = 0; bit < maskBits; ++bit) {
    const int byte = bit / kByteBits;
    const int shift = bit % kByteBits;
    if (((uid[byte] >> shift) & 1) != ((params[1 + byte] >> shift) & 1)) return std::nullopt;
  }
  Bytes data{dsfid};
  append(data, uid);
  return ok(std::move(data));
}

Bytes Iso15693Tag::execute(std::uint8_t flags, std::uint8_t command, ByteView p) {
  // Every command needs an exact parameter length; any other length gets the not-recognised error.
  auto needs = [&](std::size_t n) { return p.size() == n; };
  switch (command) {
    case kReadBlock:
      if (!needs(1)) return error(kErrorNotRecognised);
      return readBlocks(flags, p[0], 1);
    case kReadBlocks:
      if (!needs(2)) return error(kErrorNotRecognised);
      // The count byte is one less than the number of blocks: 0 means one block, and 255 means
      // 256.
      return readBlocks(flags, p[0], p[1] + 1);
    case kWriteBlock:
      if (!needs(1 + blockSize)) return error(kErrorNotRecognised);
      return writeBlocks(p[0], 1, p.subspan(1));
    case kWriteBlocks: {
      if (p.size() < 2) return error(kErrorNotRecognised);
      // Example: with 4-byte blocks, count byte 1 means 2 blocks, so 2 + 8 = 10 parameter bytes.
      const int count = p[1] + 1;
      if (!needs(2 + count * blockSize)) return error(kErrorNotRecognised);
      return writeBlocks(p[0], count, p.subspan(2));
    }
    case kLockBlock:
      if (!needs(1)) return error(kErrorNotRecognised);
      return lockBlock(p[0]);
    case kSecurityStatus:
      if (!needs(2)) return error(kErrorNotRecognised);
      return securityStatus(p[0], p[1] + 1);
    case kResetToReady:
      if (!needs(0)) return error(kErrorNotRecognised);
      state = Iso15693State::kReady;
      return ok();
    case kWriteAfi:
      if (!needs(1)) return error(kErrorNotRecognised);
      if (afiLocked) return error(kErrorLocked);
      afi = p[0];
      return ok();
    case kLockAfi:
      if (!needs(0)) return error(kErrorNotRecognised);
      if (afiLocked) return error(kErrorAlreadyLocked);
      afiLocked = true;
      return ok();
    case kWriteDsfid:
      if (!needs(1)) return error(kErrorNotRecognised);
      if (dsfidLocked) return error(kErrorLocked);
      dsfid = p[0];
      return ok();
    case kLockDsfid:
      if (!needs(0)) return error(kErrorNotRecognised);
      if (dsfidLocked) return error(kErrorAlreadyLocked);
      dsfidLocked = true;
      return ok();
    case kSystemInfo:
      if (!needs(0)) return error(kErrorNotRecognised);
      return systemInfo();
    default:
      return error(kErrorNotSupported);
  }
}

Bytes Iso15693Tag::readBlocks(std::uint8_t flags, int first, int count) const {
  // Only the first and last block of the range are checked.
  if (!blockExists(first) || !blockExists(first + count - 1)) {
    return error(kErrorBlockUnavailable);
  }
  Bytes data;
  for (int b = first; b < first + count; ++b) {
    // With the option flag set, each block's data is preceded by its lock status byte.
    if (flags & kFlagOption) data.push_back(locked[b] ? kBlockLocked : 0);
    append(data, blocks[b]);
  }
  return ok(std::move(data));
}

Bytes Iso15693Tag::writeBlocks(int first, int count, ByteView data) {
  if (!blockExists(first) || !blockExists(first + count - 1)) {
    return error(kErrorBlockUnavailable);
  }
  // All locks are checked before any copy, so a range containing one locked block writes nothing.
  for (int b = first; b < first + count; ++b) {
    if (locked[b]) return error(kErrorLocked);
  }
  for (int i = 0; i < count; ++i) {
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(i * blockSize), blockSize,
                blocks[first + i].begin());
  }
  return ok();
}

Bytes Iso15693Tag::lockBlock(int block) {
  if (!blockExists(block)) return error(kErrorBlockUnavailable);
  if (locked[block]) return error(kErrorAlreadyLocked);
  locked[block] = true;
  return ok();
}

Bytes Iso15693Tag::securityStatus(int first, int count) const {
  if (!blockExists(first) || !blockExists(first + count - 1)) {
    return error(kErrorBlockUnavailable);
  }
  Bytes data;
  for (int b = first; b < first + count; ++b) data.push_back(locked[b] ? kBlockLocked : 0);
  return ok(std::move(data));
}

Bytes Iso15693Tag::systemInfo() const {
  Bytes data{kAllInfoFlags};
  append(data, uid);
  data.push_back(dsfid);
  data.push_back(afi);
  // Memory size is reported as counts minus one. Example: 28 blocks of 4 bytes give 1B and 03.
  data.push_back(static_cast<std::uint8_t>(blocks.size() - 1));
  data.push_back(static_cast<std::uint8_t>(blockSize - 1));
  data.push_back(icReference);
  return ok(std::move(data));
}

}  // namespace vexa::virtual_reader
