/*
 * Fills a field with five demonstration cards, in this order: a Classic 1K, an Ultralight, an ISO
 * 15693 tag, an ISO 14443-4 Type A card and a Type B card. Each card shows the same 16-byte
 * greeting in a block, in pages, across tag blocks or in its applet's file. Cards are appended to
 * field.cards, so any cards already there stay in front.
 */
#include "field/default_field.h"

#include <algorithm>
#include <string_view>

#include "cards/cpu_card_a.h"
#include "cards/iso15693_tag.h"
#include "cards/mifare_classic.h"
#include "cards/typeb_card.h"
#include "cards/ultralight.h"

namespace vexa::virtual_reader {
namespace {

constexpr std::string_view kGreeting = "Hello from vexa!";  // 16 bytes: one Classic block
constexpr int kGreetingBlock = 1;
// In a Classic 1K this is the first block of the second sector; valueBlock also gets the number as
// its address byte.
constexpr int kValueBlock = 4;
constexpr std::int32_t kStartingValue = 100;
constexpr std::size_t kIso15693Blocks = 28;
constexpr std::uint8_t kIso15693IcReference = 0x01;
constexpr std::size_t kCpuFileSize = 64;

Bytes greeting() { return Bytes(kGreeting.begin(), kGreeting.end()); }

ApduApplet greetingApplet() {
  ApduApplet applet;
  applet.aid = {0xF0, 0x76, 0x65, 0x78, 0x61, 0x01};  // F0 "vexa" 01
  applet.file = greeting();
  // The file is padded to 64 bytes with zero bytes after the greeting.
  applet.file.resize(kCpuFileSize);
  return applet;
}

}  // namespace

void fillDefaultField(Field& field) {
  auto classic = std::make_unique<MifareClassic>(ClassicSize::k1K, Bytes{0x3A, 0x7F, 0x01, 0xC4});
  classic->name = "MIFARE Classic 1K";
  MifareClassic::Block text{};
  std::copy(kGreeting.begin(), kGreeting.end(), text.begin());
  classic->setBlock(kGreetingBlock, text);
  classic->setBlock(kValueBlock, MifareClassic::valueBlock(kStartingValue,
                                                           static_cast<std::uint8_t>(kValueBlock)));
  field.cards.push_back(std::move(classic));

  auto ultralight = std::make_unique<Ultralight>(UltralightType::kUltralight,
                                                 Bytes{0x04, 0x5C, 0x8A, 0x1A, 0x2B, 0x3C, 0x80});
  ultralight->name = "MIFARE Ultralight";
  Bytes memory = ultralight->memory();
  // The greeting starts at the first data page, past the pages before Ultralight::kFirstDataPage.
  std::copy(kGreeting.begin(), kGreeting.end(),
            memory.begin() + Ultralight::kFirstDataPage * Ultralight::kPageSize);
  ultralight->setMemory(memory);
  field.cards.push_back(std::move(ultralight));

  auto tag = std::make_unique<Iso15693Tag>();
  tag->name = "ISO 15693 tag";
  tag->uid = {0x78, 0x56, 0x34, 0x12, 0x50, 0x01, 0x04, 0xE0};  // E0 04 01 50 12 34 56 78
  tag->format(Iso15693Tag::kDefaultBlockSize, kIso15693Blocks);
  const Bytes g = greeting();
  for (std::size_t i = 0; i < g.size(); ++i) {
    // Byte i goes to block i / blockSize at offset i % blockSize; e.g. with 4-byte blocks byte 5
    // lands in block 1 at offset 1.
    tag->blocks[i / tag->blockSize][i % tag->blockSize] = g[i];
  }
  tag->icReference = kIso15693IcReference;
  field.cards.push_back(std::move(tag));

  // Uses the card's default ATQA and ATS, passed explicitly.
  auto cpu =
      std::make_unique<CpuCardA>(Bytes{0x08, 0x12, 0x34, 0x56}, CpuCardA::kDefaultAtqa,
                                 Bytes(CpuCardA::kDefaultAts.begin(), CpuCardA::kDefaultAts.end()));
  cpu->name = "ISO 14443-4 Type A card";
  cpu->applet = greetingApplet();
  field.cards.push_back(std::move(cpu));

  // The Type B card's application data is left as the type constructs it.
  auto typeB = std::make_unique<Iso14443bCard>();
  typeB->name = "Type B identity card";
  typeB->pupi = {0x1B, 0x2C, 0x3D, 0x4E};
  typeB->protocolInfo = {0x00, 0x81, 0x71};
  typeB->idSerial = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  typeB->applet = greetingApplet();
  field.cards.push_back(std::move(typeB));
}

}  // namespace vexa::virtual_reader
