/*
 * Implements the card image types and their queries. A ClassicImage keeps its bytes in data
 * alongside a parallel known flag for each byte: set_block marks bytes known, forget_bytes zeroes
 * them and marks them unknown, and keys and access bytes are returned only when every byte
 * involved is known. UID, SAK and ATQA come from explicit fields first, otherwise from block 0
 * when its check byte matches. An Ultralight type is chosen from the model table by GET_VERSION
 * bytes or by page count.
 */
#include "vexa/card_image/image.hpp"

#include <algorithm>

namespace vexa::card_image {

namespace {
constexpr unsigned kShortUidSize = 4;
constexpr unsigned kBccOffset = 4;
constexpr unsigned kSakOffset = 5;
constexpr unsigned kAtqaOffset = 6;
constexpr unsigned kUidPart1 = 3;  // UID0..2 in page 0, UID3..6 in page 1
constexpr unsigned kVersionProduct = 2;
constexpr unsigned kVersionStorage = 6;

// Each row holds the type, name, page count, and the GET_VERSION product and storage bytes; a
// product of 0 marks models that have no GET_VERSION.
constexpr UltralightModel kUltralightModels[] = {
    {UltralightType::kUltralight, "Mifare Ultralight", 16, 0, 0},
    {UltralightType::kUltralightC, "Mifare Ultralight C", 48, 0, 0},
    {UltralightType::kUltralightEv1_11, "Mifare Ultralight 11", 20, 0x03, 0x0B},
    {UltralightType::kUltralightEv1_21, "Mifare Ultralight 21", 41, 0x03, 0x0E},
    {UltralightType::kNtag213, "NTAG213", 45, 0x04, 0x0F},
    {UltralightType::kNtag215, "NTAG215", 135, 0x04, 0x11},
    {UltralightType::kNtag216, "NTAG216", 231, 0x04, 0x13},
};
}  // namespace

std::string_view card_type_name(CardType type) {
  switch (type) {
    case CardType::kClassic:
      return "MIFARE Classic";
    case CardType::kUltralight:
      return "MIFARE Ultralight/NTAG";
    case CardType::kIso15693:
      return "ISO 15693";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

CardType card_type_of(const CardImage& image) {
  if (std::holds_alternative<ClassicImage>(image)) return CardType::kClassic;
  if (std::holds_alternative<UltralightImage>(image)) return CardType::kUltralight;
  return CardType::kIso15693;
}

// ---- ClassicImage ----

ClassicImage ClassicImage::blank(ClassicSize size) {
  // Every byte starts zero and known, then each sector gets the default trailer.
  ClassicImage image;
  image.size = size;
  image.data.assign(block_count(size) * kClassicBlockSize, 0);
  image.known.assign(image.data.size(), true);
  Block trailer = default_trailer();
  for (unsigned s = 0; s < sector_count(size); ++s) image.set_block(trailer_block(s), trailer);
  return image;
}

std::span<std::uint8_t, kClassicBlockSize> ClassicImage::block(unsigned n) {
  // Block n covers bytes n * kClassicBlockSize up to the next block; n is not checked against the
  // size.
  return std::span<std::uint8_t, kClassicBlockSize>(data.data() + n * kClassicBlockSize,
                                                    kClassicBlockSize);
}

std::span<const std::uint8_t, kClassicBlockSize> ClassicImage::block(unsigned n) const {
  return std::span<const std::uint8_t, kClassicBlockSize>(data.data() + n * kClassicBlockSize,
                                                          kClassicBlockSize);
}

bool ClassicImage::byte_known(unsigned n, unsigned offset) const {
  // known parallels data byte for byte, indexed the same way.
  return known[n * kClassicBlockSize + offset];
}

bool ClassicImage::block_known(unsigned n) const {
  for (unsigned i = 0; i < kClassicBlockSize; ++i)
    if (!byte_known(n, i)) return false;
  return true;
}

void ClassicImage::set_block(unsigned n, std::span<const std::uint8_t, kClassicBlockSize> bytes) {
  std::copy(bytes.begin(), bytes.end(), data.begin() + n * kClassicBlockSize);
  std::fill_n(known.begin() + n * kClassicBlockSize, kClassicBlockSize, true);
}

void ClassicImage::forget_bytes(unsigned n, unsigned offset, unsigned count) {
  // Forgotten bytes also read back as zero, so writers that output data as it stands emit zeros
  // for them.
  for (unsigned i = 0; i < count; ++i) {
    data[n * kClassicBlockSize + offset + i] = 0;
    known[n * kClassicBlockSize + offset + i] = false;
  }
}

namespace {
std::optional<Key> key_at(const ClassicImage& image, unsigned sector, unsigned offset) {
  unsigned trailer = trailer_block(sector);
  Key key{};
  // A single unknown byte makes the whole key nullopt; no partial key is returned.
  for (unsigned i = 0; i < kKeySize; ++i) {
    if (!image.byte_known(trailer, offset + i)) return std::nullopt;
    key[i] = image.block(trailer)[offset + i];
  }
  return key;
}
}  // namespace

std::optional<Key> ClassicImage::key_a(unsigned sector) const {
  return key_at(*this, sector, kKeyAOffset);
}

std::optional<Key> ClassicImage::key_b(unsigned sector) const {
  return key_at(*this, sector, kKeyBOffset);
}

void ClassicImage::set_key(unsigned sector, KeyType type, const std::optional<Key>& key) {
  unsigned trailer = trailer_block(sector);
  unsigned offset = type == KeyType::kA ? kKeyAOffset : kKeyBOffset;
  // Passing nullopt forgets the key's bytes instead of writing them.
  if (!key) {
    forget_bytes(trailer, offset, kKeySize);
    return;
  }
  for (unsigned i = 0; i < kKeySize; ++i) {
    data[trailer * kClassicBlockSize + offset + i] = (*key)[i];
    known[trailer * kClassicBlockSize + offset + i] = true;
  }
}

std::optional<std::array<std::uint8_t, kAccessSize>> ClassicImage::access_bytes(
    unsigned sector) const {
  unsigned trailer = trailer_block(sector);
  std::array<std::uint8_t, kAccessSize> bytes{};
  // Only the access bytes must be known; the user byte after them is not read.
  for (unsigned i = 0; i < kAccessSize; ++i) {
    if (!byte_known(trailer, kAccessOffset + i)) return std::nullopt;
    bytes[i] = block(trailer)[kAccessOffset + i];
  }
  return bytes;
}

std::optional<AccessConditions> ClassicImage::access_conditions(unsigned sector) const {
  auto bytes = access_bytes(sector);
  if (!bytes) return std::nullopt;
  return AccessConditions::decode(*bytes);
}

bool ClassicImage::sector_unknown(unsigned sector) const {
  // True only when no byte in any block of the sector is known.
  for (unsigned b = first_block(sector); b <= trailer_block(sector); ++b)
    for (unsigned i = 0; i < kClassicBlockSize; ++i)
      if (byte_known(b, i)) return false;
  return true;
}

namespace {
bool block0_has_short_uid(const ClassicImage& image) {
  if (image.data.empty() || !image.block_known(0)) return false;
  auto b0 = image.block(0);
  // The check byte is the XOR of UID0..3: 01 02 03 04 XOR to 04, so byte 4 must be 04. A block 0
  // with any unknown byte never counts.
  std::uint8_t bcc = 0;
  for (unsigned i = 0; i < kShortUidSize; ++i) bcc ^= b0[i];
  return bcc == b0[kBccOffset];
}
}  // namespace

std::optional<Bytes> ClassicImage::card_uid() const {
  // The stored value wins. Otherwise the first 4 bytes are used, and only when the check byte
  // matches.
  if (uid) return uid;
  if (!block0_has_short_uid(*this)) return std::nullopt;
  return Bytes(data.begin(), data.begin() + kShortUidSize);
}

std::optional<std::uint8_t> ClassicImage::card_sak() const {
  if (sak) return sak;
  if (!block0_has_short_uid(*this)) return std::nullopt;
  return data[kSakOffset];
}

std::optional<Atqa> ClassicImage::card_atqa() const {
  if (atqa) return atqa;
  if (!block0_has_short_uid(*this)) return std::nullopt;
  return Atqa{data[kAtqaOffset], data[kAtqaOffset + 1]};
}

// ---- Ultralight ----

std::span<const UltralightModel> ultralight_models() { return kUltralightModels; }

const UltralightModel* ultralight_model(UltralightType type) {
  for (const auto& m : kUltralightModels)
    if (m.type == type) return &m;
  return nullptr;
}

UltralightType ultralight_type_for(const std::optional<UltralightVersion>& version,
                                   unsigned pages) {
  // First pass: models with GET_VERSION, matched on product byte 2 and storage byte 6, e.g. 0x04
  // and 0x11 give NTAG215.
  if (version) {
    for (const auto& m : kUltralightModels) {
      if (m.product && (*version)[kVersionProduct] == m.product &&
          (*version)[kVersionStorage] == m.storage)
        return m.type;
    }
  }
  // Second pass: the Ultralight (16 pages) and Ultralight C (48 pages) are matched by page count
  // even when a version is present.
  for (const auto& m : kUltralightModels) {
    // Without GET_VERSION only the original Ultralight and Ultralight C.
    if (!m.product && m.pages == pages) return m.type;
  }
  // Third pass: any model by page count, but only without a version, so 45 pages alone give
  // NTAG213. A version that matched nothing, with a page count other than 16 or 48, gives
  // kUnknown.
  for (const auto& m : kUltralightModels)
    if (m.pages == pages && !version) return m.type;
  return UltralightType::kUnknown;
}

Bytes UltralightImage::card_uid() const {
  if (uid) return *uid;
  Bytes out;
  // Fewer than two pages give an empty UID. Otherwise it is bytes 0-2 of page 0 followed by all of
  // page 1.
  if (pages.size() < 2 * kPageSize) return out;
  out.insert(out.end(), pages.begin(), pages.begin() + kUidPart1);
  out.insert(out.end(), pages.begin() + kPageSize, pages.begin() + 2 * kPageSize);
  return out;
}

}  // namespace vexa::card_image
