// MIFARE Classic blocks with a key, a card procedure: reads, writes and the
// value-block operations. Every call gets a fresh copy of the key: the
// library puts the card's serial number over key[0..3] after MF_Read,
// MF_Write and the value functions, and each procedure hands that serial
// back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vexa/card_image/classic.hpp>

#include "hex.h"
#include "invocation.h"

namespace vexa::cli {

namespace ci = vexa::card_image;

// The keyMode byte of a call: which of the sector's keys it authenticates with.
inline constexpr std::uint8_t kKeyModeA = 0x00;
inline constexpr std::uint8_t kKeyModeB = 0x01;
std::uint8_t keyMode(ci::KeyType type);
// 'A' or 'B'.
char keyName(ci::KeyType type);

// Block 0: the serial number and the manufacturer's data.
inline constexpr unsigned kManufacturerBlock = 0;
inline constexpr std::size_t kClassicSerialSize = 4;
inline constexpr std::size_t kClassicValueSize = 4;
// The most blocks one MF_Read or MF_Write takes.
inline constexpr int kMostBlocksPerCall =
    static_cast<int>(facts(Fn::MF_Read).refusal("blockCount")->highest);

// A value as the value functions take and give it: little-endian, as the
// card keeps it.
using ValueBytes = std::array<std::uint8_t, kClassicValueSize>;
ValueBytes valueBytes(std::int32_t value);
std::int32_t valueFromBytes(ByteView bytes);

// A 16-byte block's value, when it is a value block.
std::optional<ci::ValueBlock> valueBlockOf(ByteView block);
// What a block holds: "manufacturer", "trailer", "value" or "data".
std::string classicBlockKind(unsigned block, ByteView data);

// What a call with a key gave back: the card's serial number, and the
// blocks read (16 bytes each) or the value the block now holds.
struct BlocksRead {
  Bytes serial;
  Bytes data;
};
struct ValueResult {
  Bytes serial;
  std::int32_t value;
};

// `count` blocks from `first` in one MF_Read; throws CallFailed when it fails.
BlocksRead readClassicBlocks(Invocation& inv, ci::KeyType type, const ci::Key& key, unsigned first,
                             unsigned count);
// The same, and nothing when the card refuses the key (or its access
// conditions refuse the read); no card or no reply throws.
std::optional<Bytes> tryReadClassicBlocks(Invocation& inv, ci::KeyType type, const ci::Key& key,
                                          unsigned first, unsigned count);
// `data` (whole blocks) from `first` in one MF_Write; the card's serial.
// Throws CallFailed when it fails.
Bytes writeClassicBlocks(Invocation& inv, ci::KeyType type, const ci::Key& key, unsigned first,
                         ByteView data);
// One block; false when the card refuses (wrong key, access bits), and
// anything else throws.
bool tryWriteClassicBlock(Invocation& inv, ci::KeyType type, const ci::Key& key, unsigned block,
                          ByteView data);

// MF_InitValue: the block becomes a value block holding `value`; the serial.
Bytes initValue(Invocation& inv, ci::KeyType type, const ci::Key& key, unsigned block,
                std::int32_t value);
// MF_Inc or MF_Dec by `amount`: the value the block now holds.
ValueResult changeValue(Invocation& inv, ci::KeyType type, const ci::Key& key, unsigned block,
                        std::int32_t amount, bool increment);
// MF_Restore of `from` into `to` (one sector): the value `to` now holds.
ValueResult restoreValue(Invocation& inv, ci::KeyType type, const ci::Key& key, unsigned from,
                         unsigned to);

}  // namespace vexa::cli
