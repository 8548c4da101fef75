// MIFARE Classic memory: sector geometry of each card size, access
// conditions (decoding, validation and what each key may do), value blocks
// and the transport-configuration trailer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vexa::card_image {

using Key = std::array<std::uint8_t, 6>;
using Block = std::array<std::uint8_t, 16>;

inline constexpr unsigned kClassicBlockSize = 16;
inline constexpr unsigned kKeySize = 6;

enum class ClassicSize { kMini, k1K, k2K, k4K };

// "Mini", "1K", "2K", "4K".
std::string_view classic_size_name(ClassicSize size);
std::optional<ClassicSize> classic_size_from_name(std::string_view name);

// ---- geometry ----
// Sectors 0-31 have 4 blocks, sectors 32-39 (4K only) 16 blocks.
unsigned sector_count(ClassicSize size);
unsigned block_count(ClassicSize size);
std::optional<ClassicSize> classic_size_from_blocks(unsigned blocks);
std::optional<ClassicSize> classic_size_from_sectors(unsigned sectors);
unsigned first_block(unsigned sector);
unsigned blocks_in_sector(unsigned sector);
unsigned trailer_block(unsigned sector);
unsigned sector_of(unsigned block);
bool is_trailer(unsigned block);
// The access-bit group (0-2 data, 3 trailer) that governs a block.
unsigned access_group(unsigned block);

// ---- trailer layout ----
inline constexpr unsigned kKeyAOffset = 0;
inline constexpr unsigned kAccessOffset = 6;
inline constexpr unsigned kAccessSize = 3;
inline constexpr unsigned kUserByteOffset = 9;
inline constexpr unsigned kKeyBOffset = 10;
inline constexpr unsigned kTrailerGroup = 3;
inline constexpr unsigned kAccessGroups = 4;

inline constexpr Key kDefaultKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// FF 07 80 and user byte 69: the transport configuration.
inline constexpr std::array<std::uint8_t, kAccessSize> kTransportAccess = {0xFF, 0x07, 0x80};
inline constexpr std::uint8_t kTransportUserByte = 0x69;
Block default_trailer();

// ---- access conditions ----
enum class KeyType { kA, kB };
enum class DataOp {
  kRead,
  kWrite,
  kIncrement,
  kDecrement
};  // decrement = decrement/transfer/restore
enum class TrailerOp { kReadKeyA, kWriteKeyA, kReadAccess, kWriteAccess, kReadKeyB, kWriteKeyB };

// The condition C1C2C3 of each group as a 3-bit number (C1 the high bit),
// as the chip's access-condition tables number them.
struct AccessConditions {
  std::array<std::uint8_t, kAccessGroups> groups{};

  // Nullopt when the inverted copies in bytes 6-8 do not match.
  static std::optional<AccessConditions> decode(std::span<const std::uint8_t, kAccessSize> bytes);
  // From the non-inverted nibbles only (byte 7 high, byte 8 low, byte 8
  // high), as tools describe even malformed bytes.
  static AccessConditions decode_lenient(std::span<const std::uint8_t, kAccessSize> bytes);
  std::array<std::uint8_t, kAccessSize> encode() const;

  // Key B readable: it then cannot authenticate, so grants nothing.
  bool key_b_readable() const;
  bool allows(DataOp op, KeyType key, unsigned group) const;
  bool allows(TrailerOp op, KeyType key) const;

  bool operator==(const AccessConditions&) const = default;
};

bool access_bytes_valid(std::span<const std::uint8_t, kAccessSize> bytes);

// ---- value blocks: value, ~value, value, addr, ~addr, addr, ~addr ----
struct ValueBlock {
  std::int32_t value = 0;
  std::uint8_t address = 0;
  bool operator==(const ValueBlock&) const = default;
};
std::optional<ValueBlock> decode_value_block(
    std::span<const std::uint8_t, kClassicBlockSize> block);
Block encode_value_block(ValueBlock value);

}  // namespace vexa::card_image
