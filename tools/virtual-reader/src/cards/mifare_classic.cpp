/*
 * Holds the card's blocks and carries out its commands under the access rules kept in each sector
 * trailer. A session starts with authenticate, which records one sector and key. Read, write and
 * the value commands then take the block's 3-bit access condition from its sector's trailer and
 * match it against the key used. Every refusal goes through refuse, which drops the card out, and
 * deactivation clears the authentication. A mask of unknown bytes runs beside the blocks: forget
 * sets it, writes clear it, and unknown bytes block keys, reads and value use.
 */
#include "cards/mifare_classic.h"

#include <algorithm>
#include <limits>

#include "vexa_virtual_reader.h"

namespace vexa::virtual_reader {
namespace {

// A table entry is ANDed with the mask of the key used, so kNever admits no key and kKeyAB admits
// either.
constexpr std::uint8_t kNever = 0x00;
constexpr std::uint8_t kKeyA = 0x01;
constexpr std::uint8_t kKeyB = 0x02;
constexpr std::uint8_t kKeyAB = kKeyA | kKeyB;

// Block count, SAK and ATQA per size: the Mini's 20 blocks are five 4-block sectors, and the 4K's
// 256 are 32 sectors of 4 plus 8 of 16.
constexpr MifareClassic::Model kModels[] = {
    {ClassicSize::kMini, 20, 0x09, {0x04, 0x00}},
    {ClassicSize::k1K, 64, 0x08, {0x04, 0x00}},
    {ClassicSize::k2K, 128, 0x19, {0x04, 0x00}},
    {ClassicSize::k4K, 256, 0x18, {0x02, 0x00}},
};
// In a 16-block sector each access condition covers five data blocks.
constexpr int kLargeSectorGroup = 5;
// A trailer is group 3, the fourth bit of each access nibble, in 4-block and 16-block sectors
// alike.
constexpr int kTrailerConditionIndex = 3;
constexpr std::array<std::uint8_t, 8> kManufacturerData = {0x62, 0x63, 0x64, 0x65,
                                                           0x66, 0x67, 0x68, 0x69};
constexpr std::uint8_t kTransportKeyByte = 0xFF;
constexpr std::array<std::uint8_t, 4> kTransportAccess = {0xFF, 0x07, 0x80, 0x69};

// Sector trailer layout.
constexpr int kKeyAAt = 0;
constexpr int kAccessAt = 6;
constexpr int kAccessBytes = 4;  // three access bytes and the general purpose byte
constexpr int kAccessConditionBytes = 3;
constexpr int kKeyBAt = 10;
// Block 0: a 4-byte UID, its check byte, SAK, ATQA, manufacturer data; or
// a 7-byte UID, SAK, ATQA, manufacturer data.
constexpr int kBccAt = 4;

constexpr int kNibbleBits = 4;
constexpr int kByteBits = 8;
constexpr std::uint8_t kNibble = 0x0F;

// Value block layout: value, its complement, value; address byte, its
// complement, address, complement.
constexpr int kValueSize = 4;
constexpr int kValueCopyAt = 8;
constexpr int kValueInverseAt = 4;
constexpr int kAddressAt = 12;

// Keys allowed per access condition (C1 C2 C3 read as a 3-bit number),
// data blocks: read, write, increment, decrement/transfer/restore.
constexpr std::uint8_t kDataAccess[8][4] = {
    {kKeyAB, kKeyAB, kKeyAB, kKeyAB},  // 000 transport
    {kKeyAB, kNever, kNever, kKeyAB},  // 001 value block, debit only
    {kKeyAB, kNever, kNever, kNever},  // 010 read only
    {kKeyB, kKeyB, kNever, kNever},    // 011
    {kKeyAB, kKeyB, kNever, kNever},   // 100
    {kKeyB, kNever, kNever, kNever},   // 101
    {kKeyAB, kKeyB, kKeyB, kKeyAB},    // 110 value block
    {kNever, kNever, kNever, kNever},  // 111 blocked
};

// Keys allowed for each trailer part under the trailer's own condition: writing key A, reading and
// writing the access bytes, and reading and writing key B.
struct TrailerAccess {
  std::uint8_t keyAWrite, accessRead, accessWrite, keyBRead, keyBWrite;
};
constexpr TrailerAccess kTrailerAccess[8] = {
    {kKeyA, kKeyA, kNever, kKeyA, kKeyA},      // 000
    {kKeyA, kKeyA, kKeyA, kKeyA, kKeyA},       // 001 transport
    {kNever, kKeyA, kNever, kKeyA, kNever},    // 010
    {kKeyB, kKeyAB, kKeyB, kNever, kKeyB},     // 011
    {kKeyB, kKeyAB, kNever, kNever, kKeyB},    // 100
    {kNever, kKeyAB, kKeyB, kNever, kNever},   // 101
    {kNever, kKeyAB, kNever, kNever, kNever},  // 110
    {kNever, kKeyAB, kNever, kNever, kNever},  // 111
};
// Conditions under which key B can be read, and so serves no access.
constexpr bool kKeyBReadable[8] = {true, true, true, false, false, false, false, false};

// Which of the access condition's four groups a block belongs to.
int conditionIndex(int block) {
  // In a 4-block sector each block has its own group. In a 16-block sector the group is the offset
  // divided by 5, so block 141 (offset 13 in sector 32) is group 2, and any trailer is group 3.
  const int sector = MifareClassic::sectorOf(block);
  const int inSector = block - MifareClassic::firstBlockOf(sector);
  if (MifareClassic::isTrailer(block)) return kTrailerConditionIndex;
  if (MifareClassic::blocksIn(sector) == MifareClassic::kSmallSectorBlocks) return inSector;
  return inSector / kLargeSectorGroup;
}

// Byte 6 holds inverted C1 low and inverted C2 high, byte 7 inverted C3 low and C1 high, and byte
// 8 C2 low and C3 high, one bit per group. Any mismatch gives nothing. For group 3 with C1 0x8, C2
// 0x0 and C3 0x8 the result is 0b101, condition 5.
std::optional<int> decodeCondition(const MifareClassic::Block& trailer, int indexInSector) {
  const std::uint8_t b6 = trailer[kAccessAt];
  const std::uint8_t b7 = trailer[kAccessAt + 1];
  const std::uint8_t b8 = trailer[kAccessAt + 2];
  const std::uint8_t c1 = b7 >> kNibbleBits;
  const std::uint8_t c2 = b8 & kNibble;
  const std::uint8_t c3 = b8 >> kNibbleBits;
  const bool consistent = ((~b6) & kNibble) == c1 && (((~b6) >> kNibbleBits) & kNibble) == c2 &&
                          ((~b7) & kNibble) == c3;
  if (!consistent) return std::nullopt;
  const int bit = indexInSector;
  return (((c1 >> bit) & 1) << 2) | (((c2 >> bit) & 1) << 1) | ((c3 >> bit) & 1);
}

// Least significant byte first: bytes 01 02 00 00 give 513, and the cast keeps a stored negative
// value negative.
std::int32_t readInt32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = kValueSize - 1; i >= 0; --i) v = (v << kByteBits) | p[i];
  return static_cast<std::int32_t>(v);
}

