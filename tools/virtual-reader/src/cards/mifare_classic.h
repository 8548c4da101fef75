// A MIFARE Classic Mini, 1K, 2K or 4K: sectors of 4 blocks (the 4K's
// sectors 32 to 39 have 16), keys A and B and access conditions in each
// sector trailer (the last block of its sector), value blocks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>
#include <vexa/card_image/classic.hpp>

#include "cards/card.h"

namespace vexa::virtual_reader {

// Sizes as the card-image library names them.
using card_image::ClassicSize;

class MifareClassic : public Iso14443aCard {
 public:
  static constexpr int kMaxBlocks = 256;  // the 4K
  static constexpr int kBlockSize = 16;
  static constexpr int kSmallSectorBlocks = 4;
  static constexpr int kLargeSectorBlocks = 16;
  // The 4K's first 32 sectors have 4 blocks, the rest 16.
  static constexpr int kSmallSectors = 32;
  static constexpr int kFirstLargeSectorBlock = kSmallSectors * kSmallSectorBlocks;
  static constexpr int kKeySize = 6;
  using Block = std::array<std::uint8_t, kBlockSize>;

  enum class KeyType { kA, kB };

  struct Model {
    ClassicSize size;
    int blocks;
    std::uint8_t sak;
    std::array<std::uint8_t, 2> atqa;
  };
  static const Model& model(ClassicSize size);

  // A card as it leaves the factory: the manufacturer block made from the
  // UID (4 or 7 bytes), ATQA and SAK, zero data blocks, transport keys and
  // access conditions.
  MifareClassic(ClassicSize size, Bytes uid);
  MifareClassic(ClassicSize size, Bytes uid, std::array<std::uint8_t, 2> atqa, std::uint8_t sak);

  // Its row of the card types (defined with its codec, in mifare_classic_entry.cpp).
  static const CardTypeRow& cardType();
  const CardTypeRow& type() const override { return cardType(); }
  void adoptProtocolState(const Card& previous) override;
  ClassicSize size() const { return size_; }
  int blockCount() const { return static_cast<int>(blocks_.size()); }

  static int sectorOf(int block);
  static int firstBlockOf(int sector);
  static int blocksIn(int sector);
  static int trailerOf(int sector) { return firstBlockOf(sector) + blocksIn(sector) - 1; }
  static bool isTrailer(int block) { return block == trailerOf(sectorOf(block)); }
  static Block factoryTrailer();
  static Block valueBlock(std::int32_t value, std::uint8_t address);

  // Memory as stored, for the field file and card images. Block 0 always
  // begins with the UID (and for a 4-byte UID its check byte).
  const std::vector<Block>& blocks() const { return blocks_; }
  // Sets a whole block, every byte of it known.
  void setBlock(int block, const Block& data);

  // Bytes the card's source did not know (a dump whose tool could not read
  // them, such as a key B never found): true where not known. A key with a
  // byte not known opens nothing; a block or trailer part with one cannot
  // be read, nor used as a value, until it is written.
  using Mask = std::array<bool, kBlockSize>;
  const std::vector<Mask>& unknown() const { return unknown_; }
  void forget(int block, const Mask& bytes);
  bool byteKnown(int block, int offset) const { return !unknown_[block][offset]; }

  // Card commands. Each fails with a detail code, after which the card has
  // left the ACTIVE state as a real card does after a refusal.
  DetailCode authenticate(int sector, KeyType key, ByteView keyBytes);
  bool authenticatedFor(int sector) const { return authSector_ == sector; }
  DetailCode read(int block, Block& out);
  DetailCode write(int block, const Block& data);
  DetailCode initValue(int block, std::int32_t value);
  // Increment or decrement, then transfer into the same block.
  DetailCode changeValue(int block, bool increment, std::int32_t operand, std::int32_t& result);
  // Restore the value of `from` and transfer it into `to` (same sector).
  DetailCode restoreTransfer(int from, int to, std::int32_t& result);

 protected:
  void onDeactivated() override { authSector_.reset(); }

 private:
  enum class Op { kRead, kWrite, kIncrement, kDecrementTransferRestore };
  DetailCode refuse(DetailCode why);
  std::uint8_t xorOfUid() const;
  // Access for a data block operation with the current authentication.
  bool dataAllowed(int block, Op op) const;
  std::optional<int> conditionOf(int block) const;  // 0..7; empty if malformed
  std::uint8_t usedKeyMask() const;
  bool keyBReadable(int sector) const;
  DetailCode checkValueBlock(int block, Op op) const;

  bool known(int block, int from, int count) const;
  void learn(int block, int from, int count);

  ClassicSize size_;
  std::vector<Block> blocks_;
  std::vector<Mask> unknown_;
  std::optional<int> authSector_;
  KeyType authKey_ = KeyType::kA;
};

}  // namespace vexa::virtual_reader
