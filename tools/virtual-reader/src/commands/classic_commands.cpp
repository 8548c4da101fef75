// MIFARE Classic: blocks read and written under a key, and the value
// operations, each on a card the command activates itself.
#include <algorithm>

#include "cards/mifare_classic.h"
#include "commands/typea_activation.h"
#include "reader/command_codes.h"
#include "reader/virtual_reader.h"

namespace vexa::virtual_reader {
namespace {

// Any other key mode byte is refused with kBadParameter.
constexpr std::uint8_t kKeyModeA = 0x00;
constexpr std::uint8_t kKeyModeB = 0x01;
constexpr std::size_t kMaxBlocksPerCommand = 15;
constexpr std::size_t kValueSize = 4;
// Source block, destination block and key; with a 6-byte key, 8 bytes.
constexpr std::size_t kRestoreFields = 2 + MifareClassic::kKeySize;  // from, to, key
constexpr int kByteBits = 8;

std::optional<MifareClassic::KeyType> keyType(std::uint8_t keyMode) {
  if (keyMode == kKeyModeA) return MifareClassic::KeyType::kA;
  if (keyMode == kKeyModeB) return MifareClassic::KeyType::kB;
  return std::nullopt;
}

// Little-endian: bytes 10 00 00 00 give 16, and FF FF FF FF gives -1.
std::int32_t valueFrom(ByteView bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = kValueSize; i-- > 0;) v = (v << kByteBits) | bytes[i];
  return static_cast<std::int32_t>(v);
}

// The inverse of valueFrom, low byte first: -2 becomes FE FF FF FF.
void appendValue(Bytes& out, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < kValueSize; ++i, v >>= kByteBits) {
    out.push_back(static_cast<std::uint8_t>(v));
  }
}

// keyBytes views the command frame, so it must not outlive the FieldReader.
struct KeyedAccess {
  MifareClassic::KeyType key;
  ByteView keyBytes;
};

// Authenticates the sector of `block` unless this command already did.
DetailCode authenticateFor(MifareClassic& card, const KeyedAccess& access, int block,
                           int& authenticatedSector) {
  // Callers start with authenticatedSector at -1, so the first block always authenticates. A
  // failure leaves the value as it was.
  const int sector = MifareClassic::sectorOf(block);
  if (sector == authenticatedSector) return kDone;
  const DetailCode o = card.authenticate(sector, access.key, access.keyBytes);
  if (o == kDone) authenticatedSector = sector;
  return o;
}

// The serial number that leads every reply: the UID's first four bytes.
Bytes serialOf(const MifareClassic& card) {
  return Bytes(card.uid().begin(), card.uid().begin() + kSingleUidSize);
}

// The blocks [first, first + count) lie on the card.
bool onCard(const MifareClassic& card, int first, std::size_t count = 1) {
  // first comes from a byte, so only the upper end needs checking.
  return first + static_cast<int>(count) <= card.blockCount();
}

// Fields: key mode, count, first block, key. The whole frame is read and ended before any check,
// and the range check against kMaxBlocks runs before looking for a card. The reply is the serial
// followed by count blocks.
CommandResult mfRead(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const auto key = keyType(f.byte());
  const std::size_t count = f.byte();
  const int first = f.byte();
  const ByteView keyBytes = f.take(MifareClassic::kKeySize);
  f.end();
  if (!key || count == 0 || count > kMaxBlocksPerCommand) return failed(detail::kBadParameter);
  if (first + static_cast<int>(count) > MifareClassic::kMaxBlocks) {
    return failed(detail::kBadBlock);
  }
  MifareClassic* card = oneStepTarget<MifareClassic>(r.field, true);
  if (!card) return failed(detail::kNoCard);
  if (!onCard(*card, first, count)) return failed(detail::kBadBlock);
  Bytes data = serialOf(*card);
  int sector = -1;
  // Crossing into a new sector authenticates again with the same key.
  for (int block = first; block < first + static_cast<int>(count); ++block) {
    if (DetailCode o = authenticateFor(*card, {*key, keyBytes}, block, sector); o != kDone) {
      return failed(o);
    }
    MifareClassic::Block content{};
    if (DetailCode o = card->read(block, content); o != kDone) return failed(o);
    append(data, content);
  }
  return ok(std::move(data));
}

