// One persisted field shared by many processes at once: each child process
// loads the virtual reader and drives it through the transport's two calls.
// Every write of every process must be there afterwards and a value block
// counted up by all of them must be exact; a process killed in the middle
// of its work must leave a field file that loads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../../tests/support/test_frame.h"
#include "child_process.h"

namespace vexa::virtual_reader::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildFlag = "--shared-child=";
constexpr const char* kFieldVariable = "VEXA_SIM_FIELD";
constexpr const char* kPersistVariable = "VEXA_SIM_PERSIST";

constexpr int kProcesses = 8;
constexpr int kWritesEach = 50;
constexpr int kBlocksPerTag = 200;  // 400 writes spread over two tags
constexpr int kValueBlock = 4;
constexpr int kEndlessWrites = 1000000;
constexpr auto kBeforeKill = std::chrono::milliseconds(400);

// The field: a MIFARE Classic 1K whose block 4 is a value block holding 0,
// and two ISO/IEC 15693 tags of 256 blocks.
constexpr const char* kField = R"({"cards": [
  {"type": "mifare-classic-1k", "uid": "11223344",
   "blocks": {"4": "00000000FFFFFFFF0000000004FB04FB"}},
  {"type": "iso15693", "uid": "E004010000000001", "blockCount": 256},
  {"type": "iso15693", "uid": "E004010000000002", "blockCount": 256}
]})";
// The tags' UIDs as sent, least significant byte first.
const std::vector<std::uint8_t> kTagUids[2] = {{0x01, 0, 0, 0, 0x00, 0x01, 0x04, 0xE0},
                                               {0x02, 0, 0, 0, 0x00, 0x01, 0x04, 0xE0}};
const std::vector<std::uint8_t> kKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// ---- the child's side: frames built with the test kit, independently of
// the reader ----
constexpr std::uint8_t kIsoRead = 0x11;
constexpr std::uint8_t kIsoWrite = 0x12;
constexpr std::uint8_t kMfRead = 0x20;
constexpr std::uint8_t kMfIncrement = 0x24;
constexpr std::uint8_t kAddressedFlags = 0x22;
constexpr std::uint8_t kKeyA = 0x00;
constexpr int kReplyBuffer = 248;

struct Answer {
  int status = -1;
  std::vector<std::uint8_t> data;
};

Answer exchange(const TransportCalls& t, std::uint8_t command, std::vector<std::uint8_t> fields) {
  std::vector<std::uint8_t> frame = test::frameBytes(
      test::kReaderAddress, static_cast<std::uint8_t>(fields.size() + 1), command, fields);
  t.write(0, static_cast<std::int32_t>(frame.size()), frame.data());
  unsigned char reply[kReplyBuffer] = {};
  const int n = t.read(0, kReplyBuffer, reply);
  Answer a;
  if (n <= 0 || test::replyFault(reply, n) != nullptr) return a;
  a.status = reply[test::kCodeAt];
  a.data.assign(reply + test::kCodeAt + 1, reply + n - 2);
  return a;
}

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What write number n of process k puts in its block.
std::vector<std::uint8_t> stamp(int process, int n) {
  return {static_cast<std::uint8_t>(process), static_cast<std::uint8_t>(n), 0xA5, 0x5A};
}

int slot(int process, int n) { return process * kWritesEach + n; }

bool writeAndCount(const TransportCalls& t, int process, int n) {
  const int s = slot(process, n) % (2 * kBlocksPerTag);
  const auto& uid = kTagUids[s / kBlocksPerTag];
  const auto block = static_cast<std::uint8_t>(s % kBlocksPerTag);
  const Answer w =
      exchange(t, kIsoWrite, concat(concat({kAddressedFlags, block, 1}, uid), stamp(process, n)));
  const Answer inc =
      exchange(t, kMfIncrement, concat(concat({kKeyA, kValueBlock}, kKey), {1, 0, 0, 0}));
  return w.status == 0 && inc.status == 0;
}

