// Help, options in other places, JSON documents, several commands in one
// process, waiting for a card, and the faults of the first version: halting
// in a fresh process, 15693 block sizes and replies shorter than asked,
// tag errors in raw replies.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "app.h"
#include "errors.h"
#include "fake_reader.h"

namespace vexa::cli {
namespace {

using testing::FakeReader;
using testing::runWith;
using testing::ToolRun;
using Json = nlohmann::json;

// ---- help: exit 0, and each command shows what it takes ----

struct HelpCase {
  std::vector<std::string> args;
  // Each text must appear in stdout. Help must exit 0 and call nothing in the library.
  std::vector<const char*> shows;
};

class Help : public ::testing::TestWithParam<HelpCase> {};

TEST_P(Help, PrintsWithoutCallingTheLibrary) {
  FakeReader reader;
  const ToolRun o = runWith(reader, GetParam().args);
  EXPECT_EQ(o.status, kExitOk) << o.err;
  EXPECT_EQ(reader.total(), 0);
  for (const char* text : GetParam().shows)
    EXPECT_NE(o.out.find(text), std::string::npos) << text << "\n" << o.out;
}

// mf read shows the same help whether it is reached through "help mf read" or "mf read --help".
const std::vector<const char*> kMfReadHelp = {"Usage: vexa mf read",  "BLOCK 0..255",
                                              "-n,--count 1..15",     "-k,--key HEX6",
                                              "--card mini|1k|2k|4k", "--json"};

INSTANTIATE_TEST_SUITE_P(
    Commands, Help,
    ::testing::Values(HelpCase{{}, {"Usage: vexa", "Commands:", "scan", "iso15693", "help"}},
                      HelpCase{{"help"}, {"Commands:", "run"}},
                      HelpCase{{"help", "mf", "read"}, kMfReadHelp},
                      HelpCase{{"mf", "read", "--help"}, kMfReadHelp},
                      HelpCase{{"help", "15693", "read"}, {"--uid HEX8", "--block-size"}},
                      HelpCase{{"--generate", "bash"}, {"complete -F _vexa", "__complete"}},
                      HelpCase{{"--generate", "man"},
                               {".TH VEXA 1", "vexa mf read", ".SH ENVIRONMENT"}}));

// ---- options in another place ----

class KeyedCard : public FakeReader {
 public:
  std::vector<u8> keySeen;
  // Keeps the six key bytes that the tool passed to MF_Read.
  int MF_Read(u8, u8, u8, u8* key, u8*) override {
    keySeen.assign(key, key + 6);
    return 0;
  }
};

TEST(Options, AFamilysOptionBeforeTheCommandIsTheCommands) {
  KeyedCard reader;
  // -k is given before "mf read", yet the key still reaches MF_Read.
  const ToolRun o = runWith(reader, {"-k", "A0A1A2A3A4A5", "mf", "read", "4"});
  ASSERT_EQ(o.status, kExitOk) << o.err;
  EXPECT_EQ(reader.keySeen, (std::vector<u8>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
}

TEST(Json, AUsageErrorIsADocumentToo) {
  FakeReader reader;
  // With --json even a refused argument prints a document, with schema_version 1 and error kind
  // "usage".
  const ToolRun o = runWith(reader, {"--json", "mf", "read", "300"});
  EXPECT_EQ(o.status, kExitUsage);
  const Json j = Json::parse(o.out);
  EXPECT_EQ(j["schema_version"], 1);
  EXPECT_FALSE(j["ok"].get<bool>());
  EXPECT_EQ(j["error"]["kind"], "usage");
  EXPECT_NE(j["error"]["message"].get<std::string>().find("block 300 is out of range"),
            std::string::npos);
}

// ---- several commands in one process ----

TEST(Batch, StopsAtTheFirstFailureUnlessToldToGoOn) {
  // "reader version" fails in the middle of the batch. Without --keep-going the third command
  // never runs, so two results are printed and GetRecData is called once. With --keep-going there
  // are three results and two GetRecData calls, and the batch still fails.
  for (const bool keepGoing : {false, true}) {
    FakeReader reader;
    std::vector<std::string> args = {"--json", "-c", "library; reader version; library"};
    if (keepGoing) args.push_back("--keep-going");
    const ToolRun o = runWith(reader, args);
    EXPECT_EQ(o.status, kExitCallFailed);
    const Json j = Json::parse(o.out);
    EXPECT_EQ(j["schema_version"], 1);
    EXPECT_FALSE(j["ok"].get<bool>());
    ASSERT_EQ(j["results"].size(), keepGoing ? 3u : 2u);
    EXPECT_EQ(j["results"][0]["command"], "library");
    EXPECT_EQ(j["results"][1]["error"]["function"], "GetVersionNum");
    EXPECT_EQ(reader.calls["GetRecData"], keepGoing ? 2 : 1);
  }
}

// ---- a Type A card to halt, and what MF_Halt is called after ----

class OneTypeACard : public FakeReader {
 public:
  // The calls in the order the tool made them, to check which steps come before MF_Halt.
  std::vector<std::string> order;
  int MF_Request(u8, u8* atqa) override {
    order.push_back("request");
    atqa[0] = 0x04;
    return 0;
  }
  int MF_Anticoll(u8* serial, u8* info) override {
    order.push_back("anticoll");
    const u8 s[] = {0x3A, 0x7F, 0x01, 0xC4};
    std::memcpy(serial, s, sizeof s);
    *info = 1;
    return 0;
  }
  int MF_Select(u8*) override {
    order.push_back("select");
    return 0;
  }
  int MF_Halt() override {
    order.push_back("halt");
    return 0;
  }
};

struct HaltCase {
  std::vector<std::string> args;
  std::vector<std::string> order;
};

class Halt : public ::testing::TestWithParam<HaltCase> {};

// Alone, halt must find and select a card first: request, anticoll, select, halt. After "typea
// select 3A7F01C4" in the same process, the serial number is known, so anticoll is skipped.
TEST_P(Halt, SelectsACardFirstUnlessOneIsSelected) {
  OneTypeACard reader;
  const ToolRun o = runWith(reader, GetParam().args);
  ASSERT_EQ(o.status, kExitOk) << o.err;
  EXPECT_EQ(reader.order, GetParam().order);
  EXPECT_NE(o.out.find("3A 7F 01 C4 is halted"), std::string::npos) << o.out;
}

INSTANTIATE_TEST_SUITE_P(Processes, Halt,
                         ::testing::Values(HaltCase{{"typea", "halt"},
                                                    {"request", "anticoll", "select", "halt"}},
                                           HaltCase{{"-c", "typea select 3A7F01C4; typea halt"},
                                                    {"request", "select", "halt"}}));

// ---- ISO/IEC 15693 reads: the tag's block size, and only what it sent ----

class Tag : public FakeReader {
 public:
  int blockSize = 4;
  int sends = 8;  // bytes the reply carries
  bool tellsBlockSize = true;
  int ISO15693_GetSysInfo(u8, const u8*, u8* info) override {
    // System information in the ISO/IEC 15693 layout: flags, info flags 0x0F, the UID, DSFID, AFI,
    // then the block count minus one (0x1B, so 28 blocks), the block size minus one, and the IC
    // reference.
    const u8 reply[] = {0x00, 0x0F, 0x78, 0x56, 0x34, 0x12, 0x50,
                        0x01, 0x04, 0xE0, 0x00, 0x00, 0x1B, static_cast<u8>(blockSize - 1),
                        0x01};
    std::memcpy(info, reply, sizeof reply);
    // Clearing the memory-size bit (0x0F to 0x0B) leaves the tag's block size unknown, and the
    // call fails with VEXA_RESULT_NO_REPLY_ISO15693.
    if (!tellsBlockSize) info[1] = 0x0B;  // no memory size: the IC reference moves up
    return tellsBlockSize ? 0 : VEXA_RESULT_NO_REPLY_ISO15693;
  }
  int ISO15693_Read(u8, u8, u8, const u8*, u8* data) override {
    // Byte i is 0x11 × (i % 15 + 1): bytes 0 to 14 run 11 to FF, and byte 15 wraps back to 11.
    for (int i = 0; i < sends; ++i) data[i] = static_cast<u8>(0x11 * (i % 15 + 1));
    return 0;
  }
};

struct ReadCase {
  int blockSize;
  bool tells;
  int sends;
  std::vector<std::string> args;
  int status;
  const char* says;  // in stdout (success) or stderr
};

class Iso15693Read : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Iso15693Read, TakesTheBlockSizeFromTheTagAndPrintsOnlyWhatItSent) {
  const ReadCase& c = GetParam();
  Tag reader;
  reader.blockSize = c.blockSize;
  reader.tellsBlockSize = c.tells;
  reader.sends = c.sends;
  std::vector<std::string> args = {"15693", "read", "0"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ToolRun o = runWith(reader, args);
  EXPECT_EQ(o.status, c.status) << o.err;
  const std::string& where = c.status == kExitOk ? o.out : o.err;
  // The expected text is looked for in stdout on success and in stderr otherwise.
  EXPECT_NE(where.find(c.says), std::string::npos) << where;
}

INSTANTIATE_TEST_SUITE_P(
    Tags, Iso15693Read,
    ::testing::Values(
        ReadCase{8, true, 16, {"-n", "2"}, kExitOk, "1  99 AA BB CC DD EE FF 11"},
        ReadCase{4, true, 8, {"--block-size", "8"}, kExitUsage, "the tag's blocks are 4 bytes"},
        ReadCase{4, true, 8, {"-n", "30"}, kExitUsage, "the tag has 28 blocks"},
        ReadCase{4,
                 false,
                 4,
                 {"--block-size", "8"},
                 kExitCallFailed,
                 "the tag sent 4 bytes for 1 blocks of 8 bytes"}));

// ---- raw requests: a tag's error reply is decoded and fails ----

TEST(Raw, ATagErrorIsDecoded) {
  class Refusing : public FakeReader {
    int ISO15693_TransCOSCmd(const u8*, int, u8* response) override {
      // A set error flag makes the next byte the tag's error code. A reply like this fails even
      // though the call returned 0.
      response[0] = 0x01;  // error flag
      response[1] = 0x10;  // block not available
      return 0;
    }
  } reader;
  const ToolRun o = runWith(reader, {"--json", "15693", "raw", "0220FF"});
  EXPECT_EQ(o.status, kExitCallFailed);
  const Json j = Json::parse(o.out);
  EXPECT_FALSE(j["ok"].get<bool>());
  EXPECT_EQ(j["tag_error"]["code"], 0x10);
  EXPECT_EQ(o.err,
            "vexa iso15693 raw: the tag answered with error 0x10: the block is not available\n");
}

// ---- waiting for a card ----

TEST(Scan, WaitGivesUpAfterTheTimeout) {
  class Empty : public FakeReader {
    int MF_Request(u8, u8*) override { return VEXA_RESULT_REQUEST_FAILED; }
    int UL_Request(u8, u8*) override { return 1; }
    int TypeB_Request(u8*) override { return 1; }
    int ISO15693_Inventory(u8* count, u8*) override {
      *count = 0;
      return 0;
    }
  } reader;
  // With --wait the scan keeps retrying while every family stays empty. After 0.3 seconds it gives
  // up with a failure and a single stderr line.
  const ToolRun o = runWith(reader, {"scan", "--wait", "--timeout", "0.3"});
  EXPECT_EQ(o.status, kExitCallFailed);
  EXPECT_EQ(o.err, "vexa scan: no card answered within 0.3 seconds\n");
}

}  // namespace
}  // namespace vexa::cli