CommandResult mfWrite(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const auto key = keyType(f.byte());
  const std::size_t count = f.byte();
  const int first = f.byte();
  const ByteView keyBytes = f.take(MifareClassic::kKeySize);
  // The block data follows the key: count blocks, taken before count is checked.
  const ByteView data = f.take(count * MifareClassic::kBlockSize);
  f.end();
  if (!key || count == 0 || count > kMaxBlocksPerCommand) return failed(detail::kBadParameter);
  if (first + static_cast<int>(count) > MifareClassic::kMaxBlocks) {
    return failed(detail::kBadBlock);
  }
  MifareClassic* card = oneStepTarget<MifareClassic>(r.field, true);
  if (!card) return failed(detail::kNoCard);
  if (!onCard(*card, first, count)) return failed(detail::kBadBlock);
  int sector = -1;
  // Block by block, as the card is written: a refusal leaves the blocks
  // before it written.
  for (std::size_t i = 0; i < count; ++i) {
    const int block = first + static_cast<int>(i);
    if (DetailCode o = authenticateFor(*card, {*key, keyBytes}, block, sector); o != kDone) {
      return failed(o);
    }
    MifareClassic::Block content{};
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(i * MifareClassic::kBlockSize),
                MifareClassic::kBlockSize, content.begin());
    if (DetailCode o = card->write(block, content); o != kDone) return failed(o);
  }
  return ok(serialOf(*card));
}

enum class ValueOp { kInit, kDecrement, kIncrement };

// Fields: key mode, block, key, then a 4-byte little-endian value. Init replies with the serial
// only; increment and decrement also append the resulting value.
CommandResult valueCommand(VirtualReader& r, FieldReader& f, ValueOp op) {
  const auto key = keyType(f.byte());
  const int block = f.byte();
  const ByteView keyBytes = f.take(MifareClassic::kKeySize);
  const std::int32_t value = valueFrom(f.take(kValueSize));
  f.end();
  if (!key) return failed(detail::kBadParameter);
  MifareClassic* card = oneStepTarget<MifareClassic>(r.field, true);
  if (!card) return failed(detail::kNoCard);
  if (!onCard(*card, block)) return failed(detail::kBadBlock);
  int sector = -1;
  if (DetailCode o = authenticateFor(*card, {*key, keyBytes}, block, sector); o != kDone) {
    return failed(o);
  }
  Bytes data = serialOf(*card);
  if (op == ValueOp::kInit) {
    if (DetailCode o = card->initValue(block, value); o != kDone) return failed(o);
    return ok(std::move(data));
  }
  std::int32_t result = 0;
  // Increments when op is kIncrement, decrements otherwise.
  if (DetailCode o = card->changeValue(block, op == ValueOp::kIncrement, value, result);
      o != kDone) {
    return failed(o);
  }
  appendValue(data, result);
  return ok(std::move(data));
}

CommandResult mfInitValue(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  return valueCommand(r, f, ValueOp::kInit);
}
CommandResult mfDecrement(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  return valueCommand(r, f, ValueOp::kDecrement);
}
CommandResult mfIncrement(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  return valueCommand(r, f, ValueOp::kIncrement);
}

// The key mode byte, then source block, destination block and key in the
// data bytes.
CommandResult mfRestore(VirtualReader& r, const CommandFrame&, FieldReader& f) {
  const auto key = keyType(f.byte());
  const std::size_t count = f.byte();
  const ByteView data = f.take(count);
  f.end();
  // count must be exactly kRestoreFields: data[0] is the source, data[1] the destination, and the
  // rest is the key.
  if (!key || count != kRestoreFields) return failed(detail::kBadParameter);
  const int from = data[0];
  const int to = data[1];
  MifareClassic* card = oneStepTarget<MifareClassic>(r.field, true);
  if (!card) return failed(detail::kNoCard);
  if (!onCard(*card, from) || !onCard(*card, to)) return failed(detail::kBadBlock);
  int sector = -1;
  // Only the source block's sector is authenticated here.
  if (DetailCode o = authenticateFor(*card, {*key, data.subspan(2)}, from, sector); o != kDone) {
    return failed(o);
  }
  std::int32_t result = 0;
  if (DetailCode o = card->restoreTransfer(from, to, result); o != kDone) return failed(o);
  Bytes reply = serialOf(*card);
  appendValue(reply, result);
  return ok(std::move(reply));
}

// Maps each command code to its name and handler.
constexpr CommandEntry kTable[] = {
    {cmd::kMfRead, "MF_Read", mfRead},
    {cmd::kMfWrite, "MF_Write", mfWrite},
    {cmd::kMfInitValue, "MF_InitValue", mfInitValue},
    {cmd::kMfDecrement, "MF_Dec", mfDecrement},
    {cmd::kMfIncrement, "MF_Inc", mfIncrement},
    {cmd::kMfRestore, "MF_Restore", mfRestore},
};

}  // namespace

// A view of the static table, valid for the whole program.
std::span<const CommandEntry> classicCommandTable() { return kTable; }

}  // namespace vexa::virtual_reader
