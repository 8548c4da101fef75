// The command line against a stand-in reader: what is refused before any
// call, exit statuses, the error line, JSON, and the commands' handling of
// the buffers the library overwrites.
#include "app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "errors.h"
#include "fake_reader.h"

namespace vexa::cli {
namespace {

using testing::FakeReader;
using testing::runWith;
using testing::ToolRun;
using Json = nlohmann::json;

using testing::kFailedExchangeStatus;
constexpr std::uint8_t kNoCard = 0x80;
constexpr std::uint8_t kAuthFailed = 0x82;
constexpr std::uint8_t kReadOnly = 0x85;
const std::array<std::uint8_t, 4> kSerial = {0x3A, 0x7F, 0x01, 0xC4};

// ---- arguments refused before anything reaches the library ----

struct Refusal {
  std::vector<std::string> args;
  // Only needs to appear somewhere in stderr, so a case can give a fragment or the whole line.
  const char* message;  // a part of the error line
};

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, WithOneLineAndNoLibraryCall) {
  FakeReader reader;
  const ToolRun o = runWith(reader, GetParam().args);
  // A refusal must give the usage status, reach no library function, write exactly one stderr line
  // beginning with "vexa", and print nothing to stdout.
  EXPECT_EQ(o.status, kExitUsage);
  EXPECT_EQ(reader.total(), 0) << "a call reached the library";
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_EQ(o.err.rfind("vexa", 0), 0u) << o.err;
  EXPECT_NE(o.err.find(GetParam().message), std::string::npos) << o.err;
  EXPECT_TRUE(o.out.empty()) << o.out;
}

// Thirty-two hex digits, that is one 16-byte block of zeros.
const std::string kBlock(32, '0');

// Each case traces to its message. For example, "mf read 62 -n 3" covers blocks 62 to 64, and 64
// is past a 1k card. Writing two blocks from block 2 reaches block 3, the trailer of sector 0. 480
// zero digits are 240 bytes, that is 60 blocks of 4 bytes, one more than a write to a UID allows.
// 2147483648 is one past the largest signed 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Refused,
    ::testing::Values(
        Refusal{{"mf", "read", "64"},
                "vexa mf read: block 64 is out of range for a 1k card (0 to 63)"},
        Refusal{{"mf", "read", "4", "-k", "FFFFFFFFFF"},
                "key must be 6 bytes (12 hex digits), got 5"},
        Refusal{{"mf", "read", "4", "--key", "FFFFFFFFFFF"}, "odd number of hex digits"},
        Refusal{{"mf", "read", "62", "-n", "3"}, "last block 64 is out of range"},
        Refusal{{"mf", "read", "4", "-n", "16"}, "count 16 is out of range (1 to 15)"},
        Refusal{{"mf", "read", "4", "-t", "C"}, "--key-type: C not in {A,B}"},
        Refusal{{"mf", "--card", "8k", "dump"}, "8k not in {mini,1k,2k,4k}"},
        Refusal{{"mf", "write", "0", kBlock}, "manufacturer block"},
        Refusal{{"mf", "write", "2", kBlock + kBlock}, "trailer of sector 0"},
        Refusal{{"mf", "write", "4", "0011"}, "whole 16-byte blocks"},
        Refusal{{"mf", "write", "7", "FFFFFFFFFFFF000000000000FFFFFFFF", "--trailer", "--yes"},
                "block 7 is the trailer of sector 1: its access bytes 000000 are malformed"},
        Refusal{{"mf", "write", "6", kBlock + "FFFFFFFFFFFFFF0F0000FFFFFFFFFFFF", "--trailer"},
                "trailer condition 000): the sector's access conditions would stay as they are "
                "for good: add --yes"},
        Refusal{{"15693", "raw", "22A4040011"}, "a Lock EAS request (0xA4) cannot be undone"},
        Refusal{{"-c", "mf read 1; mf write 4 '00"},
                "the quote (') opened on line 1 is not closed"},
        Refusal{{"mf", "value", "init", "7", "5"}, "trailer of sector 1, not a value block"},
        Refusal{{"mf", "value", "inc", "4", "-5"}, "amount"},
        Refusal{{"mf", "value", "restore", "4", "8"}, "different sectors"},
        Refusal{{"ul", "read", "16"}, "page 16 is out of range (0 to 15)"},
        Refusal{{"ul", "write", "0", "00112233"}, "page 0 is out of range (1 to 15)"},
        Refusal{{"ul", "write", "3", "00112233"}, "add --yes"},
        Refusal{{"ul", "write", "4", "001122"}, "4 bytes"},
        Refusal{{"15693", "lock", "0", "--yes"}, "block 0 cannot be locked"},
        Refusal{{"15693", "lock", "5"}, "cannot be undone: add --yes"},
        Refusal{{"15693", "afi", "lock"}, "cannot be undone"},
        Refusal{{"15693", "read", "0", "--uid", "E004015012345678", "--lock-status"},
                "cannot be combined"},
        Refusal{{"15693", "read", "0", "--uid", "E0040150123456"}, "UID must be 8 bytes"},
        Refusal{{"15693", "quiet"}, "needs the tag's UID"},
        Refusal{{"15693", "read", "0", "-n", "32", "--block-size", "4"}, "out of range (1 to 31"},
        Refusal{{"15693", "read", "250", "-n", "10"}, "run past block 255"},
        Refusal{{"15693", "write", "0", "112233"}, "whole 4-byte blocks"},
        Refusal{{"15693", "raw", "02"}, "request must be 2 to 250 bytes"},
        Refusal{{"15693", "--uid", "E004015012345678", "write", "0", std::string(60 * 8, '0')},
                "at most 59 blocks per write to a UID, got 60"},
        Refusal{{"mf", "value", "init", "4", "2147483648"}, "value 2147483648 is out of range"},
        Refusal{{"typeb", "apdu", "00A4"}, "APDU must be 4 to 249 bytes, got 2"},
        Refusal{{"typea", "apdu", "00A40400", "00B0"}, "APDU must be 4 to 250 bytes, got 2"},
        Refusal{{"typea", "select", "0011"}, "serial must be 4 bytes"},
        Refusal{{"reader", "led", "--ms", "15"}, "not a multiple of 10 ms"},
        Refusal{{"reader", "buzzer", "--times", "0"}, "times 0 is out of range"},
        Refusal{{"watch", "--count", "0"}, "count 0 is out of range (1 to 1000000000)"},
        Refusal{{"reader", "speed", "9600"}, "add --yes"},
        Refusal{{"reader", "address", "3"}, "add --yes"},
        Refusal{{"reader", "serial", "0102030405060708"}, "add --yes"},
        Refusal{{"reader", "version", "-k", "FFFFFFFFFFFF"},
                "-k is an option of 'vexa mf', not of 'vexa reader version'"},
        Refusal{{"mf", "raed"}, "'raed' is not a command; did you mean 'read'?"},
        Refusal{{"trace", "--mask", "x.log"},
                "--mask is not an option of 'vexa trace'; did you mean --mask-keys?"},
        Refusal{{"scan", "--xyzzy"}, "vexa scan: --xyzzy is not an option of 'vexa scan' ("},
        Refusal{{"mf", "value", "increment", "4", "1"}, "did you mean 'inc'?"},
        Refusal{{"help", "mf", "raed"}, "did you mean 'read'?"},
        Refusal{{"reader", "speed", "1234"}, "is not one of 9600"},
        Refusal{{"reader", "serial", "0011"}, "serial number must be 8 bytes"},
        Refusal{{"reader", "userinfo", "250", "00112233445566778899"}, "run past"},
        Refusal{{"mf", "read"}, "BLOCK is required"},
        Refusal{{"mf"}, "vexa mf: a command is needed: read, write, value, keys, dump, restore"},
        Refusal{{"frobnicate"}, "vexa: 'frobnicate' is not a command"},
        Refusal{{"mf", "frob"}, "vexa mf: 'frob' is not a command"}));

