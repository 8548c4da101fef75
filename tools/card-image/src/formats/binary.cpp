// Raw binary images (.bin, .mfd): the memory, block 0 first, no header;
// Ultralight dumps of the Proxmark3 client carry its dump header, which is
// written where the pages alone would lose something.
#include <algorithm>

#include "internal.hpp"

namespace vexa::card_image::detail {

namespace {
// Used when the options give no ISO 15693 block size, since a raw file does not say it.
constexpr unsigned kDefaultIso15693BlockSize = 4;

// With the 20, 64, 128 and 256 blocks named in the eml message, this reads "320, 1024, 2048 or
// 4096".
std::string classic_sizes_text() {
  std::string text;
  for (auto size : {ClassicSize::kMini, ClassicSize::k1K, ClassicSize::k2K, ClassicSize::k4K}) {
    if (!text.empty()) text += size == ClassicSize::k4K ? " or " : ", ";
    text += std::to_string(block_count(size) * kClassicBlockSize);
  }
  return text;
}

// The byte count must be whole blocks, and a block count that classic_size_from_blocks accepts.
std::optional<ClassicSize> classic_size_of_bytes(std::size_t bytes) {
  if (bytes % kClassicBlockSize) return std::nullopt;
  return classic_size_from_blocks(static_cast<unsigned>(bytes / kClassicBlockSize));
}

// A Classic image: a valid trailer in sector 0 or a 4-byte UID with its BCC.
bool looks_like_classic(std::string_view content) {
  // The size check comes first, so sector 0's trailer and bytes 0-4 are inside the content.
  if (!classic_size_of_bytes(content.size())) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  std::span<const std::uint8_t, kAccessSize> access(
      bytes + trailer_block(0) * kClassicBlockSize + kAccessOffset, kAccessSize);
  constexpr unsigned kBccOffset = 4;
  // A 4-byte UID's BCC is the XOR of bytes 0-3, stored in byte 4. Either sign alone is enough.
  std::uint8_t bcc = bytes[0] ^ bytes[1] ^ bytes[2] ^ bytes[3];
  return access_bytes_valid(access) || bcc == bytes[kBccOffset];
}

// A forced type wins. Classic signs are tested before Ultralight layouts. A Classic-sized file is
// taken as Classic only after the Ultralight test, and anything left over is ISO 15693.
CardType binary_card_type(std::string_view content, const Context& ctx) {
  if (ctx.options.card_type) return *ctx.options.card_type;
  if (looks_like_classic(content)) return CardType::kClassic;
  if (looks_like_ultralight(content)) return CardType::kUltralight;
  if (classic_size_of_bytes(content.size())) return CardType::kClassic;
  return CardType::kIso15693;
}
}  // namespace

// Anything that is not text.
bool sniff_binary(std::string_view content) { return !looks_like_text(content); }

ReadResult parse_binary(std::string_view content, const Context& ctx) {
  ReadResult result{ClassicImage{}, Format::kBinary, {}};
  if (content.empty()) ctx.fail("", "empty file");
  switch (binary_card_type(content, ctx)) {
    case CardType::kClassic: {
      // A forced Classic type can reach here with a size that is not a Classic size, which then
      // fails.
      auto size = classic_size_of_bytes(content.size());
      if (!size) {
        ctx.fail(byte_place(content.size()), std::to_string(content.size()) +
                                                 " bytes: a MIFARE Classic image has " +
                                                 classic_sizes_text() + " bytes");
      }
      auto image = classic_from_bytes(reinterpret_cast<const std::uint8_t*>(content.data()), *size);
      // Errors point at the byte offset of the block. Unread sectors are recognised by the
      // all-zero convention.
      check_classic(
          image, ctx, [](unsigned block) { return byte_place(block * kClassicBlockSize); }, true);
      result.image = std::move(image);
      break;
    }
    case CardType::kUltralight:
      result.image = parse_ultralight_dump(content, ctx, byte_place);
      break;
    case CardType::kIso15693: {
      Iso15693Image image;
      image.block_size = ctx.options.block_size.value_or(kDefaultIso15693BlockSize);
      // Zero is rejected before the modulo below, which would otherwise divide by zero.
      if (image.block_size == 0 || image.block_size > kMaxIso15693BlockSize)
        ctx.fail("", "block size " + std::to_string(image.block_size) + " is not 1..32");
      if (content.size() % image.block_size) {
        ctx.fail(byte_place(content.size()), std::to_string(content.size()) +
                                                 " bytes: not a whole number of " +
                                                 std::to_string(image.block_size) + "-byte blocks");
      }
      if (content.size() / image.block_size > kMaxIso15693Blocks) {
        ctx.fail(byte_place(content.size()), std::to_string(content.size() / image.block_size) +
                                                 " blocks: an ISO 15693 tag has at most 256");
      }
      image.data.assign(content.begin(), content.end());
      // A raw image has no UID field, so only the file name can supply one.
      image.uid = iso15693_uid_from_name(ctx.name);
      result.image = std::move(image);
      break;
    }
  }
  return result;
}

std::string write_binary(const CardImage& image) {
  if (const auto* classic = std::get_if<ClassicImage>(&image)) {
    // Unknown bytes are written with the Proxmark3 fill: 0xFF in keys and 0 elsewhere.
    Bytes bytes = proxmark_classic_bytes(*classic);
    return std::string(bytes.begin(), bytes.end());
  }
  if (const auto* ul = std::get_if<UltralightImage>(&image)) {
    // The Proxmark3 client's own layout where the pages alone would lose
    // something; else the pages, as libnfc writes them.
    std::string header = ultralight_needs_header(*ul) ? ultralight_dump_header(*ul) : "";
    return header + std::string(ul->pages.begin(), ul->pages.end());
  }
  const auto& tag = std::get<Iso15693Image>(image);
  // Only the data is written; a UID the image holds is not kept in this format.
  return std::string(tag.data.begin(), tag.data.end());
}

}  // namespace vexa::card_image::detail
