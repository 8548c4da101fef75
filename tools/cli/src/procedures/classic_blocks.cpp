// MIFARE Classic block reads, writes and value operations with a key.
#include "procedures/classic_blocks.h"

#include <algorithm>

namespace vexa::cli {
namespace {

// MF_Restore's data: from, to and the key in; the serial and the value out.
constexpr int kRestoreFields = 2 + ci::kKeySize;
// MF_Restore works in a zeroed 128-byte buffer: from, to and the key go in (kRestoreFields counts
// those bytes), and the reply comes back in the same buffer.
constexpr std::size_t kRestoreBuffer = 128;
// The key follows the from and to bytes.
constexpr std::size_t kRestoreKeyAt = 2;

Bytes serialOf(const ci::Key& afterCall) {
  // The library leaves the serial in the key copy's first 4 bytes.
  return Bytes(afterCall.begin(), afterCall.begin() + kClassicSerialSize);
}

}  // namespace

std::uint8_t keyMode(ci::KeyType type) { return type == ci::KeyType::kA ? kKeyModeA : kKeyModeB; }
char keyName(ci::KeyType type) { return type == ci::KeyType::kA ? 'A' : 'B'; }

std::int32_t valueFromBytes(ByteView bytes) {
  std::uint32_t v = 0;
  // Little-endian from index 3 down: bytes 01 00 00 80 build 0x80000001, which as int32 is
  // -2147483647; the view needs at least 4 bytes.
  for (std::size_t i = kClassicValueSize; i-- > 0;) v = (v << kByteBits) | bytes[i];
  return static_cast<std::int32_t>(v);
}

ValueBytes valueBytes(std::int32_t value) {
  ValueBytes out{};
  auto v = static_cast<std::uint32_t>(value);
  // Least significant byte first: -2 is 0xFFFFFFFE and becomes FE FF FF FF.
  for (auto& b : out) {
    b = static_cast<std::uint8_t>(v);
    v >>= kByteBits;
  }
  return out;
}

std::optional<ci::ValueBlock> valueBlockOf(ByteView block) {
  // Takes the first 16 bytes of the view as the fixed-size block card_image decodes.
  return ci::decode_value_block(
      std::span<const std::uint8_t, ci::kClassicBlockSize>(block.data(), ci::kClassicBlockSize));
}

std::string classicBlockKind(unsigned block, ByteView data) {
  // Block 0 is tested before the trailer test, then a block that decodes as a value block is
  // "value", anything else "data".
  if (block == kManufacturerBlock) return "manufacturer";
  if (ci::is_trailer(block)) return "trailer";
  return valueBlockOf(data) ? "value" : "data";
}

BlocksRead readClassicBlocks(Invocation& inv, ci::KeyType type, const ci::Key& key, unsigned first,
                             unsigned count) {
  // A copy, because the call overwrites the key buffer with the serial.
  ci::Key k = key;
  // Zeroed room for every block read: count 4 gives 64 bytes.
  Bytes data(count * ci::kClassicBlockSize, 0);
  if (inv.call<Fn::MF_Read>(keyMode(type), static_cast<std::uint8_t>(first),
                            static_cast<std::uint8_t>(count), k.data(), data.data()) != 0)
    inv.throwLast();
  return {serialOf(k), std::move(data)};
}

std::optional<Bytes> tryReadClassicBlocks(Invocation& inv, ci::KeyType type, const ci::Key& key,
                                          unsigned first, unsigned count) {
  try {
    return readClassicBlocks(inv, type, key, first, count).data;
  } catch (const CallFailed&) {
    // A failure without a detail byte, or with the virtual reader's no-card byte, fails the
    // command with the block number; any other detailed failure is a refusal and gives nothing.
    if (!inv.lastDetail() || inv.lastSaysNoCard()) inv.throwLast("block " + std::to_string(first));
    return std::nullopt;
  }
}

Bytes writeClassicBlocks(Invocation& inv, ci::KeyType type, const ci::Key& key, unsigned first,
                         ByteView data) {
  ci::Key k = key;
  Bytes sent(data.begin(), data.end());
  inv.require<Fn::MF_Write>(keyMode(type), static_cast<std::uint8_t>(first),
                            static_cast<std::uint8_t>(data.size() / ci::kClassicBlockSize),
                            k.data(), sent.data());
  return serialOf(k);
}

bool tryWriteClassicBlock(Invocation& inv, ci::KeyType type, const ci::Key& key, unsigned block,
                          ByteView data) {
  ci::Key k = key;
  Bytes sent(data.begin(), data.end());
  const int r = inv.call<Fn::MF_Write>(keyMode(type), static_cast<std::uint8_t>(block), 1, k.data(),
                                       sent.data());
  if (r == 0) return true;
  // A refusal (wrong key, access bits) fails the block; anything else the command.
  if (r != kReaderStatusFailed) inv.throwLast("block " + std::to_string(block));
  return false;
}

Bytes initValue(Invocation& inv, ci::KeyType type, const ci::Key& key, unsigned block,
                std::int32_t value) {
  ci::Key k = key;
  ValueBytes bytes = valueBytes(value);
  inv.require<Fn::MF_InitValue>(keyMode(type), static_cast<std::uint8_t>(block), k.data(),
                                bytes.data());
  return serialOf(k);
}

ValueResult changeValue(Invocation& inv, ci::KeyType type, const ci::Key& key, unsigned block,
                        std::int32_t amount, bool increment) {
  ci::Key k = key;
  // The library overwrites these bytes with the block's new value, which is decoded after the
  // call.
  ValueBytes bytes = valueBytes(amount);
  const auto b = static_cast<std::uint8_t>(block);
  if (increment) {
    inv.require<Fn::MF_Inc>(keyMode(type), b, k.data(), bytes.data());
  } else {
    inv.require<Fn::MF_Dec>(keyMode(type), b, k.data(), bytes.data());
  }
  // The library hands back the value the block now holds.
  return {serialOf(k), valueFromBytes(bytes)};
}

ValueResult restoreValue(Invocation& inv, ci::KeyType type, const ci::Key& key, unsigned from,
                         unsigned to) {
  std::array<std::uint8_t, kRestoreBuffer> data{};
  // from and to are truncated to one byte each.
  data[0] = static_cast<std::uint8_t>(from);
  data[1] = static_cast<std::uint8_t>(to);
  std::copy(key.begin(), key.end(), data.begin() + kRestoreKeyAt);
  inv.require<Fn::MF_Restore>(keyMode(type), kRestoreFields, data.data());
  // The reply: the card's serial number and the value now in `to`.
  const ByteView reply(data);
  // The serial is the reply's first 4 bytes and the value the next 4, little-endian.
  return {Bytes(reply.begin(), reply.begin() + kClassicSerialSize),
          valueFromBytes(reply.subspan(kClassicSerialSize, kClassicValueSize))};
}

}  // namespace vexa::cli