void writeInt32(std::uint8_t* p, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < kValueSize; ++i) {
    p[i] = static_cast<std::uint8_t>(v);
    v >>= kByteBits;
  }
}

// The value in bytes 0 to 3 must repeat in 8 to 11 and appear inverted in 4 to 7. The address in
// byte 12 must repeat in 14 and appear inverted in 13 and 15.
bool isValueFormat(const MifareClassic::Block& b) {
  for (int i = 0; i < kValueSize; ++i) {
    if (b[i] != b[kValueCopyAt + i] || b[i] != static_cast<std::uint8_t>(~b[kValueInverseAt + i]))
      return false;
  }
  const std::uint8_t a = b[kAddressAt];
  return b[kAddressAt + 2] == a && b[kAddressAt + 1] == static_cast<std::uint8_t>(~a) &&
         b[kAddressAt + 3] == static_cast<std::uint8_t>(~a);
}

}  // namespace

const MifareClassic::Model& MifareClassic::model(ClassicSize size) {
  for (const Model& m : kModels) {
    if (m.size == size) return m;
  }
  return kModels[1];
}

// Block 63 falls in sector 15, and block 200 in sector 32 + (200 − 128) / 16 = 36.
int MifareClassic::sectorOf(int block) {
  if (block < kFirstLargeSectorBlock) return block / kSmallSectorBlocks;
  return kSmallSectors + (block - kFirstLargeSectorBlock) / kLargeSectorBlocks;
}

int MifareClassic::firstBlockOf(int sector) {
  if (sector < kSmallSectors) return sector * kSmallSectorBlocks;
  return kFirstLargeSectorBlock + (sector - kSmallSectors) * kLargeSectorBlocks;
}

