// ISO/IEC 15693 through the reader: inventory, addressing and the tag
// states, blocks and their locks, AFI and DSFID, system information.
#include "cards/iso15693_tag.h"
#include "test_support.h"

namespace vexa::virtual_reader::testing {
namespace {

// Request flag bytes. Addressed requests carry the eight-byte UID, and kSelectedOnly reaches only
// the selected tag.
constexpr std::uint8_t kAddressed = 0x22;
constexpr std::uint8_t kNonAddressed = 0x02;
constexpr std::uint8_t kSelectedOnly = 0x12;
// Error codes a tag returns in the reply data. kIsoLocked has the same value 0x12 as
// kSelectedOnly, but it is only compared against replies and is never sent as flags.
constexpr std::uint8_t kIsoLocked = 0x12;
constexpr std::uint8_t kIsoAlreadyLocked = 0x11;
constexpr std::uint8_t kIsoNoBlock = 0x10;

// The UID is stored least significant first, so the byte that varies is at index 0 and 0xE0 is at
// index 7. Tags 1 to 3 differ only in that byte.
Bytes uidOf(std::uint8_t last) { return {last, 0x11, 0x22, 0x33, 0x44, 0x01, 0x04, 0xE0}; }

class Vicinity : public ::testing::Test {
 protected:
  // Three tags, each with eight four-byte blocks that all hold its own number and with DSFID 0x40
  // + i, so any read shows which tag answered.
  void SetUp() override {
    for (std::uint8_t i = 1; i <= 3; ++i) {
      auto tag = std::make_unique<Iso15693Tag>();
      const Bytes uid = uidOf(i);
      std::copy(uid.begin(), uid.end(), tag->uid.begin());
      tag->blocks.assign(8, Iso15693Tag::Block{i, i, i, i});
      tag->locked.assign(8, false);
      tag->dsfid = static_cast<std::uint8_t>(0x40 + i);
      // The raw pointer is taken before ownership moves into the field. It stays valid as long as
      // reader_ keeps the card.
      tags_.push_back(tag.get());
      reader_.field.cards.push_back(std::move(tag));
    }
  }

  // 0x06 is the flag byte the reader takes for inventory; the test below refuses 0x02 with
  // kBadParameter.
  ReplyParts inventory() { return send(reader_, cmd::kIsoInventory, {0x06, 0x00, 0x00}); }
  // The field order is flags, first block, block count, then the UID.
  ReplyParts readAt(int tag, int first, int count) {
    return send(reader_, cmd::kIsoRead,
                concat({{kAddressed, std::uint8_t(first), std::uint8_t(count)}, uidOf(tag)}));
  }
  // The block count is data.size() / 4, so the data must be whole four-byte blocks for the count
  // to match.
  ReplyParts writeAt(int tag, int first, const Bytes& data) {
    return send(
        reader_, cmd::kIsoWrite,
        concat(
            {{kAddressed, std::uint8_t(first), std::uint8_t(data.size() / 4)}, uidOf(tag), data}));
  }

