// The card types beyond the first: NTAG pages, locks and password pages;
// the MIFARE Classic sizes' block ranges; 15693 tags of other block sizes.
#include "cards/iso15693_tag.h"
#include "cards/mifare_classic.h"
#include "cards/ultralight.h"
#include "test_support.h"

namespace vexa::virtual_reader::testing {
namespace {

// A seven-byte UID; its first three bytes show up in page 0 when a read wraps round.
const Bytes kUid7{0x04, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
constexpr std::uint8_t kWakeUp = 0x00;
constexpr std::uint8_t kKeyModeA = 0x00;
const Bytes kKey(6, 0xFF);

// A read reply's data begins with the requested page; firstPage keeps those first four bytes.
ReplyParts ulRead(VirtualReader& r, int page) {
  return send(r, cmd::kUlRead, {kWakeUp, std::uint8_t(page)});
}
ReplyParts ulWrite(VirtualReader& r, int page, const Bytes& data) {
  return send(r, cmd::kUlWrite, concat({{kWakeUp, 0x01, std::uint8_t(page)}, data}));
}
Bytes firstPage(const ReplyParts& a) { return Bytes(a.data.begin(), a.data.begin() + 4); }

// The steps run in order on one card, and later steps depend on earlier ones: the dynamic lock bit
// set on page 40 and the AUTH0 value written to page 41.
TEST(CardTypes, NtagPagesLocksAndPassword) {
  struct Step {
    const char* what;
    bool write;
    int page;
    Bytes data;                   // for a write
    std::uint8_t expectedStatus;  // kOk or the detail byte of a failure
  };
  // NTAG213 pages run from 0 to 44. Page 40 holds the dynamic lock bits, page 41 has AUTH0 in byte
  // 3, and in page 42 the 0x80 bit protects reads as well. A read covers four pages, so a read at
  // page 28 reaches pages 28 to 31, which include AUTH0 = 30, and is refused.
  const Step steps[] = {
      {"capability container", false, 3, {}, status::kOk},
      {"last page", false, 44, {}, status::kOk},
      {"past the last page", false, 45, {}, detail::kBadBlock},
      {"write past the last page", true, 45, {1, 2, 3, 4}, detail::kBadBlock},
      {"user page", true, 16, {1, 2, 3, 4}, status::kOk},
      {"dynamic lock bit 0: pages 16 and 17", true, 40, {0x01, 0, 0, 0}, status::kOk},
      {"locked page 17", true, 17, {1, 2, 3, 4}, detail::kReadOnly},
      {"page 18 still open", true, 18, {1, 2, 3, 4}, status::kOk},
      {"ACCESS: protect reading too", true, 42, {0x80, 0x05, 0, 0}, status::kOk},
      {"AUTH0 = 30", true, 41, {0x04, 0, 0, 30}, status::kOk},
      {"write below AUTH0", true, 29, {1, 2, 3, 4}, status::kOk},
      {"write from AUTH0 on", true, 30, {1, 2, 3, 4}, detail::kAccessDenied},
      {"read from AUTH0 on", false, 31, {}, detail::kAccessDenied},
      {"read reaching AUTH0", false, 28, {}, detail::kAccessDenied},
      {"read below AUTH0", false, 20, {}, status::kOk},
  };
  VirtualReader reader;
  reader.field.cards.push_back(std::make_unique<Ultralight>(UltralightType::kNtag213, kUid7));
  for (const Step& s : steps) {
    const ReplyParts a = s.write ? ulWrite(reader, s.page, s.data) : ulRead(reader, s.page);
    // A success is judged by the status byte; a failure is judged by the single detail byte the
    // reply carries.
    if (s.expectedStatus == status::kOk) {
      EXPECT_EQ(a.status, status::kOk) << s.what;
    } else {
      EXPECT_EQ(a.data, Bytes{s.expectedStatus}) << s.what;
    }
  }
  // Page 3 lies below AUTH0, so the capability container still reads back after all the steps.
  EXPECT_EQ(firstPage(ulRead(reader, 3)), (Bytes{0xE1, 0x10, 0x12, 0x00}));
}

TEST(CardTypes, NtagPasswordReadsAsZerosAndReadsWrapRound) {
  VirtualReader reader;
  reader.field.cards.push_back(std::make_unique<Ultralight>(UltralightType::kNtag215, kUid7));
  // On an NTAG215 the last pages are 133 (PWD) and 134 (PACK). Both read as eight zero bytes,
  // after which the read wraps to page 0, which begins with the UID.
  const ReplyParts a = ulRead(reader, 133);  // PWD, PACK, then pages 0 and 1
  ASSERT_EQ(a.status, status::kOk);
  EXPECT_EQ(Bytes(a.data.begin(), a.data.begin() + 8), Bytes(8, 0));
  EXPECT_EQ(Bytes(a.data.begin() + 8, a.data.begin() + 11), (Bytes{0x04, 0x10, 0x20}));
}

TEST(CardTypes, ClassicSizesReachTheirLastBlockAndNoFurther) {
  struct Size {
    ClassicSize size;
    int lastBlock;
  };
  // Each last block is the block count minus one: 20 for Mini, 64 for 1K, 128 for 2K and 256 for
  // 4K.
  for (const Size& s : {Size{ClassicSize::kMini, 19}, Size{ClassicSize::k1K, 63},
                        Size{ClassicSize::k2K, 127}, Size{ClassicSize::k4K, 255}}) {
    VirtualReader reader;
    reader.field.cards.push_back(std::make_unique<MifareClassic>(s.size, Bytes{1, 2, 3, 4}));
    const auto read = [&](int block) {
      return send(reader, cmd::kMfRead, concat({{kKeyModeA, 1, std::uint8_t(block)}, kKey}));
    };
    EXPECT_EQ(read(s.lastBlock).status, status::kOk) << s.lastBlock;
    // On a 4K card, block 256 would not fit the single block byte that read() sends, so the
    // past-the-end check is made only below kMaxBlocks.
    if (s.lastBlock < MifareClassic::kMaxBlocks - 1) {
      EXPECT_EQ(read(s.lastBlock + 1).data, Bytes{detail::kBadBlock}) << s.lastBlock;
    }
  }
}

TEST(CardTypes, Iso15693TagOfEightByteBlocks) {
  VirtualReader reader;
  auto tag = std::make_unique<Iso15693Tag>();
  tag->uid = {1, 0, 0, 0, 0, 1, 4, 0xE0};
  // format(8, 16) gives the tag 16 blocks of 8 bytes each.
  tag->format(8, 16);
  const Bytes uid(tag->uid.begin(), tag->uid.end());
  reader.field.cards.push_back(std::move(tag));
  constexpr std::uint8_t kAddressed = 0x22;
  const Bytes data{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(send(reader, cmd::kIsoWrite, concat({{kAddressed, 3, 1}, uid, data})).status,
            status::kOk);
  EXPECT_EQ(send(reader, cmd::kIsoRead, concat({{kAddressed, 3, 1}, uid})).data, data);
  const ReplyParts info = send(reader, cmd::kIsoSystemInfo, concat({{kAddressed}, uid}));
  // In the system-information reply, byte 12 holds the block count minus one (15) and byte 13 the
  // block size minus one (7).
  ASSERT_EQ(info.data.size(), 15u);
  EXPECT_EQ(info.data[12], 15);  // blocks - 1
  EXPECT_EQ(info.data[13], 7);   // block size - 1
  // Four bytes are not a block of this tag: the frame does not fit.
  EXPECT_EQ(send(reader, cmd::kIsoWrite, {0x02, 3, 1, 1, 2, 3}).status, status::kFrameError);
}

}  // namespace
}  // namespace vexa::virtual_reader::testing