int MifareClassic::blocksIn(int sector) {
  return sector < kSmallSectors ? kSmallSectorBlocks : kLargeSectorBlocks;
}

MifareClassic::MifareClassic(ClassicSize size, Bytes uid)
    : MifareClassic(size, std::move(uid), model(size).atqa, model(size).sak) {}

MifareClassic::MifareClassic(ClassicSize size, Bytes uid, std::array<std::uint8_t, 2> atqa,
                             std::uint8_t sak)
    : Iso14443aCard(std::move(uid), atqa, sak),
      size_(size),
      blocks_(static_cast<std::size_t>(model(size).blocks)),
      unknown_(blocks_.size(), Mask{}) {
  Block& manufacturer = blocks_[0];
  // this->uid() reads the UID the base class now holds, because the uid parameter has been moved
  // from. A 4-byte UID fills bytes 0 to 3, its check byte 4, SAK 5, ATQA 6 and 7, and manufacturer
  // data 8 to 15. A 7-byte UID leaves room for six manufacturer bytes.
  auto at = std::copy(this->uid().begin(), this->uid().end(), manufacturer.begin());
  if (this->uid().size() == kSingleUidSize) *at++ = xorOfUid();
  *at++ = sak;
  at = std::copy(atqa.begin(), atqa.end(), at);
  std::copy_n(kManufacturerData.begin(), manufacturer.end() - at, at);
  // Data blocks stay zero and every byte starts known; only the trailers get factory content.
  for (int block = 0; block < blockCount(); ++block) {
    if (isTrailer(block)) blocks_[block] = factoryTrailer();
  }
}

// UID 01 02 03 04 gives check byte 04.
std::uint8_t MifareClassic::xorOfUid() const {
  std::uint8_t x = 0;
  for (std::uint8_t b : uid()) x ^= b;
  return x;
}

MifareClassic::Block MifareClassic::factoryTrailer() {
  Block t{};
  std::fill(t.begin() + kKeyAAt, t.begin() + kKeyAAt + kKeySize, kTransportKeyByte);
  std::copy(kTransportAccess.begin(), kTransportAccess.end(), t.begin() + kAccessAt);
  std::fill(t.begin() + kKeyBAt, t.begin() + kKeyBAt + kKeySize, kTransportKeyByte);
  return t;
}

// Value 1 at address 5 gives 01 00 00 00, FE FF FF FF, 01 00 00 00, 05 FA 05 FA.
MifareClassic::Block MifareClassic::valueBlock(std::int32_t value, std::uint8_t address) {
  Block b{};
  writeInt32(&b[0], value);
  writeInt32(&b[kValueInverseAt], static_cast<std::int32_t>(~value));
  writeInt32(&b[kValueCopyAt], value);
  b[kAddressAt] = address;
  b[kAddressAt + 1] = static_cast<std::uint8_t>(~address);
  b[kAddressAt + 2] = address;
  b[kAddressAt + 3] = static_cast<std::uint8_t>(~address);
  return b;
}

void MifareClassic::setBlock(int block, const Block& data) {
  // All 16 bytes become known. Block 0 keeps its first five bytes for a 4-byte UID or its first
  // seven for a 7-byte UID, and takes the rest from data.
  learn(block, 0, kBlockSize);
  if (block == 0) {
    // The UID and its check byte are fixed at manufacture.
    const std::size_t fixed = uid().size() == kSingleUidSize ? kBccAt + 1 : uid().size();
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(fixed), data.end(),
              blocks_[0].begin() + static_cast<std::ptrdiff_t>(fixed));
    return;
  }
  blocks_[block] = data;
}

void MifareClassic::forget(int block, const Mask& bytes) {
  // Bytes already unknown stay unknown; only learn makes them known again.
  for (int i = 0; i < kBlockSize; ++i) unknown_[block][i] = unknown_[block][i] || bytes[i];
}

bool MifareClassic::known(int block, int from, int count) const {
  const Mask& mask = unknown_[block];
  return std::none_of(mask.begin() + from, mask.begin() + from + count, [](bool u) { return u; });
}

void MifareClassic::learn(int block, int from, int count) {
  std::fill_n(unknown_[block].begin() + from, count, false);
}

