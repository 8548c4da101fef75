// The card procedures on their own, without the command line: key search,
// a Classic restore's plan, the ISO/IEC 15693 inventory and block reader,
// and the Ultralight lock bits, each against a scripted reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "fake_reader.h"
#include "procedures/classic_blocks.h"
#include "procedures/classic_image.h"
#include "procedures/classic_keys.h"
#include "procedures/iso15693.h"
#include "procedures/ultralight.h"

namespace vexa::cli {
namespace {

using testing::FakeReader;

using testing::kFailedExchangeStatus;
constexpr u8 kAuthFailed = 0x01;  // a detail byte: the card refused the key
constexpr ci::Key kKeyX = {1, 2, 3, 4, 5, 6};
constexpr ci::Key kKeyY = {7, 8, 9, 10, 11, 12};
// Access bytes: one whose key B authenticates, and the transport
// configuration, whose key B is readable.
constexpr std::array<u8, 3> kKeyBSecret = {0x7F, 0x07, 0x88};
constexpr std::array<u8, 3> kKeyBReadable = {0xFF, 0x07, 0x80};

// A MIFARE Classic 1K whose sectors open with the keys given for them;
// every trailer holds `access` and key B `keyB`.
class ClassicField : public FakeReader {
 public:
  std::map<std::pair<u8, ci::Key>, bool> opens;  // (key mode, key)
  std::array<u8, 3> access = kKeyBSecret;
  ci::Key keyB = kKeyY;

