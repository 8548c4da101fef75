// Reading Proxmark3 JSON dumps: "mfcard"/"mfc v2"/"mfc v3" (MIFARE
// Classic), "mfu" (Ultralight/NTAG), "15693 v4" and its older forms (ISO
// 15693). The memory comes from "blocks"; "Card" and "SectorKeys" are
// checked against it.
#include <algorithm>

#include "proxmark_json.hpp"

namespace vexa::card_image::detail {

namespace {

using namespace proxmark_json;

// The bare "15693" file type has no blocks, only a "raw" hex string, and its bytes are cut into
// blocks of this many bytes.
constexpr unsigned kIso15693RawBlockSize = 4;

// Builds the JSON path used in messages, e.g. path_of("$.blocks", "3") gives "$.blocks.3".
std::string path_of(std::string_view parent, std::string_view key) {
  return std::string(parent) + "." + std::string(key);
}

int line_of(std::string_view content, std::size_t byte) {
  int line = 1;
  for (std::size_t i = 0; i < byte && i < content.size(); ++i) line += content[i] == '\n';
  return line;
}

// A hex string of `size` bytes (any size when 0).
Bytes hex_value(const Json& value, const std::string& path, const Context& ctx,
                std::size_t size = 0) {
  // Numbers, arrays and objects are refused here, and the message quotes their JSON text.
  if (!value.is_string())
    ctx.fail(path, "expected a hex string, found " + quote_text(value.dump()));
  std::string why;
  auto bytes = parse_hex(value.get_ref<const std::string&>(), &why);
  // fail never returns, so the dereferences below are reached only when parse_hex gave bytes.
  if (!bytes) ctx.fail(path, why);
  // Size 0 skips this check; with size 16, a 15-byte string fails with "15 bytes where 16 are
  // expected".
  if (size && bytes->size() != size) {
    ctx.fail(path, std::to_string(bytes->size()) + " bytes where " + std::to_string(size) +
                       " are expected");
  }
  return *bytes;
}

template <std::size_t N>
std::array<std::uint8_t, N> hex_array(const Json& value, const std::string& path,
                                      const Context& ctx) {
  // hex_value has already checked that there are exactly N bytes, so the copy fills the whole
  // array.
  Bytes bytes = hex_value(value, path, ctx, N);
  std::array<std::uint8_t, N> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

const Json* member(const Json& object, std::string_view key) {
  // A member that is not an object reads as having no keys, so a non-object "Card" or "SectorKeys"
  // is treated as if it were absent.
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

// "blocks": {"0": ..., "1": ...} read until one is missing, as the client does.
std::vector<Bytes> read_blocks(const Json& root, const Context& ctx, std::size_t size) {
  const Json* blocks = member(root, "blocks");
  if (!blocks) ctx.fail("$", "no \"blocks\"");
  if (!blocks->is_object()) ctx.fail("$.blocks", "not an object");
  std::vector<Bytes> out;
  // Keys "0", "1", ... are looked up in order. With size 0, the first block's length fixes the
  // size that every later block must have. An empty first block would leave size at 0 and let
  // blocks of any length through, so it fails.
  for (;;) {
    std::string key = std::to_string(out.size());
    const Json* block = member(*blocks, key);
    if (!block) break;
    out.push_back(hex_value(*block, path_of("$.blocks", key), ctx, size));
    if (!size) size = out.back().size();
    if (!size) ctx.fail(path_of("$.blocks", key), "empty block");
  }
  if (out.empty()) ctx.fail("$.blocks", "no block \"0\"");
  // size() counts every member, non-numeric keys included. Blocks "0", "1" and "3" read two
  // blocks, and the note names the missing "2".
  if (blocks->size() > out.size()) {
    ctx.note(NoteKind::kIgnored, std::nullopt, "$.blocks",
             "blocks after the missing block \"" + std::to_string(out.size()) + "\" are ignored");
  }
  return out;
}

std::string sector_list(const std::vector<unsigned>& sectors) {
  std::string text;
  // Joins with ", ", so sectors {1, 4, 7} give "1, 4, 7".
  for (unsigned s : sectors) text += (text.empty() ? "" : ", ") + std::to_string(s);
  return text;
}

// ---- MIFARE Classic ----

ClassicImage read_classic(const Json& root, const Context& ctx) {
  auto blocks = read_blocks(root, ctx, kClassicBlockSize);
  // The path names the first block past the end, e.g. "$.blocks.30" for 30 blocks.
  auto size = classic_size_from_blocks(static_cast<unsigned>(blocks.size()));
  if (!size) {
    ctx.fail(path_of("$.blocks", std::to_string(blocks.size())),
             "missing: " + std::to_string(blocks.size()) +
                 " blocks, a MIFARE Classic image has 20, 64, 128 or 256");
  }
  // The blocks are joined into one buffer because classic_from_bytes takes a single contiguous
  // image.
  Bytes all;
  for (const auto& b : blocks) all.insert(all.end(), b.begin(), b.end());
  ClassicImage image = classic_from_bytes(all.data(), *size);

  // SectorKeys are derived from the trailers when the file is written;
  // where they were edited since, the blocks win, as for the client.
  if (const Json* keys = member(root, "SectorKeys")) {
    // Each list collects the sectors in which one field disagrees with the trailer. These fields
    // are only compared, never copied into the image. A sector or field missing from the file
    // counts as agreeing, but a field that is present must have the exact length: the key size, or
    // the access bytes plus the user byte.
    std::vector<unsigned> key_a, key_b, access;
    for (unsigned s = 0; s < sector_count(*size); ++s) {
      const Json* sector = member(*keys, std::to_string(s));
      if (!sector) continue;
      std::string path = path_of("$.SectorKeys", std::to_string(s));
      auto trailer = image.block(trailer_block(s));
      auto differs = [&](std::string_view key, unsigned offset, std::size_t n) {
        const Json* value = member(*sector, key);
        if (!value) return false;
        Bytes bytes = hex_value(*value, path_of(path, key), ctx, n);
        return !std::equal(bytes.begin(), bytes.end(), trailer.begin() + offset);
      };
      if (differs("KeyA", kKeyAOffset, kKeySize)) key_a.push_back(s);
      if (differs("KeyB", kKeyBOffset, kKeySize)) key_b.push_back(s);
      if (differs("AccessConditions", kAccessOffset, kAccessSize + kUserByte)) access.push_back(s);
    }
    // Gives one note per field, listing every disagreeing sector, rather than one note per sector.
    auto report = [&](const std::vector<unsigned>& sectors, std::string_view what) {
      if (sectors.empty()) return;
      ctx.note(NoteKind::kMetadataMismatch, std::nullopt, "$.SectorKeys",
               std::string(what) + " of sector(s) " + sector_list(sectors) +
                   " disagree with the trailer blocks; the blocks are used");
    };
    report(key_a, "KeyA");
    report(key_b, "KeyB");
    report(access, "AccessConditions");
  }

  // Runs after the SectorKeys comparison, which therefore saw the trailers as they were read. It
  // runs before the Card header, so card_uid(), card_atqa() and card_sak() below see block 0 as
  // check_classic leaves it.
  check_classic(
      image, ctx, [](unsigned block) { return path_of("$.blocks", std::to_string(block)); }, true);

  // The card header is kept only where block 0 does not already say it.
  if (const Json* card = member(root, "Card")) {
    if (const Json* v = member(*card, "UID")) {
      Bytes uid = hex_value(*v, "$.Card.UID", ctx);
      // card_uid() reads only a 4-byte UID from block 0, so a matching 4-byte UID is not stored
      // separately, while a 7-byte UID always differs and is kept.
      if (image.card_uid() != uid) image.uid = uid;
      // A 7-byte UID has no check byte in block 0, but is there all the same.
      if (uid.size() > kClassicBlockSize ||
          !std::equal(uid.begin(), uid.end(), image.data.begin())) {
        ctx.note(NoteKind::kMetadataMismatch, std::nullopt, "$.Card.UID",
                 "UID " + to_hex(uid) + " is not the one block 0 begins with");
      }
    }
    if (const Json* v = member(*card, "ATQA")) {
      // ATQA must be exactly 2 bytes and SAK 1 byte. Each is stored only where block 0 does not
      // already yield the same value.
      auto atqa = hex_array<2>(*v, "$.Card.ATQA", ctx);
      if (image.card_atqa() != atqa) image.atqa = atqa;
    }
    if (const Json* v = member(*card, "SAK")) {
      std::uint8_t sak = hex_array<1>(*v, "$.Card.SAK", ctx)[0];
      if (image.card_sak() != sak) image.sak = sak;
    }
    // ATS and SIGNATURE have no place in block 0. They are kept whenever present, at any length.
    if (const Json* v = member(*card, "ATS")) image.ats = hex_value(*v, "$.Card.ATS", ctx);
    if (const Json* v = member(*card, "SIGNATURE"))
      image.signature = hex_value(*v, "$.Card.SIGNATURE", ctx);
  }
  return image;
}

// ---- Ultralight / NTAG ----

UltralightImage read_ultralight(const Json& root, const Context& ctx) {
  // check_ultralight_pages refuses fewer than 4 or more than 256 pages.
  auto pages = read_blocks(root, ctx, kPageSize);
  check_ultralight_pages(pages.size(), ctx, "$.blocks");
  UltralightImage image;
  for (const auto& page : pages) image.pages.insert(image.pages.end(), page.begin(), page.end());
  if (const Json* card = member(root, "Card")) {
    // The writer fills an absent Version or Signature with zeros, so an all-zero value is read
    // back as absent.
    auto nonzero = [](const auto& bytes) {
      return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
    };
    if (const Json* v = member(*card, "Version")) {
      auto version = hex_array<kUltralightVersionSize>(*v, "$.Card.Version", ctx);
      if (nonzero(version)) image.version = version;
    }
    if (const Json* v = member(*card, "Signature")) {
      auto signature = hex_array<kUltralightSignatureSize>(*v, "$.Card.Signature", ctx);
      if (nonzero(signature)) image.signature = signature;
    }
    if (const Json* v = member(*card, "TBO_0")) image.tbo = hex_array<2>(*v, "$.Card.TBO_0", ctx);
    if (const Json* v = member(*card, "TBO_1"))
      image.tbo1 = hex_array<1>(*v, "$.Card.TBO_1", ctx)[0];
    for (unsigned c = 0; c < kUltralightCounters; ++c) {
      std::string n = std::to_string(c);
      if (const Json* v = member(*card, "Counter" + n)) {
        // Three bytes, least significant first: "000102" gives 0x020100, and "010000" gives 1.
        auto bytes = hex_array<kCounterBytes>(*v, "$.Card.Counter" + n, ctx);
        image.counters[c].value = 0;
        for (std::size_t i = 0; i < kCounterBytes; ++i)
          image.counters[c].value |= std::uint32_t{bytes[i]} << (kByteBits * i);
      }
      if (const Json* v = member(*card, "Tearing" + n))
        image.counters[c].tearing = hex_array<1>(*v, "$.Card.Tearing" + n, ctx)[0];
    }
    // Called here, before the UID comparison, and again at the end, so an image without a "Card"
    // object goes through it too.
    finish_ultralight(image);
    if (const Json* v = member(*card, "UID")) {
      Bytes uid = hex_value(*v, "$.Card.UID", ctx);
      // The UID is stored only when it differs from UID0..2 of page 0 plus page 1, and every such
      // difference is noted.
      if (uid != image.card_uid()) {
        image.uid = uid;
        ctx.note(NoteKind::kMetadataMismatch, std::nullopt, "$.Card.UID",
                 "UID " + to_hex(uid) + " is not the one in pages 0-1");
      }
    }
  }
  finish_ultralight(image);
  return image;
}

// ---- ISO 15693 ----

Iso15693Image read_iso15693(const Json& root, std::string_view type, const Context& ctx) {
  Iso15693Image image;
  // Only the exact type "15693" takes this branch. "15693 v4" and the other types starting with
  // "15693" read "blocks", where block 0 fixes the block size.
  if (type == kIso15693Raw) {
    const Json* raw = member(root, "raw");
    if (!raw) ctx.fail("$", "no \"raw\"");
    image.data = hex_value(*raw, "$.raw", ctx);
    image.block_size = kIso15693RawBlockSize;
    // 10 bytes fail here; 12 bytes make 3 blocks.
    if (image.data.empty() || image.data.size() % kIso15693RawBlockSize)
      ctx.fail("$.raw", std::to_string(image.data.size()) + " bytes: not whole 4-byte blocks");
    image.uid = iso15693_uid_from_name(ctx.name);
  } else {
    auto blocks = read_blocks(root, ctx, 0);
    image.block_size = static_cast<unsigned>(blocks.front().size());
    for (const auto& b : blocks) image.data.insert(image.data.end(), b.begin(), b.end());
  }
  if (image.block_size > kMaxIso15693BlockSize)
    ctx.fail("$.blocks.0", std::to_string(image.block_size) + "-byte blocks");
  // The client's dump counts blocks in one byte ("pagescount"): what this
  // reader takes, the writer gives back.
  if (image.block_count() > kMaxPagesCount) {
    ctx.fail("$.blocks", std::to_string(image.block_count()) +
                             " blocks: a Proxmark3 ISO 15693 dump holds at most 255");
  }
  const Json* card = member(root, "Card");
  if (!card) {
    // With no "Card", the UID falls back to the one in the file name.
    if (!image.uid) image.uid = iso15693_uid_from_name(ctx.name);
    return image;
  }
  // An absent key gives nullopt; a key that is present must hold exactly one byte.
  auto byte = [&](std::string_view key) -> std::optional<std::uint8_t> {
    const Json* v = member(*card, key);
    if (!v) return std::nullopt;
    return hex_array<1>(*v, path_of("$.Card", key), ctx)[0];
  };
  if (const Json* v = member(*card, "uid")) {
    Bytes uid = hex_value(*v, "$.Card.uid", ctx, kIso15693UidSize);
    // The bytes are reversed, and the writer reverses them back, so a UID round-trips unchanged.
    std::reverse(uid.begin(), uid.end());  // stored LSB first
    image.uid = uid;
  }
  image.dsfid = byte("dsfid");
  image.afi = byte("afi");
  image.ic_reference = byte("ic");
  image.state = byte("state");
  // Any nonzero lock byte counts as locked.
  if (auto lock = byte("dsfidlock")) image.dsfid_locked = *lock != 0;
  if (auto lock = byte("afilock")) image.afi_locked = *lock != 0;
  // These two counts are only noted; the block size and count taken from the blocks stay.
  if (auto size = byte("bytesperpage"); size && *size != image.block_size) {
    ctx.note(NoteKind::kMetadataMismatch, std::nullopt, "$.Card.bytesperpage",
             "says " + std::to_string(*size) + " bytes a block; the blocks have " +
                 std::to_string(image.block_size));
  }
  if (auto count = byte("pagescount"); count && *count != image.block_count()) {
    ctx.note(NoteKind::kMetadataMismatch, std::nullopt, "$.Card.pagescount",
             "says " + std::to_string(*count) + " blocks; there are " +
                 std::to_string(image.block_count()));
  }
  if (const Json* v = member(*card, "locks")) {
    Bytes locks = hex_value(*v, "$.Card.locks", ctx);
    // Extra lock bytes past the block count are ignored. Each block is locked when its byte is
    // nonzero.
    if (locks.size() < image.block_count()) {
      ctx.fail("$.Card.locks", std::to_string(locks.size()) + " lock bytes for " +
                                   std::to_string(image.block_count()) + " blocks");
    }
    std::vector<bool> locked;
    for (unsigned b = 0; b < image.block_count(); ++b) locked.push_back(locks[b] != 0);
    image.block_locked = locked;
  }
  if (const Json* v = member(*card, "random"))
    image.random = hex_array<kRandomSize>(*v, "$.Card.random", ctx);
  if (const Json* v = member(*card, "privacypasswd"))
    image.privacy_password = hex_array<kPasswordSize>(*v, "$.Card.privacypasswd", ctx);
  return image;
}

}  // namespace

// A JSON object: the first content is its brace.
bool sniff_proxmark_json(std::string_view content) {
  // Only a JSON object qualifies: a top-level array or scalar is not recognised.
  return looks_like_text(content) && first_content_line(content).starts_with('{');
}

ReadResult parse_proxmark_json(std::string_view content, const Context& ctx) {
  Json root;
  try {
    // Any JSON error ends in fail, which never returns, so root is always parsed past this block.
    root = Json::parse(content.begin(), content.end());
  } catch (const Json::parse_error& e) {
    std::string what = e.what();
    // nlohmann's text: "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    auto colon = what.find(": ", what.find("parse error"));
    ctx.fail(line_place(static_cast<unsigned>(line_of(content, e.byte ? e.byte - 1 : 0))),
             "malformed JSON" + (colon == std::string::npos ? "" : what.substr(colon)));
  } catch (const Json::exception& e) {
    // A number too large and the like: the text after the exception's tag.
    std::string what = e.what();
    // Strips the "[json.exception...] " tag and keeps the rest of the message.
    auto tag_end = what.find("] ");
    ctx.fail("",
             "malformed JSON: " + (tag_end == std::string::npos ? what : what.substr(tag_end + 2)));
  }
  if (!root.is_object()) ctx.fail("$", "not a JSON object");
  const Json* file_type = member(root, "FileType");
  if (!file_type || !file_type->is_string()) ctx.fail("$.FileType", "missing");
  std::string type = file_type->get<std::string>();

  // The ClassicImage is replaced in each branch; the last branch fails instead.
  ReadResult result{ClassicImage{}, Format::kProxmarkJson, {}};
  if (type == kClassicV2 || type == kClassicV3 || type == kClassicOld) {
    ctx.expect_type(CardType::kClassic, "$.FileType");
    result.image = read_classic(root, ctx);
  } else if (type == kUltralight) {
    ctx.expect_type(CardType::kUltralight, "$.FileType");
    result.image = read_ultralight(root, ctx);
  } else if (type.rfind(kIso15693Raw, 0) == 0) {
    ctx.expect_type(CardType::kIso15693, "$.FileType");
    result.image = read_iso15693(root, type, ctx);
  } else {
    ctx.fail("$.FileType", "unknown file type " + quote_text(type));
  }
  return result;
}

}  // namespace vexa::card_image::detail