// The base state is adopted first. Authentication is copied only from a previous card of this
// class.
void MifareClassic::adoptProtocolState(const Card& previous) {
  Iso14443aCard::adoptProtocolState(previous);
  if (const auto* p = dynamic_cast<const MifareClassic*>(&previous)) {
    authSector_ = p->authSector_;
    authKey_ = p->authKey_;
  }
}

// Drops the card out and hands back the code, so callers refuse and return in one step.
DetailCode MifareClassic::refuse(DetailCode why) {
  dropOut();
  return why;
}

// Takes the condition from the block's own sector trailer, whose bytes 6 to 8 must be known.
std::optional<int> MifareClassic::conditionOf(int block) const {
  // Access bits not known allow nothing, as malformed ones.
  if (!known(trailerOf(sectorOf(block)), kAccessAt, kAccessConditionBytes)) return std::nullopt;
  return decodeCondition(blocks_[trailerOf(sectorOf(block))], conditionIndex(block));
}

// The trailer's condition decides; unknown or malformed bits count as key B not readable.
bool MifareClassic::keyBReadable(int sector) const {
  const auto condition = conditionOf(trailerOf(sector));
  return condition && kKeyBReadable[*condition];
}

// With no authentication this gives kNever, which matches no table entry.
std::uint8_t MifareClassic::usedKeyMask() const {
  if (!authSector_) return kNever;
  if (authKey_ == KeyType::kA) return kKeyA;
  // A key B that can be read gives no access at all.
  return keyBReadable(*authSector_) ? kNever : kKeyB;
}

// Needs authentication for this block's sector, a well-formed condition, and the used key's bit in
// the cell for the operation.
bool MifareClassic::dataAllowed(int block, Op op) const {
  if (!authenticatedFor(sectorOf(block))) return false;
  const auto condition = conditionOf(block);
  if (!condition) return false;
  return (kDataAccess[*condition][static_cast<int>(op)] & usedKeyMask()) != 0;
}

// Not being active returns kNoCard without dropping out. A key that is the wrong length, has an
// unknown byte or differs from the trailer fails and drops the card. Success replaces any earlier
// authentication.
DetailCode MifareClassic::authenticate(int sector, KeyType key, ByteView keyBytes) {
  if (state() != Iso14443aState::kActive) return detail::kNoCard;
  const Block& trailer = blocks_[trailerOf(sector)];
  const int at = key == KeyType::kA ? kKeyAAt : kKeyBAt;
  if (keyBytes.size() != kKeySize || !known(trailerOf(sector), at, kKeySize) ||
      !std::equal(keyBytes.begin(), keyBytes.end(), trailer.begin() + at)) {
    return refuse(detail::kAuthFailed);
  }
  authSector_ = sector;
  authKey_ = key;
  return kDone;
}

// A data block also needs every byte known. A trailer gives zeros except for the parts its
// condition lets the used key read.
DetailCode MifareClassic::read(int block, Block& out) {
  if (!isTrailer(block)) {
    if (!dataAllowed(block, Op::kRead) || !known(block, 0, kBlockSize)) {
      return refuse(detail::kAccessDenied);
    }
    out = blocks_[block];
    return kDone;
  }
  const std::uint8_t used = usedKeyMask();
  const auto condition = conditionOf(block);
  if (!authenticatedFor(sectorOf(block)) || used == kNever || !condition) {
    return refuse(detail::kAccessDenied);
  }
  const TrailerAccess& access = kTrailerAccess[*condition];
  const Block& trailer = blocks_[block];
  const bool accessRead = access.accessRead & used;
  const bool keyBRead = access.keyBRead & used;
  // What would be read must be known.
  if ((accessRead && !known(block, kAccessAt, kAccessBytes)) ||
      (keyBRead && !known(block, kKeyBAt, kKeySize))) {
    return refuse(detail::kAccessDenied);
  }
  out.fill(0);  // key A never reads back
  if (accessRead) std::copy_n(trailer.begin() + kAccessAt, kAccessBytes, out.begin() + kAccessAt);
  if (keyBRead) std::copy_n(trailer.begin() + kKeyBAt, kKeySize, out.begin() + kKeyBAt);
  return kDone;
}

