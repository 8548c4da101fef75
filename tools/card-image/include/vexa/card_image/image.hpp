// The in-memory card images: a MIFARE Classic, an Ultralight/NTAG and an
// ISO/IEC 15693 tag, with what the file formats carry beside the memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vexa/card_image/classic.hpp"

namespace vexa::card_image {

using Bytes = std::vector<std::uint8_t>;
// ATQA as transmitted: LSB first ({0x04, 0x00} = 0x0004).
using Atqa = std::array<std::uint8_t, 2>;
// Lines of a Flipper file that the model has no place for (e.g. SLIX
// passwords), kept in order so that a Flipper write gives them back.
using ExtraFields = std::vector<std::pair<std::string, std::string>>;

enum class CardType { kClassic, kUltralight, kIso15693 };
std::string_view card_type_name(CardType type);  // "MIFARE Classic", ...

// ---- MIFARE Classic ----
struct ClassicImage {
  ClassicSize size = ClassicSize::k1K;
  Bytes data;               // block_count(size) * 16 bytes, block 0 first
  std::vector<bool> known;  // one flag per byte of data: false = not read
  // Carried by the formats with a card header (Proxmark3 JSON, Flipper).
  std::optional<Bytes> uid;
  std::optional<Atqa> atqa;
  std::optional<std::uint8_t> sak;
  std::optional<Bytes> ats;        // Proxmark3 "mfc v3"
  std::optional<Bytes> signature;  // Proxmark3 "mfc v3"
  ExtraFields flipper_fields;

  // All blocks zero but the trailers (transport configuration), all known.
  static ClassicImage blank(ClassicSize size);

  unsigned blocks() const { return static_cast<unsigned>(data.size() / kClassicBlockSize); }
  std::span<std::uint8_t, kClassicBlockSize> block(unsigned n);
  std::span<const std::uint8_t, kClassicBlockSize> block(unsigned n) const;
  bool block_known(unsigned n) const;
  bool byte_known(unsigned block, unsigned offset) const;
  void set_block(unsigned n, std::span<const std::uint8_t, kClassicBlockSize> bytes);
  void forget_bytes(unsigned block, unsigned offset, unsigned count);

  std::optional<Key> key_a(unsigned sector) const;
  std::optional<Key> key_b(unsigned sector) const;
  void set_key(unsigned sector, KeyType type, const std::optional<Key>& key);
  // Nullopt when unknown; the bytes may still be malformed (see decode).
  std::optional<std::array<std::uint8_t, kAccessSize>> access_bytes(unsigned sector) const;
  std::optional<AccessConditions> access_conditions(unsigned sector) const;
  // Every byte of the sector unknown.
  bool sector_unknown(unsigned sector) const;

  // The UID: the header's, else bytes 0-3 of block 0 when the BCC matches.
  std::optional<Bytes> card_uid() const;
  // SAK and ATQA: the header's, else those of a 4-byte-UID block 0.
  std::optional<std::uint8_t> card_sak() const;
  std::optional<Atqa> card_atqa() const;

  bool operator==(const ClassicImage&) const = default;
};

// ---- Ultralight / NTAG ----
enum class UltralightType {
  kUnknown,
  kUltralight,
  kUltralightC,
  kUltralightEv1_11,  // MF0UL11, 20 pages
  kUltralightEv1_21,  // MF0UL21, 41 pages
  kNtag213,
  kNtag215,
  kNtag216,
};

struct UltralightModel {
  UltralightType type;
  std::string_view name;  // as Flipper names it: "NTAG213", "Mifare Ultralight 11"
  unsigned pages;
  std::uint8_t product;  // GET_VERSION byte 2 (0 = no GET_VERSION)
  std::uint8_t storage;  // GET_VERSION byte 6
};
inline constexpr std::size_t kUltralightVersionSize = 8;     // GET_VERSION reply
inline constexpr std::size_t kUltralightSignatureSize = 32;  // READ_SIG reply
using UltralightVersion = std::array<std::uint8_t, kUltralightVersionSize>;
std::span<const UltralightModel> ultralight_models();
const UltralightModel* ultralight_model(UltralightType type);
// From the GET_VERSION reply where there is one, else from the page count.
UltralightType ultralight_type_for(const std::optional<UltralightVersion>& version, unsigned pages);

inline constexpr unsigned kPageSize = 4;
// The Proxmark3 dump header counts pages in one byte.
inline constexpr unsigned kMaxUltralightPages = 256;
inline constexpr unsigned kUltralightCounters = 3;

struct UltralightCounter {
  std::uint32_t value = 0;  // 24 bits
  std::uint8_t tearing = 0;
  bool operator==(const UltralightCounter&) const = default;
};

struct UltralightImage {
  UltralightType type = UltralightType::kUnknown;
  Bytes pages;                         // 4 bytes a page, page 0 first
  std::optional<unsigned> pages_read;  // fewer than the pages: the rest were not read
  std::optional<Bytes> uid;            // 7 bytes, from the header of the format
  std::optional<Atqa> atqa;
  std::optional<std::uint8_t> sak;
  std::optional<UltralightVersion> version;
  std::optional<std::array<std::uint8_t, kUltralightSignatureSize>> signature;
  std::array<std::uint8_t, 2> tbo{};
  std::uint8_t tbo1 = 0;
  std::array<UltralightCounter, kUltralightCounters> counters{};
  std::uint32_t failed_auth_attempts = 0;  // Flipper only
  ExtraFields flipper_fields;

  unsigned page_count() const { return static_cast<unsigned>(pages.size() / kPageSize); }
  // The header's UID, else the one in pages 0-1.
  Bytes card_uid() const;

  bool operator==(const UltralightImage&) const = default;
};

// ---- ISO/IEC 15693 ----
inline constexpr unsigned kMaxIso15693BlockSize = 32;
inline constexpr unsigned kMaxIso15693Blocks = 256;
inline constexpr unsigned kIso15693UidSize = 8;

struct Iso15693Image {
  std::optional<Bytes> uid;  // 8 bytes, E0 first (as displayed)
  unsigned block_size = 4;
  Bytes data;  // block_count() * block_size bytes
  std::optional<std::uint8_t> dsfid;
  std::optional<std::uint8_t> afi;
  std::optional<bool> dsfid_locked;
  std::optional<bool> afi_locked;
  std::optional<std::uint8_t> ic_reference;
  std::optional<std::vector<bool>> block_locked;  // one per block
  // Proxmark3 "15693 v4" extras.
  std::optional<std::array<std::uint8_t, 2>> random;
  std::optional<std::array<std::uint8_t, 4>> privacy_password;
  std::optional<std::uint8_t> state;
  // Flipper: the device type ("ISO15693-3", "SLIX", "SLIX2", ...) and its
  // type-specific lines.
  std::optional<std::string> flipper_device_type;
  ExtraFields flipper_fields;

  unsigned block_count() const { return block_size ? data.size() / block_size : 0; }
  bool operator==(const Iso15693Image&) const = default;
};

using CardImage = std::variant<ClassicImage, UltralightImage, Iso15693Image>;
CardType card_type_of(const CardImage& image);

}  // namespace vexa::card_image
