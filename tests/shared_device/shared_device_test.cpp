// One reader, several programs: processes started from this program each
// call GetSerNum through the library beside it, against the shared device
// (shared_device.h), and the device's records say whether each reply a
// process read was the answer to its own frame.
//
//   vexa_shared_device_test [--without-reader-lock | --bridged] [--doctor=VEXA]
//       the tests; --without-reader-lock beside a library built without the
//       reader lock, where wrong replies must appear; --bridged beside the
//       64-bit library and the bridge, whose hosts (one per process) load
//       the shared device's transport; --doctor names the vexa tool whose
//       doctor must name the process holding the reader
//   vexa_shared_device_test --child DEVICE CALLS [--hang | --bridged]
//       one process's calls (the tests start these); with --hang its first
//       read never returns, so it holds the reader until it is killed;
//       --bridged, the frames are written by its host, whose process id the
//       first reply gives
#include "shared_device.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device_system.h"
#include "module.h"
#include "vexa.h"

namespace vexa::shared_device {
namespace {

using test::executableDirectory;
using test::joinPath;

constexpr int kProcesses = 4;
constexpr int kCalls = 100;
constexpr int kCallsBehindHolder = 20;
// From a frame's write to its reply: long enough for the other processes'
// exchanges to fall into it when nothing keeps them apart.
constexpr int kLatencyMicroseconds = 300;
// Generous: processes start slowly under wine on a busy machine.
constexpr int kStartMs = 60 * 1000;
constexpr int kRunMs = 180 * 1000;
constexpr int kPollMicroseconds = 1000;
// How long the others are watched waiting behind the hung holder, and how
// soon after the holder is killed one of them must have been answered.
constexpr int kBlockedMs = 500;
constexpr int kTakeOverMs = 5 * 1000;
constexpr int kSerialBytes = 9;
constexpr int kTagBytes = 4;
constexpr int kBitsPerByte = 8;
constexpr int kChildFailed = 2;

// The name the reader lock records for these processes (with ".exe" on
// Windows).
constexpr const char* kProgramName = "vexa_shared_device_test";

bool withoutReaderLock = false;
bool bridged = false;
std::string doctorProgram;

int32_t littleEndian(const uint8_t* bytes) {
  uint32_t value = 0;
  for (int i = 0; i < kTagBytes; ++i)
    value |= static_cast<uint32_t>(bytes[i]) << (kBitsPerByte * i);
  return static_cast<int32_t>(value);
}

bool waitFor(const std::atomic<int32_t>& value, int32_t atLeast, int milliseconds) {
  const int64_t deadline = nowMilliseconds() + milliseconds;
  while (value.load() < atLeast) {
    if (nowMilliseconds() > deadline) return false;
    pauseMicroseconds(kPollMicroseconds);
  }
  return true;
}

// ---- one process's calls ----

int runChild(const std::string& devicePath, int calls, bool hang, bool throughHost) {
  auto* region = static_cast<DeviceRegion*>(mapFile(devicePath, sizeof(DeviceRegion), false));
  void* library = test::openModule(joinPath(executableDirectory(), test::kLibraryFile));
  auto getSerNum = reinterpret_cast<decltype(&::GetSerNum)>(
      library == nullptr ? nullptr : test::moduleSymbol(library, "GetSerNum"));
  if (region == nullptr || getSerNum == nullptr) {
    fprintf(stderr, "child: cannot map %s or load the library\n", devicePath.c_str());
    return kChildFailed;
  }
  const int32_t self = processId();
  if (hang) region->hangPid.store(self);
  region->ready.fetch_add(1);
  while (region->go.load() == 0) pauseMicroseconds(kPollMicroseconds);
  int wrong = 0;
  int32_t writer = throughHost ? 0 : self;
  for (int call = 1; call <= calls; ++call) {
    uint8_t serial[kSerialBytes] = {};
    const int result = getSerNum(serial);
    if (writer == 0) writer = littleEndian(serial);
    if (result != VEXA_RESULT_OK || littleEndian(serial) != writer ||
        littleEndian(serial + kTagBytes) != call) {
      ++wrong;
    }
  }
  Guard guard(*region, self, yieldProcessor);
  if (ProcessRecord* r = recordOf(*region, self)) r->wrongAnswers = wrong;
  return 0;
}

// ---- the tests ----

struct Totals {
  int processes = 0, opens = 0, writes = 0, reads = 0, own = 0, foreign = 0, empty = 0,
      overlaps = 0, wrongAnswers = 0;
};

class SharedDevice : public testing::Test {
 public:
  void SetUp() override {
    path_ = joinPath(executableDirectory(), ("device-" + std::to_string(processId())).c_str());
    region_ = static_cast<DeviceRegion*>(mapFile(path_, sizeof(DeviceRegion), true));
    ASSERT_NE(region_, nullptr) << "cannot make " << path_;
    region_->latencyMicroseconds = kLatencyMicroseconds;
    region_->magic = kDeviceMagic;
    setEnvironmentVariable(kDeviceVariable, path_);
  }
  void TearDown() override {
    processes_.clear();  // kills what still runs
    if (region_ != nullptr) unmapFile(region_, sizeof(DeviceRegion));
    removeFile(path_);
  }