// ---- failures of the library calls ----

TEST(Failures, NoReaderGivesOneLineAndStatusOne) {
  FakeReader reader;
  // The plain FakeReader's GetVersionNum returns 5, which the error line explains as no reply.
  const ToolRun o = runWith(reader, {"reader", "version"});
  EXPECT_EQ(o.status, kExitCallFailed);
  EXPECT_EQ(o.err,
            "vexa reader version: GetVersionNum returned 5: no reply from the reader (or the "
            "transport library is missing)\n");
  EXPECT_TRUE(o.out.empty());
}

TEST(Failures, JsonNamesTheFunctionAndResult) {
  FakeReader reader;
  // Even with --json, a failure prints one line to stderr. The document names the failing
  // function, its result code and each call made.
  const ToolRun o = runWith(reader, {"--json", "15693", "inventory"});
  EXPECT_EQ(o.status, kExitCallFailed);
  const Json j = Json::parse(o.out);
  EXPECT_EQ(j["command"], "iso15693 inventory");
  EXPECT_FALSE(j["ok"].get<bool>());
  EXPECT_EQ(j["error"]["function"], "ISO15693_Inventory");
  EXPECT_EQ(j["error"]["result"]["code"], 2);
  ASSERT_EQ(j["calls"].size(), 1u);
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1);
}