DetailCode MifareClassic::write(int block, const Block& data) {
  if (block == 0) return refuse(detail::kReadOnly);
  if (!isTrailer(block)) {
    // A data write needs no known bytes, since setBlock makes them all known.
    if (!dataAllowed(block, Op::kWrite)) return refuse(detail::kAccessDenied);
    setBlock(block, data);
    return kDone;
  }
  const std::uint8_t used = usedKeyMask();
  const auto condition = conditionOf(block);
  if (!authenticatedFor(sectorOf(block)) || used == kNever || !condition) {
    return refuse(detail::kAccessDenied);
  }
  const TrailerAccess& access = kTrailerAccess[*condition];
  const bool keyA = access.keyAWrite & used;
  const bool bits = access.accessWrite & used;
  const bool keyB = access.keyBWrite & used;
  // Each trailer part is written only if the used key may write it, and that part's bytes become
  // known. Other parts keep their bytes, and the write succeeds if any part is allowed. New access
  // bits must have consistent inverted copies.
  if (!keyA && !bits && !keyB) return refuse(detail::kAccessDenied);
  // A real card would lock the sector for good on malformed access bits;
  // the reader refuses to write them.
  if (bits && !decodeCondition(data, 0)) return refuse(detail::kBadParameter);
  Block& trailer = blocks_[block];
  auto put = [&](bool allowed, int at, int count) {
    if (!allowed) return;
    std::copy_n(data.begin() + at, count, trailer.begin() + at);
    learn(block, at, count);
  };
  put(keyA, kKeyAAt, kKeySize);
  put(bits, kAccessAt, kAccessBytes);
  put(keyB, kKeyBAt, kKeySize);
  return kDone;
}

// Checks run in order: trailer, block 0, access, then known bytes and value format for all but
// writes. This method does not drop the card out; its callers do.
DetailCode MifareClassic::checkValueBlock(int block, Op op) const {
  if (isTrailer(block)) return detail::kBadBlock;
  if (block == 0) return detail::kReadOnly;
  if (!dataAllowed(block, op)) return detail::kAccessDenied;
  if (op != Op::kWrite && !known(block, 0, kBlockSize)) return detail::kAccessDenied;
  if (op != Op::kWrite && !isValueFormat(blocks_[block])) return detail::kNotValueBlock;
  return kDone;
}

DetailCode MifareClassic::initValue(int block, std::int32_t value) {
  if (isTrailer(block)) return detail::kBadBlock;
  if (DetailCode o = checkValueBlock(block, Op::kWrite); o != kDone) return refuse(o);
  // The address byte is the block number cast to a byte.
  setBlock(block, valueBlock(value, static_cast<std::uint8_t>(block)));
  return kDone;
}

DetailCode MifareClassic::changeValue(int block, bool increment, std::int32_t operand,
                                      std::int32_t& result) {
  if (isTrailer(block)) return detail::kBadBlock;
  const Op op = increment ? Op::kIncrement : Op::kDecrementTransferRestore;
  if (DetailCode o = checkValueBlock(block, op); o != kDone) return refuse(o);
  // The result goes back by transfer, which needs its own right.
  if (!dataAllowed(block, Op::kDecrementTransferRestore)) return refuse(detail::kAccessDenied);
  const Block& b = blocks_[block];
  // Working in 64 bits catches overflow: 2147483647 plus 1 refuses with kValueOverflow and leaves
  // the block as it was. The old address byte is kept.
  const std::int64_t current = readInt32(&b[0]);
  const std::int64_t next = increment ? current + operand : current - operand;
  if (next < std::numeric_limits<std::int32_t>::min() ||
      next > std::numeric_limits<std::int32_t>::max()) {
    return refuse(detail::kValueOverflow);
  }
  result = static_cast<std::int32_t>(next);
  setBlock(block, valueBlock(result, b[kAddressAt]));
  return kDone;
}

DetailCode MifareClassic::restoreTransfer(int from, int to, std::int32_t& result) {
  // These checks return without dropping the card out.
  if (isTrailer(from) || isTrailer(to) || sectorOf(from) != sectorOf(to)) {
    return detail::kBadBlock;
  }
  if (DetailCode o = checkValueBlock(from, Op::kDecrementTransferRestore); o != kDone) {
    return refuse(o);
  }
  if (to == 0) return refuse(detail::kReadOnly);
  if (!dataAllowed(to, Op::kDecrementTransferRestore)) return refuse(detail::kAccessDenied);
  const Block& source = blocks_[from];
  result = readInt32(&source[0]);
  // to takes the value and address byte of from; with from equal to to, the block is rewritten
  // unchanged.
  setBlock(to, valueBlock(result, source[kAddressAt]));
  return kDone;
}

}  // namespace vexa::virtual_reader
