// What several formats share: the checks on a MIFARE Classic read from a
// file, the Proxmark3 conventions for unknown bytes and for Ultralight dump
// headers, and the UID in a Proxmark3 ISO 15693 file name.
#include <algorithm>
#include <cctype>

#include "internal.hpp"

namespace vexa::card_image::detail {

namespace {
// Written by proxmark_classic_bytes into unknown key bytes of a trailer; every other unknown byte
// is written as 0.
constexpr std::uint8_t kUnknownKeyByte = 0xFF;
// The cascade tag that the 7-byte UID check XORs into BCC0.
constexpr std::uint8_t kCascadeTag = 0x88;
// Four pages are enough for uid_checks_at, which reads bytes up to page 2. check_ultralight_pages
// also rejects a dump with fewer pages.
constexpr unsigned kUltralightMinPages = 4;

// The Proxmark3 Ultralight dump header (mfu_dump_t): version, TBO, TBO1,
// highest page index, signature, then per counter 3 bytes (LSB first) and
// the tearing byte.
constexpr std::size_t kTboSize = 2;
constexpr std::size_t kCounterBytes = 3;
// One counter record is the 3 counter bytes plus the tearing byte.
constexpr std::size_t kCounterRecord = 4;
constexpr std::size_t kHeaderTbo = kUltralightVersionSize;
constexpr std::size_t kHeaderTbo1 = kHeaderTbo + kTboSize;
// This byte holds the highest page index, so the page count is the stored value plus 1.
// page_count_matches and ultralight_dump_header both rely on this.
constexpr std::size_t kHeaderPages = kHeaderTbo1 + 1;
constexpr std::size_t kHeaderSignature = kHeaderPages + 1;
constexpr std::size_t kHeaderCounters = kHeaderSignature + kUltralightSignatureSize;
constexpr std::size_t kHeaderSize = kHeaderCounters + kUltralightCounters * kCounterRecord;  // 56
// The older header: version, TBO, tearing[3], PACK[2], TBO1, signature.
constexpr std::size_t kOldHeaderTearing = kUltralightVersionSize + kTboSize;
// The old header has one tearing byte per counter, so PACK starts kUltralightCounters bytes after
// the tearing bytes begin.
constexpr std::size_t kOldHeaderPack = kOldHeaderTearing + kUltralightCounters;
constexpr std::size_t kPackSize = 2;
constexpr std::size_t kOldHeaderTbo1 = kOldHeaderPack + kPackSize;
constexpr std::size_t kOldHeaderSignature = kOldHeaderTbo1 + 1;
constexpr std::size_t kOldHeaderSize = kOldHeaderSignature + kUltralightSignatureSize;  // 48

// Converts to uint8_t so that a signed char does not sign-extend in XORs and comparisons. It does
// no bounds check, so callers must check the size first.
std::uint8_t byte_at(std::string_view bytes, std::size_t i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

// Page 0 = UID0-2 + BCC0, page 2 byte 0 = BCC1.
bool uid_checks_at(std::string_view bytes, std::size_t offset) {
  // Asks for four whole pages from offset, so input that is too short gives false instead of
  // reading past the end.
  if (bytes.size() < offset + kUltralightMinPages * kPageSize) return false;
  // Example UID0-2 = 04 A1 B2: 88^04 = 8C, 8C^A1 = 2D, 2D^B2 = 9F, so byte 3 must be 9F.
  std::uint8_t bcc0 = kCascadeTag ^ byte_at(bytes, offset) ^ byte_at(bytes, offset + 1) ^
                      byte_at(bytes, offset + 2);
  std::uint8_t bcc1 = 0;
  // BCC1 is the XOR of the four bytes of page 1, compared with the first byte of page 2.
  for (std::size_t i = 0; i < kPageSize; ++i) bcc1 ^= byte_at(bytes, offset + kPageSize + i);
  return bcc0 == byte_at(bytes, offset + 3) && bcc1 == byte_at(bytes, offset + 2 * kPageSize);
}

// True for a header plus at least four pages, a whole number of pages, and a stored index that
// agrees with them. Example: 236 bytes gives (236-56)/4 = 45 pages, so the index byte must be 44.
bool page_count_matches(std::string_view bytes) {
  return bytes.size() >= kHeaderSize + kUltralightMinPages * kPageSize &&
         (bytes.size() - kHeaderSize) % kPageSize == 0 &&
         std::size_t{byte_at(bytes, kHeaderPages)} + 1 == (bytes.size() - kHeaderSize) / kPageSize;
}

enum class Layout { kNone, kPlain, kHeader, kOldHeader };

// The order of the checks decides overlaps. First, a header whose count agrees and whose pages
// carry a valid UID. Then a plain dump with a valid UID at 0. Then a header on its count alone,
// even with a bad UID. Last, the old header.
Layout ultralight_layout(std::string_view bytes) {
  if (page_count_matches(bytes) && uid_checks_at(bytes, kHeaderSize)) return Layout::kHeader;
  if (uid_checks_at(bytes, 0) && bytes.size() % kPageSize == 0) return Layout::kPlain;
  if (page_count_matches(bytes)) return Layout::kHeader;
  // The old header has no page-count byte, so only whole pages and the UID checks at offset 48 can
  // identify it.
  if (bytes.size() % kPageSize == 0 && uid_checks_at(bytes, kOldHeaderSize))
    return Layout::kOldHeader;
  return Layout::kNone;
}

// An all-zero field comes back as nullopt and is treated as absent. ultralight_dump_header writes
// an absent field as zeros, so absence survives a round trip. There is no bounds check here.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> nonzero_array(std::string_view bytes,
                                                         std::size_t offset) {
  std::array<std::uint8_t, N> out{};
  bool any = false;
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = byte_at(bytes, offset + i);
    any = any || out[i];
  }
  if (!any) return std::nullopt;
  return out;
}

// An empty span counts as all zero.
bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}
}  // namespace

