// Writing Proxmark3 JSON dumps ("mfc v2", or "mfc v3" with ATS or
// signature; "mfu"; "15693 v4") as the client writes them: 2-space indent,
// uppercase hex, no newline after the final brace.
#include <algorithm>

#include "proxmark_json.hpp"

namespace vexa::card_image::detail {

namespace {

using namespace proxmark_json;

// Passed to dump(), which puts no newline after the final brace.
constexpr int kIndent = 2;
constexpr char kCreator[] = "vexa";

// Texts of the access conditions, rows C1C2C3 = 000..111.
constexpr std::string_view kDataText[8] = {
    "read AB; write AB; increment AB; decrement transfer restore AB",
    "read AB; decrement transfer restore AB",
    "read AB",
    "read B; write B",
    "read AB; write B",
    "read B",
    "read AB; write B; increment B; decrement transfer restore AB",
    "none",
};
// Row 000 as the chip's datasheet has it (key A is never readable).
constexpr std::string_view kTrailerText[8] = {
    "write A by A; read ACCESS by A; read/write B by A",
    "write A by A; read/write ACCESS by A; read/write B by A",
    "read ACCESS by A; read B by A",
    "write A by B; read ACCESS by AB; write ACCESS by B; write B by B",
    "write A by B; read ACCESS by AB; write B by B",
    "read ACCESS by AB; write ACCESS by B",
    "read ACCESS by AB",
    "read ACCESS by AB",
};

// ---- MIFARE Classic ----

OrderedJson classic_json(const ClassicImage& image) {
  OrderedJson root;
  root["Created"] = kCreator;
  // "mfc v3" is chosen only when the image has an ATS or a signature; otherwise "mfc v2".
  root["FileType"] = image.ats || image.signature ? kClassicV3 : kClassicV2;
  OrderedJson card = OrderedJson::object();
  // Unknown bytes are written as zeros and unknown keys as FF bytes. Where the image stores no
  // UID, ATQA or SAK, they are taken from block 0: bytes 0-3, 6-7 and 5, whether or not the check
  // byte matches.
  Bytes bytes = proxmark_classic_bytes(image);
  const std::uint8_t* block0 = bytes.data();
  constexpr unsigned kShortUid = 4, kSak = 5, kAtqa = 6;
  Bytes uid = image.uid.value_or(Bytes(block0, block0 + kShortUid));
  Atqa atqa = image.atqa.value_or(Atqa{block0[kAtqa], block0[kAtqa + 1]});
  std::uint8_t sak = image.sak.value_or(block0[kSak]);
  card["UID"] = to_hex(uid);
  card["ATQA"] = to_hex(atqa);
  card["SAK"] = hex_byte(sak);
  if (image.ats) card["ATS"] = to_hex(*image.ats);
  if (image.signature) card["SIGNATURE"] = to_hex(*image.signature);
  root["Card"] = card;

  OrderedJson blocks = OrderedJson::object();
  for (unsigned b = 0; b < image.blocks(); ++b)
    blocks[std::to_string(b)] = to_hex(bytes.data() + b * kClassicBlockSize, kClassicBlockSize);
  root["blocks"] = blocks;

  // SectorKeys is derived entirely from the trailers; the reader compares it against the blocks
  // and keeps the blocks.
  OrderedJson keys = OrderedJson::object();
  for (unsigned s = 0; s < sector_count(image.size); ++s) {
    const std::uint8_t* trailer = bytes.data() + trailer_block(s) * kClassicBlockSize;
    std::span<const std::uint8_t, kAccessSize> access(trailer + kAccessOffset, kAccessSize);
    // decode_lenient is used so that malformed access bytes still give a text for each group.
    auto conditions = AccessConditions::decode_lenient(access);
    OrderedJson sector;
    sector["KeyA"] = to_hex(trailer + kKeyAOffset, kKeySize);
    sector["KeyB"] = to_hex(trailer + kKeyBOffset, kKeySize);
    sector["AccessConditions"] = to_hex(trailer + kAccessOffset, kAccessSize + kUserByte);
    OrderedJson texts;
    // One text per group, named after the group's first block.
    unsigned first = first_block(s);
    for (unsigned b = first; b <= trailer_block(s); ++b) {
      // Where consecutive blocks share an access group, only the first of them gets a "block<n>"
      // entry.
      if (b != first && access_group(b) == access_group(b - 1)) continue;
      unsigned group = access_group(b);
      texts["block" + std::to_string(b)] =
          std::string(group == kTrailerGroup ? kTrailerText[conditions.groups[group]]
                                             : kDataText[conditions.groups[group]]);
    }
    texts["UserData"] = hex_byte(trailer[kUserByteOffset]);
    sector["AccessConditionsText"] = texts;
    keys[std::to_string(s)] = sector;
  }
  root["SectorKeys"] = keys;
  return root;
}

// ---- Ultralight / NTAG ----

OrderedJson ultralight_json(const UltralightImage& image) {
  OrderedJson root;
  root["Created"] = kCreator;
  root["FileType"] = kUltralight;
  OrderedJson card;
  // An absent Version or Signature is written as zeros, which the reader turns back into absent.
  card["UID"] = to_hex(image.card_uid());
  card["Version"] =
      to_hex(image.version.value_or(std::array<std::uint8_t, kUltralightVersionSize>{}));
  card["TBO_0"] = to_hex(image.tbo);
  card["TBO_1"] = hex_byte(image.tbo1);
  card["Signature"] =
      to_hex(image.signature.value_or(std::array<std::uint8_t, kUltralightSignatureSize>{}));
  for (unsigned c = 0; c < kUltralightCounters; ++c) {
    std::array<std::uint8_t, kCounterBytes> bytes{};
    // The counter is written as 3 bytes, least significant first, so 0x020100 becomes "000102".
    // Bits above the 24th are not written.
    for (std::size_t i = 0; i < kCounterBytes; ++i)
      bytes[i] = static_cast<std::uint8_t>(image.counters[c].value >> (kByteBits * i));
    card["Counter" + std::to_string(c)] = to_hex(bytes);
    card["Tearing" + std::to_string(c)] = hex_byte(image.counters[c].tearing);
  }
  root["Card"] = card;
  OrderedJson blocks = OrderedJson::object();
  for (unsigned p = 0; p < image.page_count(); ++p)
    blocks[std::to_string(p)] = to_hex(image.pages.data() + p * kPageSize, kPageSize);
  root["blocks"] = blocks;
  return root;
}

// ---- ISO 15693 ----

OrderedJson iso15693_json(const Iso15693Image& image) {
  // This is the reader's limit too, so anything it read can be written back. It also keeps the
  // "pagescount" cast below within one byte.
  if (image.block_count() > kMaxPagesCount) {
    throw Error("a Proxmark3 ISO 15693 dump holds at most 255 blocks; this tag has " +
                std::to_string(image.block_count()));
  }
  OrderedJson root;
  root["Created"] = kCreator;
  root["FileType"] = kIso15693V4;
  OrderedJson card;
  // A missing UID is written as zeros. The bytes are reversed into the file's order, as the reader
  // expects.
  Bytes uid = image.uid.value_or(Bytes(kIso15693UidSize, 0));
  std::reverse(uid.begin(), uid.end());
  card["uid"] = to_hex(uid);
  card["dsfid"] = hex_byte(image.dsfid.value_or(0));
  card["dsfidlock"] = hex_byte(image.dsfid_locked.value_or(false));
  card["afi"] = hex_byte(image.afi.value_or(0));
  card["afilock"] = hex_byte(image.afi_locked.value_or(false));
  card["bytesperpage"] = hex_byte(static_cast<std::uint8_t>(image.block_size));
  card["pagescount"] = hex_byte(static_cast<std::uint8_t>(image.block_count()));
  card["ic"] = hex_byte(image.ic_reference.value_or(0));
  // One byte per block, 1 for locked and 0 otherwise. A lock list shorter than the blocks leaves
  // the remaining blocks unlocked.
  Bytes locks(image.block_count(), 0);
  if (image.block_locked)
    for (unsigned b = 0; b < locks.size() && b < image.block_locked->size(); ++b)
      locks[b] = (*image.block_locked)[b];
  card["locks"] = to_hex(locks);
  card["random"] = to_hex(image.random.value_or(std::array<std::uint8_t, kRandomSize>{}));
  card["privacypasswd"] =
      to_hex(image.privacy_password.value_or(std::array<std::uint8_t, kPasswordSize>{}));
  card["state"] = hex_byte(image.state.value_or(0));
  root["Card"] = card;
  OrderedJson blocks = OrderedJson::object();
  for (unsigned b = 0; b < image.block_count(); ++b)
    blocks[std::to_string(b)] = to_hex(image.data.data() + b * image.block_size, image.block_size);
  root["blocks"] = blocks;
  return root;
}

}  // namespace

std::string write_proxmark_json(const CardImage& image) {
  OrderedJson root;
  // Any image that is neither Classic nor Ultralight is written as ISO 15693.
  if (const auto* classic = std::get_if<ClassicImage>(&image)) {
    root = classic_json(*classic);
  } else if (const auto* ul = std::get_if<UltralightImage>(&image)) {
    root = ultralight_json(*ul);
  } else {
    root = iso15693_json(std::get<Iso15693Image>(image));
  }
  return root.dump(kIndent);
}

}  // namespace vexa::card_image::detail