  VirtualReader reader_;
  std::vector<Iso15693Tag*> tags_;
};

TEST_F(Vicinity, InventoryNeedsTheInventoryFlag) {
  // One leading byte plus ten bytes for each of the three tags.
  EXPECT_EQ(inventory().data.size(), 1u + 30u);
  EXPECT_EQ(send(reader_, cmd::kIsoInventory, {0x02, 0x00, 0x00}).data,
            Bytes{detail::kBadParameter});
}

TEST_F(Vicinity, NonAddressedRequestsCollideAmongSeveralTags) {
  // Three tags answering one non-addressed read collide. Once two of them stay quiet, only tag 2
  // is left.
  EXPECT_EQ(send(reader_, cmd::kIsoRead, {kNonAddressed, 0, 1}).data, Bytes{detail::kCollision});
  send(reader_, cmd::kIsoStayQuiet, concat({{kAddressed}, uidOf(1)}));
  send(reader_, cmd::kIsoStayQuiet, concat({{kAddressed}, uidOf(3)}));
  // A quiet tag still answers when addressed; alone, tag 2 answers plainly.
  EXPECT_EQ(send(reader_, cmd::kIsoRead, {kNonAddressed, 0, 1}).data, (Bytes{2, 2, 2, 2}));
  EXPECT_EQ(readAt(1, 0, 1).data, (Bytes{1, 1, 1, 1}));
}

TEST_F(Vicinity, SelectedTagAnswersTheSelectFlag) {
  EXPECT_EQ(send(reader_, cmd::kIsoSelect, concat({{kAddressed}, uidOf(3)})).data, Bytes{0x00});
  // Block 2 of tag 3 holds 3 3 3 3, which shows the selected tag answered.
  EXPECT_EQ(send(reader_, cmd::kIsoRead, {kSelectedOnly, 2, 1}).data, (Bytes{3, 3, 3, 3}));
  // Selecting another tag deselects the first.
  send(reader_, cmd::kIsoSelect, concat({{kAddressed}, uidOf(1)}));
  EXPECT_EQ(tags_[2]->state, Iso15693State::kReady);
  EXPECT_EQ(send(reader_, cmd::kIsoRead, {kSelectedOnly, 2, 1}).data, (Bytes{1, 1, 1, 1}));
  // uidOf(9) matches no tag in the field.
  EXPECT_EQ(send(reader_, cmd::kIsoSelect, concat({{kAddressed}, uidOf(9)})).data,
            Bytes{detail::kNoCard});
}

TEST_F(Vicinity, AddressedWritesAndLocks) {
  // A successful write answers a single 00 in its data.
  EXPECT_EQ(writeAt(2, 3, {0xA1, 0xA2, 0xA3, 0xA4}).data, Bytes{0x00});
  EXPECT_EQ(writeAt(2, 4, {1, 1, 1, 1, 2, 2, 2, 2}).status, status::kOk);
  EXPECT_EQ(readAt(2, 3, 3).data, (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 1, 1, 1, 1, 2, 2, 2, 2}));
  EXPECT_EQ(readAt(1, 3, 1).data, (Bytes{1, 1, 1, 1}));  // the other tags are untouched

  const Bytes lock = concat({{kAddressed, 3}, uidOf(2)});
  EXPECT_EQ(send(reader_, cmd::kIsoLock, lock).data, Bytes{0x00});
  // Locking a block that is already locked gives kIsoAlreadyLocked, not success.
  EXPECT_EQ(send(reader_, cmd::kIsoLock, lock).data, Bytes{kIsoAlreadyLocked});
  EXPECT_EQ(writeAt(2, 3, {0, 0, 0, 0}).data, Bytes{kIsoLocked});
  // This write covers blocks 2 and 3, and block 3 is locked. The whole write is refused, so block
  // 2 also keeps its old bytes.
  EXPECT_EQ(writeAt(2, 2, {9, 9, 9, 9, 8, 8, 8, 8}).data, Bytes{kIsoLocked});
  EXPECT_EQ(readAt(2, 2, 1).data, (Bytes{2, 2, 2, 2}));  // nothing of the refused write
  // Blocks 7 and 8 are asked for, but the tag only has blocks 0 to 7.
  EXPECT_EQ(readAt(2, 7, 2).data, Bytes{kIsoNoBlock});