  int MF_Read(u8 mode, u8, u8 count, u8* key, u8* data) override {
    ++calls["MF_Read"];
    ci::Key k;
    std::memcpy(k.data(), key, k.size());
    if (!opens.count({mode, k})) {
      data[0] = kAuthFailed;
      return kFailedExchangeStatus;
    }
    std::memset(data, 0, count * ci::kClassicBlockSize);
    std::memcpy(data + ci::kAccessOffset, access.data(), access.size());
    std::memcpy(data + ci::kKeyBOffset, keyB.data(), keyB.size());
    return 0;
  }
  int MF_Write(u8, u8, u8, u8*, u8*) override {
    ++calls["MF_Write"];
    return 0;
  }
};

struct KeySearchCase {
  const char* name;
  std::vector<std::pair<u8, ci::Key>> opening;
  std::array<u8, 3> access;
  std::optional<ci::Key> a, b;
  bool bFromTrailer;
};

class KeySearch : public ::testing::TestWithParam<KeySearchCase> {};

TEST_P(KeySearch, FindsWhatOpensTheSector) {
  const KeySearchCase& c = GetParam();
  ClassicField reader;
  for (const auto& o : c.opening) reader.opens[o] = true;
  reader.access = c.access;
  ProcessState state(reader);
  Invocation inv(state);
  const SectorAccess s = findSectorKeys(inv, 1, {kKeyX, kKeyY});
  EXPECT_EQ(s.a, c.a);
  EXPECT_EQ(s.b, c.b);
  EXPECT_EQ(s.bFromTrailer, c.bFromTrailer);
  EXPECT_EQ(s.opened(), c.a || c.b);
}

INSTANTIATE_TEST_SUITE_P(
    Sectors, KeySearch,
    ::testing::Values(
        KeySearchCase{"none", {}, kKeyBSecret, std::nullopt, std::nullopt, false},
        KeySearchCase{"aOnly", {{kKeyModeA, kKeyX}}, kKeyBSecret, kKeyX, std::nullopt, false},
        KeySearchCase{"bOnly", {{kKeyModeB, kKeyY}}, kKeyBSecret, std::nullopt, kKeyY, false},
        KeySearchCase{
            "both", {{kKeyModeA, kKeyY}, {kKeyModeB, kKeyX}}, kKeyBSecret, kKeyY, kKeyX, false},
        // Key B readable is data: read from the trailer, never tried.
        KeySearchCase{"bShown", {{kKeyModeA, kKeyX}}, kKeyBReadable, kKeyX, kKeyY, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ClassicRestore, ASectorWithNothingToWriteIsSkippedWithoutAKey) {
  ClassicField reader;  // no key opens anything
  ProcessState state(reader);
  Invocation inv(state);
  ci::ClassicImage img = ci::ClassicImage::blank(ci::ClassicSize::kMini);
  for (unsigned b = 0; b < ci::block_count(img.size); ++b)
    img.forget_bytes(b, 0, ci::kClassicBlockSize);
  const std::array<std::uint8_t, ci::kClassicBlockSize> data{};
  img.set_block(5, data);  // sector 1 has one block to write
  const RestoreReport r = restoreClassicImage(inv, img, {kKeyX}, false);
  EXPECT_EQ(reader.calls["MF_Read"], 2);  // sector 1's key, as A and as B
  EXPECT_EQ(withStatus(r.units, kFailed), std::vector<int>{5});
  const auto five =
      std::find_if(r.units.begin(), r.units.end(), [](const Outcome& o) { return o.at == 5; });
  ASSERT_NE(five, r.units.end());
  EXPECT_EQ(five->reason, kNoKeyOpens);
  EXPECT_EQ(r.failures(), 1u);
  EXPECT_EQ(withStatus(r.units, kSkipped).size(), r.units.size() - 1);
}

// ---- ISO/IEC 15693 ----

class TagField : public FakeReader {
 public:
  u8 count = 1;
  std::size_t replyBytes = 8;  // what ISO15693_Read writes

  int ISO15693_Inventory(u8* found, u8* records) override {
    *found = count;
    for (int i = 0; i < std::min<int>(count, kMostInventoryRecords); ++i)
      records[i * kInventoryRecordSize + 2] = static_cast<u8>(i);
    return 0;
  }
  int ISO15693_Read(u8, u8, u8, const u8*, u8* data) override {
    ++calls["ISO15693_Read"];
    for (std::size_t i = 0; i < replyBytes; ++i) data[i] = static_cast<u8>(i + 1);
    return 0;
  }
};

TEST(Iso15693, AnInventoryCountPastTheRecordsIsBounded) {
  TagField reader;
  reader.count = 200;
  ProcessState state(reader);
  Invocation inv(state);
  EXPECT_EQ(inventory(inv).size(), static_cast<std::size_t>(kMostInventoryRecords));
}

struct BlockReadCase {
  std::size_t replyBytes;
  int count, perBlock;
  bool fits;
};

class BlockReader : public ::testing::TestWithParam<BlockReadCase> {};

TEST_P(BlockReader, TakesWhatCameBackOrSaysItIsShort) {
  const BlockReadCase& c = GetParam();
  TagField reader;
  reader.replyBytes = c.replyBytes;
  ProcessState state(reader);
  Invocation inv(state);
  const Addressing a = addressing(std::nullopt);
  if (!c.fits) {
    EXPECT_THROW(readIso15693Blocks(inv, a, 0, c.count, c.perBlock, "x"), CommandFailed);
    EXPECT_EQ(reader.calls["ISO15693_Read"], 2);  // the second pattern settles it
    return;
  }
  const Bytes data = readIso15693Blocks(inv, a, 0, c.count, c.perBlock, "x");
  EXPECT_EQ(data.size(), static_cast<std::size_t>(c.count * c.perBlock));
  EXPECT_EQ(data.front(), 1);
}

INSTANTIATE_TEST_SUITE_P(Replies, BlockReader,
                         ::testing::Values(BlockReadCase{8, 2, 4, true},
                                           BlockReadCase{16, 2, 8, true},
                                           BlockReadCase{8, 2, 8, false},
                                           BlockReadCase{0, 1, 4, false}));

// ---- Ultralight ----

struct LockCase {
  u8 lock0, lock1;
  unsigned page;
  bool locked;
};

class UltralightLocks : public ::testing::TestWithParam<LockCase> {};

TEST_P(UltralightLocks, StaticLockBits) {
  const LockCase& c = GetParam();
  UltralightCard card;
  card.pages.assign(16 * ci::kPageSize, 0);
  card.pages[kLockPage * ci::kPageSize + 2] = c.lock0;
  card.pages[kLockPage * ci::kPageSize + 3] = c.lock1;
  EXPECT_EQ(pageLocked(card, c.page), c.locked);
}

INSTANTIATE_TEST_SUITE_P(Pages, UltralightLocks,
                         ::testing::Values(LockCase{0x08, 0, 3, true}, LockCase{0x10, 0, 4, true},
                                           LockCase{0x10, 0, 5, false}, LockCase{0x80, 0, 7, true},
                                           LockCase{0, 0x01, 8, true}, LockCase{0, 0x80, 15, true},
                                           LockCase{0xFF, 0xFF, 16, false}));

}  // namespace
}  // namespace vexa::cli
