// MIFARE Classic key search: the card, and the keys that open each sector.
#include "procedures/classic_keys.h"

#include <algorithm>
#include <array>

#include "procedures/classic_blocks.h"
#include "procedures/typea_activation.h"

namespace vexa::cli {
namespace {

constexpr ci::Key kWellKnownKeys[] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5},
    {0xD3, 0xF7, 0xD3, 0xF7, 0xD3, 0xF7}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}, {0x4D, 0x3A, 0x99, 0xC3, 0x51, 0xDD},
    {0x1A, 0x98, 0x2C, 0x7E, 0x45, 0x9A}, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
    {0x71, 0x4C, 0x5C, 0x88, 0x6E, 0x97}, {0x58, 0x7E, 0xE5, 0xF9, 0x35, 0x0F},
    {0xA0, 0x47, 0x8C, 0xC3, 0x90, 0x91}, {0x53, 0x3C, 0xB6, 0xC7, 0x23, 0xF6},
    {0x8F, 0xD0, 0xA4, 0xF2, 0x56, 0xE9},
};

// An ATQA (as sent, low byte first) that tells a MIFARE Classic's size.
struct SizeByAtqa {
  std::array<std::uint8_t, kAtqaSize> atqa;
  ci::ClassicSize size;
};
constexpr SizeByAtqa kSizesByAtqa[] = {
    {{0x04, 0x00}, ci::ClassicSize::k1K},
    {{0x44, 0x00}, ci::ClassicSize::k1K},
    {{0x02, 0x00}, ci::ClassicSize::k4K},
    {{0x42, 0x00}, ci::ClassicSize::k4K},
};

std::optional<ci::AccessConditions> accessOf(const Bytes& trailer) {
  return ci::AccessConditions::decode(std::span<const std::uint8_t, ci::kAccessSize>(
      trailer.data() + ci::kAccessOffset, ci::kAccessSize));
}

}  // namespace

std::span<const ci::Key> wellKnownKeys() { return kWellKnownKeys; }

void addUnique(std::vector<ci::Key>& keys, const ci::Key& key) {
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

ClassicCard findClassicCard(Invocation& inv, std::optional<ci::ClassicSize> given) {
  // The wake-up request wakes the halted card again; nothing to halt is no
  // failure.
  inv.call<Fn::MF_Halt>();
  const auto found = activateTypeA(inv, false);
  if (!found) throw CommandFailed("no card answered");
  ClassicCard card{found->uid, found->atqa, found->answering == 1, given, given.has_value()};
  if (given) return card;
  for (const SizeByAtqa& s : kSizesByAtqa) {
    if (std::equal(s.atqa.begin(), s.atqa.end(), found->atqa.begin(), found->atqa.end()))
      card.size = s.size;
  }
  return card;
}

SectorAccess findSectorKeys(Invocation& inv, unsigned sector, const std::vector<ci::Key>& keys) {
  SectorAccess s;
  s.sector = sector;
  const unsigned trailer = ci::trailer_block(sector);
  for (const ci::Key& k : keys) {
    if (auto data = tryReadClassicBlocks(inv, ci::KeyType::kA, k, trailer, 1)) {
      s.a = k;
      s.trailer = std::move(data);
      break;
    }
  }
  if (s.trailer) {
    s.access = accessOf(*s.trailer);
    if (s.access && s.access->key_b_readable()) {
      // Key B is data here: it opens nothing, and the trailer shows it.
      ci::Key k{};
      std::copy_n(s.trailer->begin() + ci::kKeyBOffset, ci::kKeySize, k.begin());
      s.b = k;
      s.bFromTrailer = true;
      return s;
    }
  }
  for (const ci::Key& k : keys) {
    if (auto data = tryReadClassicBlocks(inv, ci::KeyType::kB, k, trailer, 1)) {
      s.b = k;
      if (!s.trailer) {
        s.trailer = std::move(data);
        s.access = accessOf(*s.trailer);
      }
      break;
    }
  }
  return s;
}

std::vector<SectorAccess> findAllKeys(Invocation& inv, ci::ClassicSize size,
                                      const std::vector<ci::Key>& keys) {
  std::vector<SectorAccess> found;
  const unsigned sectors = ci::sector_count(size);
  for (unsigned s = 0; s < sectors; ++s) {
    inv.progress("trying " + std::to_string(keys.size()) + " keys on sector " +
                 std::to_string(s + 1) + " of " + std::to_string(sectors));
    found.push_back(findSectorKeys(inv, s, keys));
  }
  inv.endProgress();
  return found;
}

std::optional<ci::KeyType> keyFor(const SectorAccess& s, ci::DataOp op, unsigned block) {
  for (const ci::KeyType t : {ci::KeyType::kA, ci::KeyType::kB}) {
    if (!s.mayUse(t)) continue;
    // Access bits the card holds malformed: try what the key can.
    if (!s.access || s.access->allows(op, t, ci::access_group(block))) return t;
  }
  return std::nullopt;
}

std::optional<ci::KeyType> trailerKeyFor(const SectorAccess& s) {
  for (const ci::KeyType t : {ci::KeyType::kA, ci::KeyType::kB}) {
    if (s.mayUse(t) && (!s.access || s.access->allows(ci::TrailerOp::kWriteAccess, t))) return t;
  }
  return std::nullopt;
}

std::vector<int> blocksReadableWith(const SectorAccess& s, ci::KeyType t) {
  std::vector<int> blocks;
  if (!s.key(t) || !s.access) return blocks;
  for (unsigned b = ci::first_block(s.sector); b < ci::trailer_block(s.sector); ++b) {
    if (s.access->allows(ci::DataOp::kRead, t, ci::access_group(b)))
      blocks.push_back(static_cast<int>(b));
  }
  return blocks;
}

ci::SectorKeys sectorKeysOf(const std::vector<SectorAccess>& sectors) {
  ci::SectorKeys keys;
  for (const SectorAccess& s : sectors) {
    keys.a.push_back(s.a);
    keys.b.push_back(s.b);
  }
  return keys;
}

}  // namespace vexa::cli