  ReplyParts security =
      send(reader_, cmd::kIsoSecurityStatus, concat({{kAddressed, 2, 3}, uidOf(2)}));
  // Blocks 2, 3 and 4 are asked for. Only block 3 is locked, so only its status is 01.
  EXPECT_EQ(security.data, (Bytes{3, 0x00, 0x01, 0x00}));  // the echoed count first
  // A count of 0 returns just the echoed count.
  EXPECT_EQ(send(reader_, cmd::kIsoSecurityStatus, concat({{kAddressed, 2, 0}, uidOf(2)})).data,
            Bytes{0});
  // With the option flag each block comes after its security status.
  ReplyParts withStatus = send(reader_, cmd::kIsoRead, concat({{0x62, 3, 1}, uidOf(2)}));
  EXPECT_EQ(withStatus.data, (Bytes{0x01, 0xA1, 0xA2, 0xA3, 0xA4}));
}

TEST_F(Vicinity, AfiAndDsfidWithTheirLocks) {
  struct Case {
    std::uint8_t write, lock;
  };
  // AFI and DSFID go through the same steps: write 7, lock, lock again, then a refused write of 9.
  for (const Case c :
       {Case{cmd::kIsoWriteAfi, cmd::kIsoLockAfi}, Case{cmd::kIsoWriteDsfid, cmd::kIsoLockDsfid}}) {
    EXPECT_EQ(send(reader_, c.write, concat({{kAddressed, 0x07}, uidOf(1)})).data, Bytes{0x00});
    EXPECT_EQ(send(reader_, c.lock, concat({{kAddressed}, uidOf(1)})).data, Bytes{0x00});
    EXPECT_EQ(send(reader_, c.lock, concat({{kAddressed}, uidOf(1)})).data,
              Bytes{kIsoAlreadyLocked});
    EXPECT_EQ(send(reader_, c.write, concat({{kAddressed, 0x09}, uidOf(1)})).data,
              Bytes{kIsoLocked});
  }
  // Both of tag 1's values stay 7, and tag 2's DSFID keeps 0x40 + 2 from SetUp.
  EXPECT_EQ(tags_[0]->afi, 0x07);
  EXPECT_EQ(tags_[0]->dsfid, 0x07);
  EXPECT_EQ(tags_[1]->dsfid, 0x42);
}

TEST_F(Vicinity, TransparentCommandCarriesRawRequests) {
  // Read single block 1 of tag 3, addressed, sent with LEN one over.
  const Bytes request = concat({{0x22, 0x20}, uidOf(3), {0x01}});
  EXPECT_EQ(exchangeRaw(reader_, frameCountingOneOver(cmd::kIsoTransparent, request)).data,
            (Bytes{0x00, 3, 3, 3, 3}));
  // An error of the tag comes back as the tag sent it.
  EXPECT_EQ(send(reader_, cmd::kIsoTransparent, concat({{0x22, 0x20}, uidOf(3), {0x20}})).data,
            (Bytes{0x01, kIsoNoBlock}));
  // Block 0x20 above is 32, past the eight blocks, so the tag's own error reply comes through
  // unchanged. A non-addressed request here collides among the three tags, and one addressed to
  // uidOf(7) finds no card. Both of these come back as the reader's detail codes.
  EXPECT_EQ(send(reader_, cmd::kIsoTransparent, {0x02, 0x2B}).data, Bytes{detail::kCollision});
  EXPECT_EQ(send(reader_, cmd::kIsoTransparent, concat({{0x22, 0x2B}, uidOf(7)})).data,
            Bytes{detail::kNoCard});
}

TEST_F(Vicinity, FramesMustHoldTheirUidAndData) {
  // An addressed read one byte short of its UID, a write whose data does
  // not match its count.
  EXPECT_EQ(send(reader_, cmd::kIsoRead, {kAddressed, 0, 1, 1, 2, 3, 4, 5, 6, 7}).status,
            status::kFrameError);
  // A count of 2 needs eight data bytes, but only four are sent.
  EXPECT_EQ(
      send(reader_, cmd::kIsoWrite, concat({{kAddressed, 0, 2}, uidOf(1), {1, 2, 3, 4}})).status,
      status::kFrameError);
  // A count of 0 makes a well-formed frame, so it is refused with kBadParameter rather than as a
  // frame error.
  EXPECT_EQ(send(reader_, cmd::kIsoRead, concat({{kAddressed, 0, 0}, uidOf(1)})).data,
            Bytes{detail::kBadParameter});
}

}  // namespace
}  // namespace vexa::virtual_reader::testing