// UL_HLWrite puts the reader's detail byte into data[0] on status 1.
class RefusingWrite : public FakeReader {
 public:
  // Status 1 comes with the reader's detail byte in data[0], here 0x85.
  int UL_HLWrite(u8, u8, u8*, u8* data) override {
    data[0] = kReadOnly;
    return kFailedExchangeStatus;
  }
};

struct DetailCase {
  bool virtualReader;
  const char* line;
};

class DetailByte : public ::testing::TestWithParam<DetailCase> {};

// The detail byte is put into words only when the transport is the virtual reader. Any other
// reader gets the raw status and byte.
TEST_P(DetailByte, FromTheParameterTheCatalogueNamesExplainedOnlyForTheVirtualReader) {
  RefusingWrite reader;
  reader.playsVirtualReader = GetParam().virtualReader;
  const ToolRun o = runWith(reader, {"ul", "write", "4", "00112233"});
  EXPECT_EQ(o.status, kExitCallFailed);
  EXPECT_EQ(o.err, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, DetailByte,
    ::testing::Values(
        DetailCase{true,
                   "vexa ul write: UL_HLWrite returned 1: the command failed: read-only block or "
                   "page (detail 0x85)\n"},
        DetailCase{false,
                   "vexa ul write: UL_HLWrite returned 1: the reader's status 1 (detail 0x85)\n"}));

// ---- the key buffer that MF_Read overwrites ----

// A 1K card (ATQA 04 00) whose sector 2 refuses every key. Like the
// library, MF_Read puts the serial number over key[0..3] whenever it
// succeeds, and fills the blocks with the number of the first one read.
class ClassicCard : public FakeReader {
 public:
  // The key passed at the start of each MF_Read, recorded before the call can overwrite it.
  std::vector<std::array<u8, 6>> keysSeen;
  // A sector number of -1 makes every read fail, through the refusedSector < 0 check.
  int refusedSector = 2;
  u8 readDetail = kAuthFailed;

  int MF_Request(u8, u8* atqa) override {
    atqa[0] = 0x04;
    atqa[1] = 0x00;
    return 0;
  }
  int MF_Anticoll(u8* serial, u8* info) override {
    std::memcpy(serial, kSerial.data(), kSerial.size());
    *info = 1;
    return 0;
  }
  int MF_Select(u8*) override { return 0; }
  int MF_Read(u8, u8 first, u8 count, u8* key, u8* data) override {
    ++calls["MF_Read"];
    keysSeen.push_back({key[0], key[1], key[2], key[3], key[4], key[5]});
    // first / 4 is the sector of a small-sector block: block 8 falls in sector 2, so with the
    // default that read is refused.
    if (refusedSector < 0 || first / 4 == refusedSector) {
      data[0] = readDetail;
      return kFailedExchangeStatus;
    }
    // Only key[0..3] is overwritten. A tool that reused the buffer would send the serial number as
    // the key on its next call.
    std::memcpy(key, kSerial.data(), kSerial.size());
    std::memset(data, first, static_cast<std::size_t>(count) * 16);
    return 0;
  }
};

// A 1K card has 16 sectors. With sector 2 refused, 15 are readable, and the refusal shows up both
// in unread_sectors and as one warning. Each recorded key must still equal the one given with -k.
TEST(Dump, EveryCallGetsTheKeyAndUnopenedSectorsAreReported) {
  ClassicCard reader;
  const ToolRun o = runWith(reader, {"--json", "mf", "dump", "-k", "A0A1A2A3A4A5"});
  ASSERT_EQ(o.status, kExitOk) << o.err;
  ASSERT_FALSE(reader.keysSeen.empty());
  for (const auto& k : reader.keysSeen) {
    EXPECT_EQ(k, (std::array<u8, 6>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
  }
  const Json j = Json::parse(o.out);
  EXPECT_EQ(j["uid"], "3A7F01C4");
  EXPECT_EQ(j["readable_sectors"], 15);
  EXPECT_EQ(j["unread_sectors"], Json::array({2}));
  EXPECT_FALSE(j["sectors"][2]["readable"].get<bool>());
  EXPECT_EQ(j["warnings"].size(), 1u);
  // Blocks 12 to 14 came from one call from block 12, which the card filled with 0x0C.
  std::string twelves;
  for (int i = 0; i < 16; ++i) twelves += "0C";
  // blocks[1] of sector 3 is block 13. It was filled by the read that began at block 12, so it
  // holds 0x0C in each of its 16 bytes.
  EXPECT_EQ(j["sectors"][3]["blocks"][1]["data"], twelves);
}

TEST(Dump, NoSectorOpenFails) {
  ClassicCard reader;
  // Every read fails with detail 0x82, so no sector opens with the key and the dump fails as a
  // whole.
  reader.refusedSector = -1;
  const ToolRun o = runWith(reader, {"mf", "dump"});
  EXPECT_EQ(o.status, kExitCallFailed);
  EXPECT_NE(o.err.find("keys opens a sector"), std::string::npos) << o.err;
}

TEST(Dump, NoCardEndsIt) {
  ClassicCard reader;
  reader.refusedSector = -1;
  reader.readDetail = kNoCard;
  reader.playsVirtualReader = true;
  const ToolRun o = runWith(reader, {"mf", "dump"});
  EXPECT_EQ(o.status, kExitCallFailed);
  // Detail 0x80 means no card answered, so the dump stops after its first MF_Read instead of
  // trying every sector.
  EXPECT_EQ(reader.calls["MF_Read"], 1);
  EXPECT_NE(o.err.find("no card answered (detail 0x80)"), std::string::npos) << o.err;
}

// ---- scan ----

// One Type A card that does not stay halted; nothing else in the field.
class StubbornCard : public FakeReader {
 public:
  int MF_Request(u8, u8* atqa) override {
    // Counted because the card answers every request, even after MF_Halt.
    ++calls["MF_Request"];
    atqa[0] = 0x04;
    atqa[1] = 0x00;
    return 0;
  }
  int MF_Anticoll(u8* serial, u8* info) override {
    std::memcpy(serial, kSerial.data(), kSerial.size());
    *info = 1;
    return 0;
  }
  int MF_Select(u8*) override { return 0; }
  int MF_Halt() override { return 0; }
  int UL_Request(u8, u8* serial) override {
    // UL_Request and TypeB_Request fail with detail 0x80, which the scan reads as an empty field
    // for that family.
    serial[0] = kNoCard;
    return kFailedExchangeStatus;
  }
  int TypeB_Request(u8* answer) override {
    answer[0] = kNoCard;
    return kFailedExchangeStatus;
  }
  int ISO15693_Inventory(u8* count, u8*) override {
    *count = 0;
    return 0;
  }
};

TEST(Scan, EndsWhenACardAnswersAgain) {
  StubbornCard reader;
  const ToolRun o = runWith(reader, {"--json", "scan"});
  ASSERT_EQ(o.status, kExitOk) << o.err;
  const Json j = Json::parse(o.out);
  ASSERT_EQ(j["type_a"]["cards"].size(), 1u);
  EXPECT_EQ(j["type_a"]["cards"][0]["uid"], "3A7F01C4");
  // The second request brings back the same serial number, which ends the Type A loop with one
  // card and two requests.
  EXPECT_EQ(reader.calls["MF_Request"], 2);
  EXPECT_TRUE(j["type_b"]["cards"].empty());
  EXPECT_TRUE(j["iso15693"]["tags"].empty());
}

TEST(Scan, AFamilyThatFailsIsReportedAndTheRestScanned) {
  class NoTypeB : public StubbornCard {
    // A result of 5 is a failed call, not an empty field. The scan exits with a failure but still
    // reports Type A and 15693, and stderr starts with the Type B line.
    int TypeB_Request(u8*) override { return 5; }
  } reader;
  const ToolRun o = runWith(reader, {"scan"});
  EXPECT_EQ(o.status, kExitCallFailed);
  EXPECT_NE(o.out.find("Type A: 1 card"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Type B: not scanned: TypeB_Request returned 5"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("ISO/IEC 15693: 0 tags"), std::string::npos) << o.out;
  EXPECT_EQ(o.err.rfind("vexa scan: Type B: TypeB_Request returned 5", 0), 0u) << o.err;
}

// ---- APDUs: how long the response is, when the library does not say ----

class CpuCard : public FakeReader {
 public:
  int MF_Request(u8, u8*) override { return 0; }
  int MF_Select(u8*) override { return 0; }
  // A reply of LEN 5: status 0 and four data bytes, copied from LEN on for
  // as many bytes as the command has.
  int MF_TypeATransCOSCmd(const u8*, int length, u8* response) override {
    // The first byte is LEN, 5: the status plus the four data bytes CA FE 90 00.
    const u8 reply[] = {0x05, 0x00, 0xCA, 0xFE, 0x90, 0x00, 0x17, 0xBB};
    // As many reply bytes are copied as the command has, so a short command cuts the reply short.
    std::memcpy(response, reply, static_cast<std::size_t>(length));
    return reply[0];
  }
  // The reply's data, then its check byte.
  int TypeB_Request(u8* answer) override {
    // The first data bytes after 0x50 are the card's identifier, printed as "01020304".
    const u8 atqb[] = {0x50, 1, 2, 3, 4, 0, 0, 0, 0, 0x00, 0x81, 0x71};
    std::memcpy(answer, atqb, sizeof atqb);
    return 0;
  }
  int TypeB_TransCOS(const u8*, int, u8* response) override {
    const u8 data[] = {0xCA, 0xFE, 0x90, 0x00};
    // The check byte starts from the data length plus one and XORs in each data byte: 5 ^ CA ^ FE
    // ^ 90 ^ 00 = A1. The tool has to find where the reply ends from this byte.
    u8 check = sizeof data + 1;
    for (u8 b : data) check ^= b;
    std::memcpy(response, data, sizeof data);
    response[sizeof data] = check;
    return 0;
  }
};

TEST(Apdu, TypeALengthFiveIsAReplyNotNoReply) {
  CpuCard reader;
  const ToolRun o =
      runWith(reader, {"--json", "typea", "apdu", "--serial", "08123456", "00A4040001"});
  ASSERT_EQ(o.status, kExitOk) << o.err;
  const Json e = Json::parse(o.out)["exchanges"][0];
  // Five command bytes bring back LEN, status and three of the four data bytes.
  EXPECT_EQ(e["response"], "CAFE90");
  EXPECT_TRUE(e["truncated"].get<bool>());
  EXPECT_FALSE(e.contains("sw"));
}

TEST(Apdu, TypeAWholeReplyWhenTheCommandIsLongEnough) {
  CpuCard reader;
  const ToolRun o =
      runWith(reader, {"--json", "typea", "apdu", "--serial", "08123456", "00A404000101"});
  ASSERT_EQ(o.status, kExitOk) << o.err;
  const Json e = Json::parse(o.out)["exchanges"][0];
  EXPECT_EQ(e["response"], "CAFE9000");
  EXPECT_EQ(e["sw"], "9000");
  EXPECT_FALSE(e["truncated"].get<bool>());
}

TEST(Apdu, TypeBLengthFromTheCheckByte) {
  CpuCard reader;
  const ToolRun o = runWith(reader, {"--json", "typeb", "apdu", "00B0000002"});
  ASSERT_EQ(o.status, kExitOk) << o.err;
  const Json j = Json::parse(o.out);
  EXPECT_EQ(j["card"], "01020304");
  EXPECT_EQ(j["exchanges"][0]["response"], "CAFE9000");
  // data is the response without its closing status word 90 00.
  EXPECT_EQ(j["exchanges"][0]["data"], "CAFE");
}

}  // namespace
}  // namespace vexa::cli