int valueOf(const TransportCalls& t) {
  const Answer a = exchange(t, kMfRead, concat({kKeyA, 1, kValueBlock}, kKey));
  constexpr std::size_t kSerial = 4;
  if (a.status != 0 || a.data.size() < kSerial + 4) return -1;
  return a.data[kSerial] | a.data[kSerial + 1] << 8 | a.data[kSerial + 2] << 16 |
         a.data[kSerial + 3] << 24;
}

int childMain(const std::string& role, int process) {
  const TransportCalls t = openTransport();
  if (!t.write || !t.read) return 2;
  if (role == "writer" || role == "endless") {
    const int writes = role == "writer" ? kWritesEach : kEndlessWrites;
    for (int n = 0; n < writes; ++n) {
      if (!writeAndCount(t, process, n % kWritesEach)) return 3;
    }
    return 0;
  }
  if (role == "verify") {
    int wrong = 0;
    for (int k = 0; k < kProcesses; ++k) {
      for (int n = 0; n < kWritesEach; ++n) {
        const int s = slot(k, n);
        const Answer a =
            exchange(t, kIsoRead,
                     concat({kAddressedFlags, static_cast<std::uint8_t>(s % kBlocksPerTag), 1},
                            kTagUids[s / kBlocksPerTag]));
        if (a.status != 0 || a.data != stamp(k, n)) ++wrong;
      }
    }
    if (wrong) return 10;
    return valueOf(t) == process ? 0 : 11;  // here `process` is the expected value
  }
  if (role == "loads") return valueOf(t) >= 0 ? 0 : 12;
  return 4;
}

// ---- the parent's side ----
class SharedField : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vr-shared-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "field.json").string();
    std::ofstream(path_) << kField;
    setEnvironment(kFieldVariable, path_);
    setEnvironment(kPersistVariable, "1");
  }
  void TearDown() override {
    setEnvironment(kFieldVariable, "");
    setEnvironment(kPersistVariable, "");
    fs::remove_all(dir_);
  }
  static std::intptr_t start(const std::string& role, int process) {
    return startSelf({kChildFlag + role + ":" + std::to_string(process)});
  }
  static int run(const std::string& role, int process) { return waitChild(start(role, process)); }

  fs::path dir_;
  std::string path_;
};

TEST_F(SharedField, EveryWriteOfEveryProcessIsKeptAndTheValueIsExact) {
  std::vector<std::intptr_t> children;
  for (int k = 0; k < kProcesses; ++k) children.push_back(start("writer", k));
  for (int k = 0; k < kProcesses; ++k) EXPECT_EQ(waitChild(children[k]), 0) << "writer " << k;
  EXPECT_EQ(run("verify", kProcesses * kWritesEach), 0);
}

TEST_F(SharedField, AProcessKilledMidwayLeavesAFieldThatLoads) {
  const std::intptr_t victim = start("endless", 0);
  const std::intptr_t other = start("endless", 1);
  std::this_thread::sleep_for(kBeforeKill);
  killChild(victim);
  killChild(other);
  EXPECT_EQ(waitChild(victim), -1);
  EXPECT_EQ(waitChild(other), -1);
  setEnvironment(kPersistVariable, "");
  EXPECT_EQ(run("loads", 0), 0);
  // The lock died with its holder: a persisting process carries on.
  setEnvironment(kPersistVariable, "1");
  EXPECT_EQ(run("writer", 2), 0);
}

}  // namespace
}  // namespace vexa::virtual_reader::testing

int main(int argc, char** argv) {
  using namespace vexa::virtual_reader::testing;
  const std::string flag = kChildFlag;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind(flag, 0) == 0) {
      const std::string rest = arg.substr(flag.size());
      const auto colon = rest.find(':');
      return childMain(rest.substr(0, colon), std::stoi(rest.substr(colon + 1)));
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
