// Type A activation through the reader's frames: REQA and WUPA, the
// ISO/IEC 14443-3 states, anticollision and selection.
#include "cards/cpu_card_a.h"
#include "cards/mifare_classic.h"
#include "cards/ultralight.h"
#include "test_support.h"

namespace vexa::virtual_reader::testing {
namespace {

constexpr std::uint8_t kReqa = 0x26;
constexpr std::uint8_t kWupa = 0x52;
const Bytes kClassicUid{0x11, 0x22, 0x33, 0x44};
const Bytes kUltralightUid{0x04, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};

class TypeA : public ::testing::Test {
 protected:
  void SetUp() override {
    auto classic = std::make_unique<MifareClassic>(ClassicSize::k1K, kClassicUid);
    classic_ = classic.get();
    auto ul = std::make_unique<Ultralight>(UltralightType::kUltralight, kUltralightUid);
    ultralight_ = ul.get();
    reader_.field.cards.push_back(std::move(classic));
    reader_.field.cards.push_back(std::move(ul));
  }

  VirtualReader reader_;
  MifareClassic* classic_ = nullptr;
  Ultralight* ultralight_ = nullptr;
};

TEST_F(TypeA, RequestAnswersWithTheCombinedAtqa) {
  ReplyParts a = send(reader_, cmd::kMfRequest, {kReqa});
  EXPECT_EQ(a.status, status::kOk);
  EXPECT_EQ(a.data, (Bytes{0x44, 0x00}));  // 04 00 of the Classic ORed with 44 00
  EXPECT_EQ(classic_->state(), Iso14443aState::kReady);
  EXPECT_EQ(send(reader_, cmd::kMfRequest, {0x27}).data, Bytes{detail::kBadParameter});
}

TEST_F(TypeA, AnticollisionSelectAndTheSevenByteCascade) {
  send(reader_, cmd::kMfRequest, {kReqa});
  ReplyParts anticoll = send(reader_, cmd::kMfAnticoll);
  EXPECT_EQ(anticoll.data, concat({{0x02}, kClassicUid}));  // two cards took part

  // The Ultralight's first cascade level is the cascade tag and 3 UID bytes;
  // its selection answers with the other four.
  ReplyParts ul = send(reader_, cmd::kMfSelect, {0x88, 0x04, 0xA1, 0xA2});
  EXPECT_EQ(ul.status, status::kOk);
  EXPECT_EQ(ul.data, (Bytes{0xA3, 0xA4, 0xA5, 0xA6}));
  EXPECT_EQ(ultralight_->state(), Iso14443aState::kActive);

  // Selecting the Classic now: the Ultralight drops out.
  ReplyParts classic = send(reader_, cmd::kMfSelect, kClassicUid);
  EXPECT_EQ(classic.data, kClassicUid);
  EXPECT_EQ(classic_->state(), Iso14443aState::kActive);
  EXPECT_EQ(ultralight_->state(), Iso14443aState::kIdle);

  EXPECT_EQ(send(reader_, cmd::kMfSelect, {0x99, 0x99, 0x99, 0x99}).data, Bytes{detail::kNoCard});
}

TEST_F(TypeA, ARequestToAnActiveCardGoesUnanswered) {
  reader_.field.cards.pop_back();  // the Classic alone
  send(reader_, cmd::kMfRequest, {kReqa});
  send(reader_, cmd::kMfSelect, kClassicUid);
  EXPECT_EQ(send(reader_, cmd::kMfRequest, {kReqa}).data, Bytes{detail::kNoCard});
  EXPECT_EQ(classic_->state(), Iso14443aState::kIdle);
  EXPECT_EQ(send(reader_, cmd::kMfRequest, {kReqa}).status, status::kOk);
}

TEST_F(TypeA, GetSerialActivatesAndMayHalt) {
  ReplyParts a = send(reader_, cmd::kMfGetSerial, {0x00, 0x00});
  EXPECT_EQ(a.data, concat({{0x02}, kClassicUid}));
  EXPECT_EQ(classic_->state(), Iso14443aState::kActive);

  ReplyParts halted = send(reader_, cmd::kMfGetSerial, {kWupa, 0x01});
  EXPECT_EQ(halted.status, status::kOk);
  EXPECT_EQ(classic_->state(), Iso14443aState::kHalt);
  EXPECT_EQ(ultralight_->state(), Iso14443aState::kIdle);

  // REQA wakes only the Ultralight; its serial is its first four UID bytes.
  ReplyParts ul = send(reader_, cmd::kMfGetSerial, {0x01, 0x00});
  EXPECT_EQ(ul.data, (Bytes{0x01, 0x04, 0xA1, 0xA2, 0xA3}));

  for (const Bytes& bad : {Bytes{0x02, 0x00}, Bytes{0x00, 0x02}}) {
    EXPECT_EQ(send(reader_, cmd::kMfGetSerial, bad).data, Bytes{detail::kBadParameter});
  }
}

}  // namespace
}  // namespace vexa::virtual_reader::testing