// Fails only when the caller forced a card type and it differs from the one found. The article is
// "an" before a type name starting with 'I' and "a" otherwise.
void Context::expect_type(CardType found, std::string_view place) const {
  auto article = [](CardType type) {
    std::string text(card_type_name(type));
    return (text.front() == 'I' ? "an " : "a ") + text;
  };
  if (options.card_type && *options.card_type != found) {
    fail(place,
         "this is " + article(found) + " image, not " + article(*options.card_type) + " one");
  }
}

// Looks only at sectors whose access bytes fail access_bytes_valid. Sectors for which access_bytes
// returns nothing are skipped.
void check_classic(ClassicImage& image, const Context& ctx, const BlockPlace& place,
                   bool unread_convention) {
  for (unsigned s = 0; s < sector_count(image.size); ++s) {
    unsigned trailer = trailer_block(s);
    auto bytes = image.access_bytes(s);
    if (!bytes) continue;
    if (access_bytes_valid(*bytes)) continue;
    auto t = image.block(trailer);
    // The span covers the access bytes and the byte after them. It is the same span the
    // malformed-access message prints in hex.
    bool zero_access = all_zero(t.subspan(kAccessOffset, kAccessSize + 1));
    bool zero_data = true;
    for (unsigned b = first_block(s); b < trailer; ++b)
      zero_data = zero_data && image.block_known(b) && all_zero(image.block(b));
    if (unread_convention && zero_access && zero_data) {
      // Only the data blocks and the access span are forgotten; the trailer's key bytes stay
      // known.
      for (unsigned b = first_block(s); b < trailer; ++b)
        image.forget_bytes(b, 0, kClassicBlockSize);
      image.forget_bytes(trailer, kAccessOffset, kAccessSize + 1);
      ctx.note(NoteKind::kUnreadSector, s, place(trailer),
               "sector " + std::to_string(s) +
                   " was not read by the tool that made the file (access bytes 00000000); "
                   "its data is taken as unknown");
      continue;
    }
    // This only records a note and the parse goes on. require_valid_access is what turns this note
    // into an Error.
    ctx.note(NoteKind::kMalformedAccess, s, place(trailer),
             "sector " + std::to_string(s) + " has malformed access bytes " +
                 to_hex(t.data() + kAccessOffset, kAccessSize + 1) +
                 " (the inverted copies do not match); writing this trailer would lock the "
                 "sector for good");
  }
}

