#include "vexa/card_image/classic.hpp"

#include <cctype>

namespace vexa::card_image {

namespace {

constexpr unsigned kSmallSectorBlocks = 4;
constexpr unsigned kLargeSectorBlocks = 16;
constexpr unsigned kSmallSectors = 32;  // sectors 0-31 have 4 blocks
constexpr unsigned kSmallSectorArea = kSmallSectors * kSmallSectorBlocks;
constexpr unsigned kBlocksPerLargeGroup = 5;
constexpr unsigned kNibbleBits = 4;
constexpr std::uint8_t kNibble = 0x0F;

struct SizeInfo {
  ClassicSize size;
  std::string_view name;
  unsigned sectors;
};
constexpr SizeInfo kSizes[] = {
    {ClassicSize::kMini, "Mini", 5},
    {ClassicSize::k1K, "1K", 16},
    {ClassicSize::k2K, "2K", 32},
    {ClassicSize::k4K, "4K", 40},
};

const SizeInfo& info(ClassicSize size) {
  for (const auto& s : kSizes)
    if (s.size == size) return s;
  return kSizes[1];
}

// Access-condition bits: C1C2C3 as a number, C1 the high bit.
constexpr unsigned kC1 = 4, kC2 = 2, kC3 = 1;

// Who may do what: bit 0 key A, bit 1 key B.
enum Who : std::uint8_t { kNone = 0, kA = 1, kB = 2, kAB = 3 };

// The chip's data-block table, rows C1C2C3 = 000..111:
// read, write, increment, decrement/transfer/restore.
constexpr Who kDataTable[8][4] = {
    {kAB, kAB, kAB, kAB},          // 000 transport
    {kAB, kNone, kNone, kAB},      // 001 value block, decrement only
    {kAB, kNone, kNone, kNone},    // 010 read only
    {kB, kB, kNone, kNone},        // 011
    {kAB, kB, kNone, kNone},       // 100
    {kB, kNone, kNone, kNone},     // 101
    {kAB, kB, kB, kAB},            // 110 value block
    {kNone, kNone, kNone, kNone},  // 111
};

// The chip's sector-trailer table, rows 000..111: key A read/write,
// access bits read/write, key B read/write. Key A is never readable.
constexpr Who kTrailerTable[8][6] = {
    {kNone, kA, kA, kNone, kA, kA},            // 000
    {kNone, kA, kA, kA, kA, kA},               // 001 transport
    {kNone, kNone, kA, kNone, kA, kNone},      // 010
    {kNone, kB, kAB, kB, kNone, kB},           // 011
    {kNone, kB, kAB, kNone, kNone, kB},        // 100
    {kNone, kNone, kAB, kB, kNone, kNone},     // 101
    {kNone, kNone, kAB, kNone, kNone, kNone},  // 110
    {kNone, kNone, kAB, kNone, kNone, kNone},  // 111
};

Who key_bit(KeyType key) { return key == KeyType::kA ? kA : kB; }

}  // namespace

std::string_view classic_size_name(ClassicSize size) { return info(size).name; }

std::optional<ClassicSize> classic_size_from_name(std::string_view name) {
  for (const auto& s : kSizes) {
    if (s.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size(); ++i)
      same = same && std::toupper(static_cast<unsigned char>(name[i])) ==
                         std::toupper(static_cast<unsigned char>(s.name[i]));
    if (same) return s.size;
  }
  return std::nullopt;
}

unsigned sector_count(ClassicSize size) { return info(size).sectors; }

unsigned block_count(ClassicSize size) {
  unsigned sectors = sector_count(size);
  return sectors <= kSmallSectors
             ? sectors * kSmallSectorBlocks
             : kSmallSectorArea + (sectors - kSmallSectors) * kLargeSectorBlocks;
}

std::optional<ClassicSize> classic_size_from_blocks(unsigned blocks) {
  for (const auto& s : kSizes)
    if (block_count(s.size) == blocks) return s.size;
  return std::nullopt;
}

std::optional<ClassicSize> classic_size_from_sectors(unsigned sectors) {
  for (const auto& s : kSizes)
    if (s.sectors == sectors) return s.size;
  return std::nullopt;
}

unsigned first_block(unsigned sector) {
  return sector < kSmallSectors ? sector * kSmallSectorBlocks
                                : kSmallSectorArea + (sector - kSmallSectors) * kLargeSectorBlocks;
}

unsigned blocks_in_sector(unsigned sector) {
  return sector < kSmallSectors ? kSmallSectorBlocks : kLargeSectorBlocks;
}

unsigned trailer_block(unsigned sector) {
  return first_block(sector) + blocks_in_sector(sector) - 1;
}

unsigned sector_of(unsigned block) {
  return block < kSmallSectorArea ? block / kSmallSectorBlocks
                                  : kSmallSectors + (block - kSmallSectorArea) / kLargeSectorBlocks;
}

bool is_trailer(unsigned block) { return trailer_block(sector_of(block)) == block; }

unsigned access_group(unsigned block) {
  unsigned sector = sector_of(block);
  unsigned offset = block - first_block(sector);
  if (is_trailer(block)) return kTrailerGroup;
  return sector < kSmallSectors ? offset : offset / kBlocksPerLargeGroup;
}

Block default_trailer() {
  Block trailer{};
  for (unsigned i = 0; i < kKeySize; ++i) {
    trailer[kKeyAOffset + i] = kDefaultKey[i];
    trailer[kKeyBOffset + i] = kDefaultKey[i];
  }
  for (unsigned i = 0; i < kAccessSize; ++i) trailer[kAccessOffset + i] = kTransportAccess[i];
  trailer[kUserByteOffset] = kTransportUserByte;
  return trailer;
}

// byte6 = ~C2<<4 | ~C1, byte7 = C1<<4 | ~C3, byte8 = C3<<4 | C2
// (bit i of Cx = group i).
std::optional<AccessConditions> AccessConditions::decode(
    std::span<const std::uint8_t, kAccessSize> bytes) {
  if (!access_bytes_valid(bytes)) return std::nullopt;
  return decode_lenient(bytes);
}

AccessConditions AccessConditions::decode_lenient(
    std::span<const std::uint8_t, kAccessSize> bytes) {
  unsigned c1 = bytes[1] >> kNibbleBits;
  unsigned c2 = bytes[2] & kNibble;
  unsigned c3 = bytes[2] >> kNibbleBits;
  AccessConditions conditions;
  for (unsigned g = 0; g < kAccessGroups; ++g) {
    conditions.groups[g] = static_cast<std::uint8_t>(((c1 >> g) & 1) * kC1 + ((c2 >> g) & 1) * kC2 +
                                                     ((c3 >> g) & 1) * kC3);
  }
  return conditions;
}

std::array<std::uint8_t, kAccessSize> AccessConditions::encode() const {
  unsigned c1 = 0, c2 = 0, c3 = 0;
  for (unsigned g = 0; g < kAccessGroups; ++g) {
    if (groups[g] & kC1) c1 |= 1u << g;
    if (groups[g] & kC2) c2 |= 1u << g;
    if (groups[g] & kC3) c3 |= 1u << g;
  }
  auto inv = [](unsigned c) { return ~c & kNibble; };
  return {static_cast<std::uint8_t>(inv(c2) << kNibbleBits | inv(c1)),
          static_cast<std::uint8_t>(c1 << kNibbleBits | inv(c3)),
          static_cast<std::uint8_t>(c3 << kNibbleBits | c2)};
}

bool access_bytes_valid(std::span<const std::uint8_t, kAccessSize> bytes) {
  unsigned c1 = bytes[1] >> kNibbleBits, not_c1 = bytes[0] & kNibble;
  unsigned c2 = bytes[2] & kNibble, not_c2 = bytes[0] >> kNibbleBits;
  unsigned c3 = bytes[2] >> kNibbleBits, not_c3 = bytes[1] & kNibble;
  return (c1 ^ not_c1) == kNibble && (c2 ^ not_c2) == kNibble && (c3 ^ not_c3) == kNibble;
}

bool AccessConditions::key_b_readable() const {
  return kTrailerTable[groups[kTrailerGroup] & 7][static_cast<int>(TrailerOp::kReadKeyB)] != kNone;
}

bool AccessConditions::allows(DataOp op, KeyType key, unsigned group) const {
  if (group >= kTrailerGroup) return false;
  if (key == KeyType::kB && key_b_readable()) return false;
  return kDataTable[groups[group] & 7][static_cast<int>(op)] & key_bit(key);
}

bool AccessConditions::allows(TrailerOp op, KeyType key) const {
  if (key == KeyType::kB && key_b_readable()) return false;
  return kTrailerTable[groups[kTrailerGroup] & 7][static_cast<int>(op)] & key_bit(key);
}

namespace {
constexpr unsigned kValueSize = 4;
constexpr unsigned kInvertedValue = 4, kValueCopy = 8, kAddress = 12;
constexpr std::uint8_t kAllBits = 0xFF;
constexpr unsigned kByteBits = 8;
}  // namespace

std::optional<ValueBlock> decode_value_block(
    std::span<const std::uint8_t, kClassicBlockSize> block) {
  for (unsigned i = 0; i < kValueSize; ++i) {
    if (block[i] != block[kValueCopy + i] || block[i] != (block[kInvertedValue + i] ^ kAllBits))
      return std::nullopt;
  }
  std::uint8_t address = block[kAddress];
  if (block[kAddress + 2] != address || block[kAddress + 1] != (address ^ kAllBits) ||
      block[kAddress + 3] != (address ^ kAllBits))
    return std::nullopt;
  std::uint32_t raw = 0;
  for (unsigned i = 0; i < kValueSize; ++i) raw |= std::uint32_t{block[i]} << (kByteBits * i);
  return ValueBlock{static_cast<std::int32_t>(raw), address};
}

Block encode_value_block(ValueBlock value) {
  Block block{};
  auto raw = static_cast<std::uint32_t>(value.value);
  for (unsigned i = 0; i < kValueSize; ++i) {
    auto byte = static_cast<std::uint8_t>(raw >> (kByteBits * i));
    block[i] = byte;
    block[kInvertedValue + i] = byte ^ kAllBits;
    block[kValueCopy + i] = byte;
  }
  block[kAddress] = block[kAddress + 2] = value.address;
  block[kAddress + 1] = block[kAddress + 3] = value.address ^ kAllBits;
  return block;
}

}  // namespace vexa::card_image
