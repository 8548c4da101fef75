// MIFARE Classic key search, a card procedure: finding the card and its
// size, and which keys of a dictionary open each sector, with the access
// conditions its trailer holds and what they let each key do.
#pragma once

#include <optional>
#include <span>
#include <vector>
#include <vexa/card_image/classic.hpp>
#include <vexa/card_image/keys.hpp>

#include "hex.h"
#include "invocation.h"

namespace vexa::cli {

namespace ci = vexa::card_image;

// Tried when no key is given: the factory key and the well-known keys of
// the MIFARE application directory, NFC Forum tags and common transport
// configurations, as the usual dictionaries begin.
std::span<const ci::Key> wellKnownKeys();
// Adds `key` unless `keys` has it.
void addUnique(std::vector<ci::Key>& keys, const ci::Key& key);

// The card in the field, and its size when its ATQA tells it (a Mini and a
// 2K answer as a 1K does: only the SAK, which the library does not hand
// back, differs) or when the caller gives it.
struct ClassicCard {
  Bytes uid;
  Bytes atqa;  // the answer to the request: the OR of several cards' unless it answered alone
  bool answeredAlone = true;
  std::optional<ci::ClassicSize> size;
  bool sizeGiven = false;
};
// Halts a card an earlier command left active (it would ignore the request
// and another answer in its place), then activates one; throws
// CommandFailed when no card answers.
ClassicCard findClassicCard(Invocation& inv, std::optional<ci::ClassicSize> given);

// What opened one sector, and its trailer as the card let it be read.
struct SectorAccess {
  unsigned sector = 0;
  std::optional<ci::Key> a, b;
  bool bFromTrailer = false;     // key B read from the trailer, not tried
  std::optional<Bytes> trailer;  // key A reads as zeros
  std::optional<ci::AccessConditions> access;
  bool opened() const { return trailer.has_value(); }
  const std::optional<ci::Key>& key(ci::KeyType t) const { return t == ci::KeyType::kA ? a : b; }
  // The key that may authenticate as `t`: a key B the trailer shows is data.
  bool mayUse(ci::KeyType t) const { return key(t) && !(t == ci::KeyType::kB && bFromTrailer); }
};

// Tries `keys` on the sector's trailer as key A, then as key B.
SectorAccess findSectorKeys(Invocation& inv, unsigned sector, const std::vector<ci::Key>& keys);
// Every sector of a card of `size`.
std::vector<SectorAccess> findAllKeys(Invocation& inv, ci::ClassicSize size,
                                      const std::vector<ci::Key>& keys);

// The key that may do `op` to a data block, A before B.
std::optional<ci::KeyType> keyFor(const SectorAccess& s, ci::DataOp op, unsigned block);
// The key that may write the sector's access bits, A before B.
std::optional<ci::KeyType> trailerKeyFor(const SectorAccess& s);
// The data blocks key `t` may read.
std::vector<int> blocksReadableWith(const SectorAccess& s, ci::KeyType t);
// The keys found, as card-image keeps them.
ci::SectorKeys sectorKeysOf(const std::vector<SectorAccess>& sectors);

}  // namespace vexa::cli