// Unknown bytes in trailer keys (before kAccessOffset or from kKeyBOffset) become 0xFF, and all
// other unknown bytes become 0. A sector that check_classic marked unread is therefore written
// back as zero data with zero access bytes, the same pattern it was recognised by.
Bytes proxmark_classic_bytes(const ClassicImage& image) {
  Bytes out = image.data;
  for (unsigned b = 0; b < image.blocks(); ++b) {
    bool trailer = is_trailer(b);
    for (unsigned i = 0; i < kClassicBlockSize; ++i) {
      if (image.byte_known(b, i)) continue;
      bool key = trailer && (i < kAccessOffset || i >= kKeyBOffset);
      out[b * kClassicBlockSize + i] = key ? kUnknownKeyByte : 0;
    }
  }
  return out;
}

ClassicImage classic_from_bytes(const std::uint8_t* bytes, ClassicSize size) {
  ClassicImage image;
  image.size = size;
  // Copies block_count(size)*kClassicBlockSize bytes, so the caller must supply at least that
  // many. Every byte starts out known.
  image.data.assign(bytes, bytes + block_count(size) * kClassicBlockSize);
  image.known.assign(image.data.size(), true);
  return image;
}

bool looks_like_ultralight(std::string_view bytes) {
  return ultralight_layout(bytes) != Layout::kNone;
}

// Finds the layout again. With kNone, start stays 0 and the whole input is taken as pages.
UltralightImage parse_ultralight_dump(std::string_view bytes, const Context& ctx,
                                      const std::function<std::string(std::size_t)>& place) {
  Layout layout = ultralight_layout(bytes);
  UltralightImage image;
  std::size_t start = 0;
  if (layout == Layout::kHeader) {
    start = kHeaderSize;
    image.version = nonzero_array<kUltralightVersionSize>(bytes, 0);
    image.tbo = {byte_at(bytes, kHeaderTbo), byte_at(bytes, kHeaderTbo + 1)};
    image.tbo1 = byte_at(bytes, kHeaderTbo1);
    image.signature = nonzero_array<kUltralightSignatureSize>(bytes, kHeaderSignature);
    for (unsigned c = 0; c < kUltralightCounters; ++c) {
      std::size_t at = kHeaderCounters + c * kCounterRecord;
      std::uint32_t value = 0;
      for (std::size_t i = 0; i < kCounterBytes; ++i)
        value |= std::uint32_t{byte_at(bytes, at + i)} << (kByteBits * i);
      image.counters[c] = {value, byte_at(bytes, at + kCounterBytes)};
    }
  } else if (layout == Layout::kOldHeader) {
    start = kOldHeaderSize;
    image.version = nonzero_array<kUltralightVersionSize>(bytes, 0);
    // Both headers start with version then TBO, so the new header's TBO offset also applies here.
    image.tbo = {byte_at(bytes, kHeaderTbo), byte_at(bytes, kHeaderTbo + 1)};
    for (unsigned c = 0; c < kUltralightCounters; ++c)
      image.counters[c].tearing = byte_at(bytes, kOldHeaderTearing + c);
    image.tbo1 = byte_at(bytes, kOldHeaderTbo1);
    image.signature = nonzero_array<kUltralightSignatureSize>(bytes, kOldHeaderSignature);
    // PACK has no field in UltralightImage. A note records that it is dropped, and points at its
    // offset.
    ctx.note(NoteKind::kIgnored, std::nullopt, place(kOldHeaderPack),
             "older Proxmark3 dump header: its PACK bytes are not kept");
  }
  std::size_t size = bytes.size() - start;
  if (size % kPageSize) {
    ctx.fail(place(bytes.size()),
             std::to_string(size) + " bytes of pages: not a whole number of 4-byte pages");
  }
  // The place passed is the end of the input, where any error about the page count is reported.
  check_ultralight_pages(size / kPageSize, ctx, place(bytes.size()));
  image.pages.assign(bytes.begin() + start, bytes.end());
  // The image type comes from the version, if there is one, and the page count. It must be set
  // after pages is filled.
  finish_ultralight(image);
  return image;
}