  Process& start(int calls, bool hang = false) {
    std::vector<std::string> args{programPath(), "--child", path_, std::to_string(calls)};
    if (hang) args.push_back("--hang");
    if (bridged) args.push_back("--bridged");
    processes_.push_back(std::make_unique<Process>(args));
    EXPECT_TRUE(processes_.back()->started()) << "cannot start " << args[0];
    return *processes_.back();
  }

  void finish(Process& p) {
    int code = -1;
    ASSERT_TRUE(p.wait(kRunMs, code)) << "process " << p.id() << " did not finish";
    EXPECT_EQ(code, 0) << "process " << p.id();
  }

  Totals totals(int32_t leaveOut = 0) {
    Guard guard(*region_, processId(), yieldProcessor);
    Totals t;
    for (const ProcessRecord& r : region_->processes) {
      if (r.pid == 0 || r.pid == leaveOut) continue;
      ++t.processes;
      t.opens += r.opens;
      t.writes += r.writes;
      t.reads += r.reads;
      t.own += r.own;
      t.foreign += r.foreign;
      t.empty += r.empty;
      t.overlaps += r.overlaps;
      t.wrongAnswers += r.wrongAnswers;
    }
    return t;
  }

  static std::string describe(const Totals& t) {
    std::ostringstream out;
    out << t.processes << " processes, " << t.reads << " replies read: " << t.own << " their own, "
        << t.foreign << " another's, " << t.empty << " none; " << t.overlaps
        << " frames written during another process's exchange; " << t.wrongAnswers
        << " calls answered with another process's data; the device opened " << t.opens << " times";
    return out.str();
  }

