// The detection cycle: the shared cases of api/detection_cases.json against
// the tracker, and vexa watch against a stand-in reader whose field changes
// from cycle to cycle.
#include "detection.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "errors.h"
#include "fake_reader.h"

namespace vexa::cli {
namespace {

using testing::FakeReader;
using testing::runWith;
using testing::ToolRun;
using Json = nlohmann::json;

constexpr const char* kCases =
#include "detection_cases.inc"
    ;

std::string cardText(const detection::FoundCard& c) {
  return std::string(1, detection::kFamilies[c.family].letter) + ":" + hex(c.uid);
}

TEST(Detection, TheSharedCases) {
  const Json cases = Json::parse(kCases);  // kept alive for the loop over its member
  for (const Json& c : cases["cases"]) {
    detection::Tracker tracker;
    Json events = Json::array();
    int n = 0;
    for (const Json& cycle : c["cycles"]) {
      std::vector<detection::FoundCard> found;
      for (const std::string text : cycle) {
        found.push_back(
            {detection::familyOf(text.substr(0, 1)), parseHex(text.substr(2), "uid"), ""});
      }
      for (const detection::CardEvent& e : tracker.cycle(found))
        events.push_back({n, detection::eventName(e.event), cardText(e.card)});
      ++n;
    }
    EXPECT_EQ(events, c["events"]) << c["name"];
  }
}

using testing::kFailedExchangeStatus;
constexpr std::uint8_t kNoCard = 0x80;
constexpr std::size_t kRecordSize = 10;

// An ISO/IEC 15693 tag in the field for the cycles before `leavesAt`; no
// card of another family. Counts each family's calls.
class ComingAndGoing : public FakeReader {
 public:
  int leavesAt = 2;
  int cycles = 0;
  int MF_Request(u8, u8*) override {
    ++calls["MF_Request"];
    return VEXA_RESULT_REQUEST_FAILED;
  }
  int TypeB_Request(u8* answer) override {
    ++calls["TypeB_Request"];
    answer[0] = kNoCard;
    return kFailedExchangeStatus;
  }
  int ISO15693_Inventory(u8* count, u8* records) override {
    ++calls["ISO15693_Inventory"];
    *count = cycles++ < leavesAt ? 1 : 0;
    if (*count) {
      const std::uint8_t record[kRecordSize] = {0,    0,    0x78, 0x56, 0x34,
                                                0x12, 0x50, 0x01, 0x04, 0xE0};
      std::copy(record, record + kRecordSize, records);
    }
    return 0;
  }
};

std::vector<Json> lines(const std::string& out) {
  std::vector<Json> docs;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) docs.push_back(Json::parse(line));
  return docs;
}

TEST(Watch, ATagArrivesAndLeavesOneJsonLineEach) {
  ComingAndGoing reader;
  const ToolRun o = runWith(reader, {"--json", "watch", "--count", "2", "--interval", "20"});
  ASSERT_EQ(o.status, kExitOk) << o.err;
  const std::vector<Json> docs = lines(o.out);
  ASSERT_EQ(docs.size(), 3u) << o.out;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(docs[i]["event"], i == 0 ? "arrived" : "left");
    EXPECT_EQ(docs[i]["family"], "iso15693");
    EXPECT_EQ(docs[i]["uid"], "E004015012345678");
    EXPECT_EQ(docs[i]["time"].get<std::string>().size(), sizeof "2026-12-13T16:02:03.456Z" - 1);
  }
  EXPECT_EQ(docs[2]["ended_by"], "count");
  // The tag left after the threshold of silent cycles; each cycle costs one
  // exchange per family with the field empty of the other families.
  EXPECT_EQ(reader.cycles, reader.leavesAt + detection::kMissThreshold);
  for (const char* f : {"MF_Request", "TypeB_Request", "ISO15693_Inventory"})
    EXPECT_EQ(reader.calls[f], reader.cycles) << f;
}

TEST(Watch, EndsAtTheTimeoutFailingOnlyWhenCountedEventsAreMissing) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"watch", "--family", "v", "--timeout", "0.1"}, kExitOk},
      {{"watch", "--family", "a,b", "--timeout", "0.1", "--count", "1"}, kExitCallFailed},
      {{"watch", "--family", "x"}, kExitUsage},
      {{"watch", "--interval", "5"}, kExitUsage},
  };
  for (const Case& c : cases) {
    ComingAndGoing reader;
    reader.leavesAt = 0;
    const ToolRun o = runWith(reader, c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_LE(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  }
}

// The virtual reader with a Type A card that leaves between the wake-up
// request that still finds it and its selection, which fails with no detail
// byte to say why: the card left, the watch goes on.
class LeavesDuringActivation : public FakeReader {
 public:
  static constexpr std::uint8_t kSerial[] = {0x3A, 0x7F, 0x01, 0xC4};
  int selections = 0;
  LeavesDuringActivation() { playsVirtualReader = true; }
  int MF_Request(u8, u8* atqa) override {
    atqa[0] = 0x04;
    return VEXA_RESULT_OK;
  }
  int MF_Anticoll(u8* serial, u8* info) override {
    std::copy(std::begin(kSerial), std::end(kSerial), serial);
    *info = 1;
    return VEXA_RESULT_OK;
  }
  int MF_Select(u8*) override { return ++selections == 1 ? VEXA_RESULT_OK : kFailedExchangeStatus; }
  int MF_Halt() override { return VEXA_RESULT_OK; }
  int UL_Request(u8, u8* serial) override {
    serial[0] = kNoCard;
    return kFailedExchangeStatus;
  }
};

TEST(Watch, ACardThatLeavesDuringItsSelectionHasLeft) {
  LeavesDuringActivation reader;
  const ToolRun o =
      runWith(reader, {"--json", "watch", "--family", "a", "--count", "2", "--interval", "20"});
  ASSERT_EQ(o.status, kExitOk) << o.err;
  const std::vector<Json> docs = lines(o.out);
  ASSERT_EQ(docs.size(), 3u) << o.out;
  EXPECT_EQ(docs[0]["event"], "arrived");
  EXPECT_EQ(docs[1]["event"], "left");
  EXPECT_EQ(docs[1]["uid"], "3A7F01C4");
}

TEST(Scan, ACardThatLeavesBeforeItsSelectionIsNotListed) {
  LeavesDuringActivation reader;
  reader.selections = 1;  // gone by its first selection
  const ToolRun o = runWith(reader, {"--json", "scan"});
  EXPECT_EQ(Json::parse(o.out)["type_a"]["cards"], Json::array()) << o.out;
}

TEST(Watch, AReaderThatFailsEndsItWithOneLine) {
  FakeReader reader;  // no reader: every exchange fails
  const ToolRun o = runWith(reader, {"watch"});
  EXPECT_EQ(o.status, kExitCallFailed);
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

}  // namespace
}  // namespace vexa::cli
