// Calls from several threads at once are serialised by the library: every
// frame reaches the transport whole, and every call gets its own reply.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runner.h"
#include "test_frame.h"
#include "vexa.h"

namespace vexa::test {

namespace {

// 4 threads × 2000 calls give the 8000 writes and 8000 reads expected below.
constexpr int kThreads = 4;
constexpr int kCallsPerThread = 2000;
// The CMD bytes the fake echoes back, which the checks expect to find in the first reply position.
constexpr uint8_t kCmdGetsnr = 0x25;
constexpr uint8_t kCmdSelect = 0x05;
constexpr uint8_t kCmdGetVersionNum = 0x86;
constexpr uint8_t kLenGetVersionNum = 0x01;
// The caller buffer GetVersionNum is given; only its first three bytes should be written.
constexpr int kVersionSize = 126;

using GetsnrFn = int(VEXA_CALL*)(unsigned char, unsigned char, unsigned char*, unsigned char*);
using SelectFn = int(VEXA_CALL*)(unsigned char*);
using GetVersionNumFn = int(VEXA_CALL*)(unsigned char*);

class ConcurrentCalls : public testing::Test {
 public:
  void TestBody() override {
    auto getsnr = reinterpret_cast<GetsnrFn>(target().symbol("MF_Getsnr"));
    auto select = reinterpret_cast<SelectFn>(target().symbol("MF_Select"));
    auto version = reinterpret_cast<GetVersionNumFn>(target().symbol("GetVersionNum"));
    ASSERT_NE(getsnr, nullptr);
    ASSERT_NE(select, nullptr);
    ASSERT_NE(version, nullptr);

    // The fake answers each frame with status 0 and the frame's bytes from
    // CMD on, so each call's result depends on its own frame only.
    FakeTransportScript echo{};
    echo.echo = 1;
    target().arm(echo);

    // Incremented from every thread, so atomic; each failing call counts once.
    std::atomic<int> wrong{0};
    // A start barrier: each thread spins until all have checked in, so the calls really overlap.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // All threads start calling at once.
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        for (int i = 0; i < kCallsPerThread; ++i) {
          const auto p1 = static_cast<unsigned char>(t);
          const auto p2 = static_cast<unsigned char>(i);
          // Cycles through three exports: i % 3 of 0 is Getsnr, 1 is Select and 2 is
          // GetVersionNum.
          if (i % 3 == 0) {
            unsigned char info = 0, serial[4] = {};
            // The echoed frame's XOR byte: LEN 3, CMD and both arguments. For t=1 and i=3 this
            // gives 0x03^0x25^0x01^0x03 = 0x24.
            const unsigned char x = static_cast<unsigned char>(0x03 ^ kCmdGetsnr ^ p1 ^ p2);
            // With the echo, info gets CMD and serial gets p1, p2, the XOR byte and the end mark.
            const int result = getsnr(p1, p2, &info, serial);
            if (result != 0 || info != kCmdGetsnr || serial[0] != p1 || serial[1] != p2 ||
                serial[2] != x || serial[3] != kEndMark) {
              ++wrong;
            }
          } else if (i % 3 == 2) {
            // Echoed frame 86 87 BB: LEN 4, so exactly three bytes land.
            unsigned char buffer[kVersionSize] = {};
            const int result = version(buffer);
            if (result != 0 || buffer[0] != kCmdGetVersionNum ||
                buffer[1] != (kLenGetVersionNum ^ kCmdGetVersionNum) || buffer[2] != kEndMark ||
                buffer[3] != 0) {
              ++wrong;
            }
          } else {
            // The echo puts CMD ahead of the four serial bytes, so a whole copy back shifts them
            // one place: 05 p1 p2 5A, and A5 drops out.
            unsigned char serial[4] = {p1, p2, 0x5A, 0xA5};
            const int result = select(serial);
            if (result != 0 || serial[0] != kCmdSelect || serial[1] != p1 || serial[2] != p2 ||
                serial[3] != 0x5A) {
              ++wrong;
            }
          }
        }
      });
    }
    // All threads are joined before the log is read, so that it counts every exchange.
    for (std::thread& thread : threads) thread.join();

    const FakeTransportLog log = target().log();
    EXPECT_EQ(wrong.load(), 0) << "calls that got another call's reply";
    EXPECT_EQ(log.counts.writes, kThreads * kCallsPerThread);
    EXPECT_EQ(log.counts.reads, kThreads * kCallsPerThread);
    EXPECT_EQ(log.counts.malformed, 0);
    // Any overlap means two exchanges reached the transport at once, that is, calls were not
    // serialised.
    EXPECT_EQ(log.counts.overlaps, 0) << "exchanges that overlapped in the transport";
  }
};

}  // namespace

void registerProcessTests(TransportKind stage) {
  // Only the fake stage has the echo script this test arms.
  if (stage != TransportKind::kFake) return;
  testing::RegisterTest("Concurrency", "ThreadsAreSerialised", nullptr, nullptr, __FILE__, __LINE__,
                        []() -> testing::Test* { return new ConcurrentCalls; });
}

}  // namespace vexa::test