  std::string path_;
  DeviceRegion* region_ = nullptr;
  std::vector<std::unique_ptr<Process>> processes_;
};

TEST_F(SharedDevice, EveryProcessReadsTheRepliesToItsOwnFrames) {
  for (int i = 0; i < kProcesses; ++i) start(kCalls);
  ASSERT_TRUE(waitFor(region_->ready, kProcesses, kStartMs)) << "the processes did not start";
  region_->go.store(1);
  for (auto& p : processes_) finish(*p);
  const Totals t = totals();
  printf("%s\n", describe(t).c_str());
  // Bridged, the hosts make the transport's calls: a record each beside the
  // processes' own.
  EXPECT_EQ(t.processes, bridged ? 2 * kProcesses : kProcesses);
  EXPECT_EQ(t.writes, kProcesses * kCalls);
  // The library (bridged: the host) loads the transport, and so opens the
  // device, for every exchange; a host also once when it starts.
  EXPECT_EQ(t.opens, t.writes + (bridged ? kProcesses : 0));
  if (withoutReaderLock) {
    EXPECT_GT(t.foreign + t.empty + t.wrongAnswers, 0)
        << "without the reader lock, the exchanges were expected to mix";
    return;
  }
  EXPECT_EQ(t.own, kProcesses * kCalls);
  EXPECT_EQ(t.foreign, 0);
  EXPECT_EQ(t.empty, 0);
  EXPECT_EQ(t.overlaps, 0);
  EXPECT_EQ(t.wrongAnswers, 0);
}

// A holder killed in the middle of its exchange, with the others already
// waiting for the reader (the kernel or Windows hands it on) or coming after
// (the next one finds the holder gone and takes the lock over): they wait
// while it lives and go on as soon as it is dead.
void killHolder(SharedDevice& test, bool othersWaiting) {
  if (withoutReaderLock) GTEST_SKIP() << "nothing holds anyone up without the reader lock";
  if (bridged) GTEST_SKIP() << "bridged, a hung read is ended by the bridge's time limit";
  DeviceRegion& region = *test.region_;
  Process& holder = test.start(1, true);
  ASSERT_TRUE(waitFor(region.ready, 1, kStartMs));
  region.go.store(1);
  ASSERT_TRUE(waitFor(region.hanging, 1, kStartMs)) << "the holder did not reach its read";
  auto startOthers = [&] {
    for (int i = 0; i < kProcesses - 1; ++i) test.start(kCallsBehindHolder);
    return waitFor(region.ready, kProcesses, kStartMs);
  };
  if (othersWaiting) {
    ASSERT_TRUE(startOthers()) << "the processes did not start";
    pauseMicroseconds(kBlockedMs * 1000);
    EXPECT_EQ(region.reads.load(), 0)
        << "an exchange went ahead while another process held the reader";
    EXPECT_EQ(test.totals(holder.id()).writes, 0);
  }
  holder.kill();
  int code = 0;
  ASSERT_TRUE(holder.wait(kRunMs, code));
  const int64_t killed = nowMilliseconds();
  if (!othersWaiting) {
    ASSERT_TRUE(startOthers()) << "the processes did not start";
  }
  ASSERT_TRUE(waitFor(region.reads, 1, kRunMs)) << "nobody got the reader after its holder died";
  const int64_t takenOver = nowMilliseconds() - killed;
  for (size_t i = 1; i < test.processes_.size(); ++i) test.finish(*test.processes_[i]);
  const Totals t = test.totals(holder.id());
  printf("the first exchange after the holder was killed ended %lld ms later%s; %s\n",
         static_cast<long long>(takenOver), othersWaiting ? "" : " (the others started after)",
         SharedDevice::describe(t).c_str());
  if (othersWaiting) {
    EXPECT_LT(takenOver, kTakeOverMs);
  }
  EXPECT_EQ(t.own, (kProcesses - 1) * kCallsBehindHolder);
  // (Their first frame may count as overlapping: to the device, the killed
  // holder's exchange never ended.)
  EXPECT_EQ(t.foreign + t.empty + t.wrongAnswers, 0);
}

TEST_F(SharedDevice, AKilledHolderHoldsUpTheWaitingNoLonger) { killHolder(*this, true); }
TEST_F(SharedDevice, AKilledHolderHoldsUpNoLaterProcess) { killHolder(*this, false); }

// While a process holds the reader, `vexa doctor` names it.
TEST_F(SharedDevice, DoctorNamesTheHolder) {
  if (withoutReaderLock || bridged || doctorProgram.empty()) GTEST_SKIP() << "no vexa tool given";
  Process& holder = start(1, true);
  ASSERT_TRUE(waitFor(region_->ready, 1, kStartMs));
  region_->go.store(1);
  ASSERT_TRUE(waitFor(region_->hanging, 1, kStartMs)) << "the holder did not reach its read";
  const std::string output = path_ + "-doctor.txt";
  int code = -1;
  {
    Process doctor({doctorProgram, "--transport",
                    joinPath(executableDirectory(), test::kTransportFile), "doctor"},
                   output);
    ASSERT_TRUE(doctor.started());
    ASSERT_TRUE(doctor.wait(kRunMs, code)) << "vexa doctor did not finish";
  }
  std::ifstream in(output);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  removeFile(output);
  printf("%s", text.c_str());
  EXPECT_EQ(code, 1);
  EXPECT_NE(text.find("in use by PID " + std::to_string(holder.id()) + ", " + kProgramName),
            std::string::npos);
}

}  // namespace
}  // namespace vexa::shared_device

int main(int argc, char** argv) {
  using namespace vexa::shared_device;
  if (argc >= 4 && std::string(argv[1]) == "--child") {
    const std::string option = argc >= 5 ? argv[4] : "";
    return runChild(argv[2], std::stoi(argv[3]), option == "--hang", option == "--bridged");
  }
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--without-reader-lock") withoutReaderLock = true;
    if (arg == "--bridged") bridged = true;
    if (arg.rfind("--doctor=", 0) == 0) doctorProgram = arg.substr(sizeof "--doctor=" - 1);
  }
  return RUN_ALL_TESTS();
}