// Always builds the newer 56-byte layout, even for an image read from the older one.
std::string ultralight_dump_header(const UltralightImage& image) {
  std::string header(kHeaderSize, '\0');
  auto put = [&](std::size_t at, std::uint8_t v) { header[at] = static_cast<char>(v); };
  if (image.version)
    for (std::size_t i = 0; i < kUltralightVersionSize; ++i) put(i, (*image.version)[i]);
  put(kHeaderTbo, image.tbo[0]);
  put(kHeaderTbo + 1, image.tbo[1]);
  put(kHeaderTbo1, image.tbo1);
  // Stores the highest page index, as page_count_matches expects when the file is read back.
  put(kHeaderPages, static_cast<std::uint8_t>(image.page_count() - 1));
  if (image.signature)
    for (std::size_t i = 0; i < kUltralightSignatureSize; ++i)
      put(kHeaderSignature + i, (*image.signature)[i]);
  for (unsigned c = 0; c < kUltralightCounters; ++c) {
    std::size_t at = kHeaderCounters + c * kCounterRecord;
    for (std::size_t i = 0; i < kCounterBytes; ++i)
      put(at + i, static_cast<std::uint8_t>(image.counters[c].value >> (kByteBits * i)));
    put(at + kCounterBytes, image.counters[c].tearing);
  }
  return header;
}

// Without a header, ultralight_layout can recognise a plain dump only by a valid UID at page 0. A
// header is therefore needed when the pages fail that check, or when any version, signature,
// counter, TBO or TBO1 would otherwise be lost.
bool ultralight_needs_header(const UltralightImage& image) {
  const bool counters =
      std::any_of(image.counters.begin(), image.counters.end(),
                  [](const UltralightCounter& c) { return c != UltralightCounter{}; });
  const std::string_view pages(reinterpret_cast<const char*>(image.pages.data()),
                               image.pages.size());
  return image.version || image.signature || counters ||
         image.tbo != std::array<std::uint8_t, 2>{} || image.tbo1 != 0 || !uid_checks_at(pages, 0);
}

void check_ultralight_pages(std::size_t pages, const Context& ctx, std::string_view place) {
  if (pages < kUltralightMinPages || pages > kMaxUltralightPages) {
    ctx.fail(place, std::to_string(pages) + " pages: an Ultralight/NTAG has " +
                        std::to_string(kUltralightMinPages) + " to " +
                        std::to_string(kMaxUltralightPages));
  }
}

void finish_ultralight(UltralightImage& image) {
  image.type = ultralight_type_for(image.version, image.page_count());
}

// Drops the directory part (either slash) and then tries every start position for a run of kDigits
// hex digits. The UID is returned with its E0 tag first.
std::optional<Bytes> iso15693_uid_from_name(std::string_view name) {
  constexpr std::size_t kDigits = kIso15693UidSize * 2;
  constexpr std::uint8_t kIso15693UidTag = 0xE0;
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // Hex digits, with single '-' allowed between two groups of 8.
  for (std::size_t i = 0; i < name.size(); ++i) {
    std::string digits;
    std::size_t j = i;
    while (j < name.size() && digits.size() < kDigits) {
      if (hex_digit(name[j]) >= 0) {
        digits += name[j++];
      } else if (name[j] == '-' && digits.size() == kDigits / 2) {
        ++j;
      } else {
        break;
      }
    }
    if (digits.size() != kDigits) continue;
    // Skips a run that has hex digits directly before or after it, so a longer hex string never
    // yields a UID.
    if ((i > 0 && hex_digit(name[i - 1]) >= 0) || (j < name.size() && hex_digit(name[j]) >= 0))
      continue;
    std::string why;
    auto uid = parse_hex(digits, &why);
    if (!uid) continue;
    if ((*uid)[0] == kIso15693UidTag) return uid;
    // A UID written last byte first is reversed. Example: 78563412500104E0 becomes E0 04 01 50 12
    // 34 56 78.
    if (uid->back() == kIso15693UidTag) {
      std::reverse(uid->begin(), uid->end());
      return uid;
    }
  }
  return std::nullopt;
}

}  // namespace vexa::card_image::detail
