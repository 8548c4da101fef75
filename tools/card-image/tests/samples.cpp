/*
 * Builds fixed, repeatable card images for tests. Each generator fills memory from a formula of
 * the byte's position, so neighbouring blocks and pages differ, and then sets the fields that a
 * format round trip has to keep. classic_sample starts from a blank image, writes a fixed block 0,
 * gives each sector its own keys and turns sector 1 into a value block with its own access bits.
 * ultralight_sample writes the UID with both check bytes, and iso15693_sample fills every field.
 * hex parses the literals used here.
 */
#include "samples.hpp"

#include <string>

namespace vexa::card_image::testing {

namespace {
constexpr std::uint8_t kCascadeTag = 0x88;
constexpr unsigned kValueSector = 1;
constexpr std::int32_t kValue = 0x00020384;
// Group 0 a value block (110), groups 1-2 and the trailer as shipped.
constexpr AccessConditions kValueConditions = {{6, 0, 0, 1}};
}  // namespace

// Reads two characters at a time as one hex byte, so "0A1" gives {0x0A} and the odd trailing digit
// is dropped. A pair that std::stoi cannot begin to read as hex throws std::invalid_argument.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

ClassicImage classic_sample(ClassicSize size, bool with_unknown) {
  ClassicImage image = ClassicImage::blank(size);
  Bytes block0 = hex("2705502B5908040005CD3EB252101290");
  // The literal has 32 digits, so block0 holds exactly the 16 bytes this fixed-size span reads.
  image.set_block(0, std::span<const std::uint8_t, kClassicBlockSize>(block0.data(), 16));
  for (unsigned b = 1; b < image.blocks(); ++b) {
    // Block 0 and the trailers keep their own content. Every other block gets b*7+i truncated to a
    // byte, so block 1 byte 0 is 7 and block 2 byte 15 is 29.
    if (is_trailer(b)) continue;
    for (unsigned i = 0; i < kClassicBlockSize; ++i)
      image.block(b)[i] = static_cast<std::uint8_t>(b * 7 + i);
  }
  for (unsigned s = 0; s < sector_count(size); ++s) {
    // The keys of different sectors differ only in the last byte, which is the sector number.
    image.set_key(s, KeyType::kA, Key{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, static_cast<std::uint8_t>(s)});
    image.set_key(s, KeyType::kB, Key{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, static_cast<std::uint8_t>(s)});
  }
  // Written after the fill loop, so it replaces the pattern in the first block of sector 1.
  image.set_block(first_block(kValueSector), encode_value_block({kValue, 4}));
  auto access = kValueConditions.encode();
  std::copy(access.begin(), access.end(),
            image.block(trailer_block(kValueSector)).begin() + kAccessOffset);
  if (with_unknown) {
    // std::nullopt marks the key as unknown instead of giving it a value.
    image.set_key(0, KeyType::kB, std::nullopt);
    unsigned last = sector_count(size) - 1;
    // The range runs up to and including the trailer, so the last sector's keys and access bits
    // become unknown as well as its data.
    for (unsigned b = first_block(last); b <= trailer_block(last); ++b)
      image.forget_bytes(b, 0, kClassicBlockSize);
  }
  return image;
}

UltralightImage ultralight_sample(UltralightType type) {
  const UltralightModel* model = ultralight_model(type);
  UltralightImage image;
  image.type = type;
  image.pages.assign(model->pages * kPageSize, 0);
  Bytes uid = hex("045869D29C3980");
  image.pages[0] = uid[0];
  image.pages[1] = uid[1];
  image.pages[2] = uid[2];
  // Check byte over the cascade tag and the first three UID bytes; byte 8 below is the check byte
  // over the other four.
  image.pages[3] = kCascadeTag ^ uid[0] ^ uid[1] ^ uid[2];
  for (unsigned i = 0; i < 4; ++i) image.pages[4 + i] = uid[3 + i];
  image.pages[8] = uid[3] ^ uid[4] ^ uid[5] ^ uid[6];
  // Fills from page 4 on with i*3 truncated to a byte, leaving the first four pages as written
  // above.
  for (std::size_t i = 4 * kPageSize; i < image.pages.size(); ++i)
    image.pages[i] = static_cast<std::uint8_t>(i * 3);
  // Only models with a non-zero product byte get version, signature and counters; the others leave
  // them empty.
  if (model->product) {
    image.version = std::array<std::uint8_t, 8>{0x00, 0x04, model->product, 0x02,
                                                0x01, 0x00, model->storage, 0x03};
    image.signature.emplace();
    for (unsigned i = 0; i < image.signature->size(); ++i)
      (*image.signature)[i] = static_cast<std::uint8_t>(0x40 + i);
    image.counters = {{{0x000102, 0x00}, {0x0A0B0C, 0xBD}, {0xFFFFFF, 0x00}}};
  }
  return image;
}

Iso15693Image iso15693_sample(unsigned block_size, unsigned blocks) {
  Iso15693Image image;
  image.uid = hex("E004015076E37854");
  image.block_size = block_size;
  // Byte i is i*5+1 truncated to a byte; byte 51 gives 256, which wraps to 0.
  for (unsigned i = 0; i < block_size * blocks; ++i)
    image.data.push_back(static_cast<std::uint8_t>(i * 5 + 1));
  image.dsfid = 0x01;
  image.afi = 0x3D;
  image.dsfid_locked = true;
  image.afi_locked = false;
  image.ic_reference = 0x03;
  image.block_locked = std::vector<bool>(blocks, false);
  (*image.block_locked)[0] = (*image.block_locked)[blocks - 1] = true;
  image.random = {0x12, 0x34};
  image.privacy_password = {0x7F, 0xFD, 0x6E, 0x5B};
  image.state = 0x02;
  return image;
}

}  // namespace vexa::card_image::testing
