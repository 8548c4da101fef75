// Several threads make a random mix of calls through libvexa.so against
// a transport that answers every frame by its content (responder.h). Each
// call knows the frame it must send, and so the reply it must get: its frame,
// result and buffers are checked call by call, and the transport's counts at
// the end. Built natively (ASan, UBSan) and with ThreadSanitizer.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "library_loader.h"
#include "responder.h"
#include "stress_transport.h"
#include "test_frame.h"
#include "vexa.h"

namespace vexa::stress {
namespace {

// With a refused write the window is filled with this byte, so its address position reads 0x01
// rather than the reader's 0x00 and fromReader() is false, while its status position reads 1.
constexpr uint8_t kFill = 0x01;  // what the library reads where no reply arrived
constexpr uint8_t kAddressed = VEXA_ISO15693_FLAGS_ADDRESSED;
// The other value flags() can pick; the frames below send a UID only when the flags equal
// kAddressed.
constexpr uint8_t kNotAddressed = 0x02;
constexpr int kUidSize = 8;
// Guard bytes on each side of every Buf: a library write past either end changes one of them and
// right() fails.
constexpr size_t kGuard = 8;
constexpr uint8_t kGuardByte = 0x5A;
// Only the first five messages of a thread are kept for the report, while failed still counts
// every wrong call.
constexpr int kMaxFailuresKept = 5;

// The library and the transport beside it, loaded from this program's
// directory. The transport stays loaded, so its counts outlive the
// library's release of it after each exchange.
struct Library : test::LibraryLoader {
  // Each pointer is typed by decltype from its declaration in vexa.h, so the calls below are
  // checked against those signatures.
  decltype(&::GetVersionNum) getVersionNum = nullptr;
  decltype(&::MF_Read) mfRead = nullptr;
  decltype(&::MF_Write) mfWrite = nullptr;
  decltype(&::ISO15693_Inventory) inventory = nullptr;
  decltype(&::TypeB_TransCOS) typeBTransCos = nullptr;
  decltype(&::MF_TypeATransCOSCmd) typeATransCos = nullptr;
  decltype(&::ISO15693_Read) isoRead = nullptr;
  decltype(&::ISO15693_GetSysInfo) getSysInfo = nullptr;
  decltype(&::ISO15693_GetMulSecurity) getMulSecurity = nullptr;
  decltype(&::SetDeviceAddress) setDeviceAddress = nullptr;
  // Control functions of the stress transport, looked up in the transport module rather than the
  // library.
  StressTransportResetFn reset = nullptr;
  StressTransportCountsFn counts = nullptr;
  StressTransportLastFrameFn lastFrame = nullptr;

  // Returns false at once if either module did not open; otherwise it looks up every symbol and
  // reports whether all were found, since get() can only clear complete.
  bool load() {
    if (!open()) return false;
    get(library, getVersionNum, "GetVersionNum");
    get(library, mfRead, "MF_Read");
    get(library, mfWrite, "MF_Write");
    get(library, inventory, "ISO15693_Inventory");
    get(library, typeBTransCos, "TypeB_TransCOS");
    get(library, typeATransCos, "MF_TypeATransCOSCmd");
    get(library, isoRead, "ISO15693_Read");
    get(library, getSysInfo, "ISO15693_GetSysInfo");
    get(library, getMulSecurity, "ISO15693_GetMulSecurity");
    get(library, setDeviceAddress, "SetDeviceAddress");
    get(transport, reset, "stressTransportReset");
    get(transport, counts, "stressTransportCounts");
    get(transport, lastFrame, "stressTransportLastFrame");
    return complete;
  }
};

class Rng {
 public:
  // The seed is multiplied by an odd constant and one is added, so seed 0 still gives state 1;
  // xorshift needs a nonzero state, because a zero state stays zero.
  explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    // Shifts 13, 7 and 17 make one xorshift step; the result is bits 16 to 47 of the new state.
    return static_cast<uint32_t>(state_ >> 16);
  }
  // n must be positive, since an n of zero divides by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
  uint8_t byte() { return static_cast<uint8_t>(next()); }
  // Picks addressed or not addressed by the low bit.
  uint8_t flags() { return next() & 1 ? kAddressed : kNotAddressed; }

 private:
  uint64_t state_;
};

// A frame as the caller expects it to go out.
class Frame {
 public:
  // LEN is given by the caller and not derived from the fields, so the frame states what the
  // library must put there; the int is cut to one byte, and MF_Write's largest, 16*15+10 = 250,
  // still fits.
  Frame(int len, uint8_t cmd) : len_(static_cast<uint8_t>(len)), cmd_(cmd) {}
  Frame& put(uint8_t b) {
    fields_.push_back(b);
    return *this;
  }
  Frame& put(const uint8_t* p, int n) {
    for (int i = 0; i < n; ++i) put(p[i]);
    return *this;
  }
  Frame& uidIf(bool addressed, const uint8_t* uid) {
    return addressed ? put(uid, kUidSize) : *this;
  }
  // Always addressed to the reader; test::frameBytes adds the start mark, XOR and end mark.
  std::vector<uint8_t> done() const {
    return test::frameBytes(kReaderAddress, len_, cmd_, fields_);
  }

 private:
  uint8_t len_;
  uint8_t cmd_;
  std::vector<uint8_t> fields_;
};

// The reply positions the library sees after the exchange.
struct Window {
  // The whole 248-byte reply as answerFrame built it, or all kFill when the write was refused.
  uint8_t bytes[kReplySize];
  bool fromReader() const { return bytes[1] == kReaderAddress; }
  uint8_t len() const { return bytes[2]; }
  uint8_t status() const { return bytes[3]; }
  // The status read as a signed byte, so 0xFE gives -2 and 0x6A gives 106; most calls return this.
  int result() const { return static_cast<int8_t>(status()); }
  uint8_t d(int i) const { return bytes[4 + i]; }
  // LEN counts the status and the data, so the data count is LEN - 1; a LEN of 0x80 or more reads
  // as negative and gives 0. The responder's LEN is 1 to 127, so at most 126 data bytes.
  int dataCount() const {
    const int l = static_cast<int8_t>(len());
    return l > 1 ? l - 1 : 0;
  }
  // Like dataCount but with the status counted: LEN itself, clamped below at 0.
  int signedLen() const {
    const int l = static_cast<int8_t>(len());
    return l > 0 ? l : 0;
  }
};

// A caller buffer with guard bytes on both sides and the contents it must
// hold after the call.
class Buf {
 public:
  // Random contents between two runs of guard bytes, and expected_ starts equal to them, so a call
  // that must leave the buffer alone is checked by leaving expected_ untouched.
  Buf(size_t size, Rng& rng) : memory_(size + 2 * kGuard, kGuardByte), size_(size) {
    for (size_t i = 0; i < size; ++i) memory_[kGuard + i] = rng.byte();
    expected_.assign(memory_.begin() + kGuard, memory_.end() - kGuard);
    initial_ = expected_;
  }
  uint8_t* p() { return memory_.data() + kGuard; }
  const uint8_t* initial() const { return initial_.data(); }
  // The buffer receives D[first ..] from position `at` on.
  void expectData(const Window& w, int first, int count, int at = 0) {
    // expected_[at+i] gets D[first+i]; MF_Read with status 0, for one, sends D[4] onwards into its
    // data buffer.
    for (int i = 0; i < count; ++i) expected_[static_cast<size_t>(at + i)] = w.d(first + i);
  }
  void expectFrom(const Window& w, int position, int count) {
    // Copies raw reply bytes rather than data bytes: position 2 is LEN.
    for (int i = 0; i < count; ++i) expected_[static_cast<size_t>(i)] = w.bytes[position + i];
  }
  bool right() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (memory_[i] != kGuardByte || memory_[kGuard + size_ + i] != kGuardByte) return false;
    }
    return std::equal(expected_.begin(), expected_.end(), memory_.begin() + kGuard);
  }

 private:
  std::vector<uint8_t> memory_;
  size_t size_;
  std::vector<uint8_t> expected_;
  std::vector<uint8_t> initial_;
};

// One thread's calls.
struct Context {
  Context(const Library& library, uint64_t seed) : lib(library), rng(seed) {}
  const Library& lib;
  Rng rng;
  // The frame the current call must send, or empty when it must send none; every command sets one
  // or the other before verify, so nothing carries over from the previous call.
  std::optional<std::vector<uint8_t>> frame;
  int calls = 0;
  int sent = 0;
  // Frames whose write the transport rejects; the library then must not read a reply for them.
  int refused = 0;
  int failed = 0;
  std::vector<std::string> failures;

  // The call must send this frame; returns the reply the library sees.
  Window expect(const std::vector<uint8_t>& f) {
    frame = f;
    ++sent;
    // The same responder the transport runs, on the same bytes, so the expected reply needs no
    // state shared with other threads.
    const Answer a = answerFrame(f.data(), static_cast<int32_t>(f.size()));
    Window w;
    if (a.refuseWrite) {
      ++refused;
      std::fill(std::begin(w.bytes), std::end(w.bytes), kFill);
    } else {
      std::copy(std::begin(a.reply), std::end(a.reply), std::begin(w.bytes));
    }
    return w;
  }
  void expectNothing() { frame.reset(); }

  void verify(const char* name, int result, int expected, std::initializer_list<const Buf*> bufs) {
    ++calls;
    std::string wrong;
    uint8_t seen[test::kFrameCapacity];
    // The transport keeps the last frame per thread and forgets it once read, so -1 here means
    // this thread sent nothing since its last check.
    const int32_t length = lib.lastFrame(seen);
    if (frame) {
      // The lengths are compared first, so std::equal never runs past the frame that was seen.
      if (length != static_cast<int32_t>(frame->size()) ||
          !std::equal(frame->begin(), frame->end(), seen)) {
        wrong += " frame differs;";
      }
    } else if (length != -1) {
      wrong += " sent a frame;";
    }
    if (result != expected) {
      wrong +=
          " returned " + std::to_string(result) + ", expected " + std::to_string(expected) + ";";
    }
    int b = 0;
    for (const Buf* buf : bufs) {
      if (!buf->right()) wrong += " buffer " + std::to_string(b) + " wrong;";
      ++b;
    }
    if (wrong.empty()) return;
    ++failed;
    if (static_cast<int>(failures.size()) < kMaxFailuresKept) {
      failures.push_back("call " + std::to_string(calls) + " " + name + ":" + wrong);
    }
  }
};

using Command = void (*)(Context&);

// One entry per library call: each draws its arguments, builds the expected frame and reply, sets
// the expected buffers and result, then makes the call and verifies it.
const Command kCommands[] = {
    [](Context& c) {
      // 126 bytes, the most data a LEN of at most 127 carries.
      Buf version(126, c.rng);
      const Window w = c.expect(Frame(0x01, 0x86).done());
      int expected = VEXA_RESULT_NO_REPLY;
      if (w.fromReader()) {
        // Only a reply from the reader's address is taken; otherwise the buffer stays as it was
        // and the call returns NO_REPLY.
        version.expectData(w, 0, w.dataCount());
        expected = w.result();
      }
      c.verify("GetVersionNum", c.lib.getVersionNum(version.p()), expected, {&version});
    },
    [](Context& c) {
      const uint8_t keyMode = c.rng.byte(), first = c.rng.byte();
      // Draws 0 to 16, so the rejected counts 0 and 16 come up alongside 1 to 15.
      const auto n = static_cast<uint8_t>(c.rng.below(17));
      Buf key(6, c.rng), data(16u * n, c.rng);
      int expected = VEXA_RESULT_BAD_ARGUMENT;
      if (n == 0 || n > 15) {
        c.expectNothing();
      } else {
        // LEN 0x0A covers CMD, key mode, count, first block and the 6-byte key.
        const Window w =
            c.expect(Frame(0x0A, 0x20).put(keyMode).put(n).put(first).put(key.initial(), 6).done());
        // The signed status is the result whether or not the reply came from the reader; after a
        // refused write the kFill window gives 1.
        expected = w.result();
        // Status 0 overwrites the key with D[0..3] and data with 16n bytes from D[4]; for n = 15
        // that is D[4..243], reaching the window's last byte, 247.
        if (w.fromReader() && w.status() == 0) {
          key.expectData(w, 0, 4);
          data.expectData(w, 4, 16 * n);
        } else if (w.fromReader() && w.status() == 1) {
          data.expectData(w, 0, 1);
        }
      }
      c.verify("MF_Read", c.lib.mfRead(keyMode, first, n, key.p(), data.p()), expected,
               {&key, &data});
    },
    [](Context& c) {
      const uint8_t keyMode = c.rng.byte(), first = c.rng.byte();
      const auto n = static_cast<uint8_t>(c.rng.below(17));
      Buf key(6, c.rng), data(16u * n, c.rng);
      int expected = VEXA_RESULT_BAD_ARGUMENT;
      if (n == 0 || n > 15) {
        c.expectNothing();
      } else {
        // LEN 16n + 10 is MF_Read's 10 plus the block data; n = 15 gives 250, a 255-byte frame
        // within the transport's 256.
        const Window w = c.expect(Frame(16 * n + 10, 0x21)
                                      .put(keyMode)
                                      .put(n)
                                      .put(first)
                                      .put(key.initial(), 6)
                                      .put(data.initial(), 16 * n)
                                      .done());
        expected = VEXA_RESULT_NO_REPLY;
        if (w.fromReader()) {
          // Both buffers start at D[0]: the key gets D[0..3], data gets D[0] only.
          key.expectData(w, 0, 4);
          data.expectData(w, 0, 1);
          expected = w.result();
        }
      }
      c.verify("MF_Write", c.lib.mfWrite(keyMode, first, n, key.p(), data.p()), expected,
               {&key, &data});
    },
    [](Context& c) {
      constexpr int kRecordSize = 10;
      constexpr int kMostRecords = 24;
      Buf count(1, c.rng), records(kRecordSize * kMostRecords, c.rng);
      // Three fields plus CMD give LEN 4.
      const Window w = c.expect(Frame(0x04, 0x10).put(0x06).put(0x00).put(0x00).done());
      int expected = VEXA_RESULT_NO_REPLY_ISO15693;
      if (w.fromReader()) {
        count.expectData(w, 0, 1);
        expected = w.result();
        // For this command the responder puts 0 to 29 in D[0], so counts past the 24 records the
        // buffer holds occur.
        const int cards = static_cast<int8_t>(w.d(0));
        // A count over 24 yields NO_REPLY with only the count byte written; 27 cards, for one,
        // leaves records untouched.
        if (w.status() == 0 && cards > kMostRecords) {
          expected = VEXA_RESULT_NO_REPLY;
        } else if (w.status() == 0 && cards > 0) {
          // 10 bytes per card from D[1]; 24 cards take D[1..240].
          records.expectData(w, 1, kRecordSize * cards);
        }
      }
      c.verify("ISO15693_Inventory", c.lib.inventory(count.p(), records.p()), expected,
               {&count, &records});
    },
    [](Context& c) {
      const int length = c.rng.below(41);
      Buf command(static_cast<size_t>(length), c.rng), response(127, c.rng);
      // LEN counts CMD, the length byte and the command bytes.
      const Window w = c.expect(Frame(length + 2, 0x0D)
                                    .put(static_cast<uint8_t>(length))
                                    .put(command.initial(), length)
                                    .done());
      int expected = VEXA_RESULT_NO_REPLY;
      if (w.fromReader()) {
        // LEN bytes, one more than dataCount: a LEN of 127 fills the 127-byte response exactly.
        response.expectData(w, 0, w.signedLen());
        expected = w.result();
      }
      c.verify("TypeB_TransCOS", c.lib.typeBTransCos(command.p(), length, response.p()), expected,
               {&command, &response});
    },
    [](Context& c) {
      const int length = c.rng.below(41);
      // The response buffer is as long as the command, since that many reply bytes are expected
      // back.
      Buf command(static_cast<size_t>(length), c.rng), response(static_cast<size_t>(length), c.rng);
      // Same CMD as Type B but without the length byte, yet LEN is still length + 2, one more than
      // CMD and the fields.
      const Window w = c.expect(Frame(length + 2, 0x0D).put(command.initial(), length).done());
      int expected = VEXA_RESULT_NO_REPLY;
      if (w.fromReader()) {
        response.expectFrom(w, 2, length);  // from the reply's LEN byte on
        // This call returns the signed LEN, not the status.
        expected = static_cast<int8_t>(w.len());
      }
      c.verify("MF_TypeATransCOSCmd", c.lib.typeATransCos(command.p(), length, response.p()),
               expected, {&command, &response});
    },
    [](Context& c) {
      const uint8_t flags = c.rng.flags(), first = c.rng.byte();
      // 0 to 4 blocks; 0 yields ZERO_ARGUMENT and no frame.
      const auto n = static_cast<uint8_t>(c.rng.below(5));
      const bool addressed = flags == kAddressed;
      Buf uid(kUidSize, c.rng), data(126, c.rng);
      int expected = VEXA_RESULT_ZERO_ARGUMENT;
      if (n == 0) {
        c.expectNothing();
      } else {
        // LEN 0x0C counts CMD, flags, first, count and the 8-byte UID; 0x04 is the same without
        // the UID.
        const Window w = c.expect(Frame(addressed ? 0x0C : 0x04, 0x11)
                                      .put(flags)
                                      .put(first)
                                      .put(n)
                                      .uidIf(addressed, uid.initial())
                                      .done());
        expected = w.result();
        if (w.fromReader() && w.status() == 0) {
          data.expectData(w, 0, w.dataCount());
        } else if (w.fromReader() && w.status() == 1) {
          data.expectData(w, 0, 1);
        }
      }
      c.verify("ISO15693_Read", c.lib.isoRead(flags, first, n, uid.p(), data.p()), expected,
               {&uid, &data});
    },
    [](Context& c) {
      constexpr int kSysInfoSize = 15;
      const uint8_t flags = c.rng.flags();
      const bool addressed = flags == kAddressed;
      Buf uid(kUidSize, c.rng), info(kSysInfoSize, c.rng);
      // LEN 0x0A counts CMD, flags and UID; 0x02 counts CMD and flags.
      const Window w = c.expect(
          Frame(addressed ? 0x0A : 0x02, 0x1B).put(flags).uidIf(addressed, uid.initial()).done());
      int expected = VEXA_RESULT_NO_REPLY_ISO15693;
      if (w.fromReader()) {
        // D[0] is written before LEN is checked, so a short reply still changes the first info
        // byte.
        info.expectData(w, 0, 1);
        expected = VEXA_RESULT_NO_REPLY;
        // kSysInfoLen, 16, is the status plus the 15 info bytes; the responder forces it when one
        // hash bit is set, so both outcomes occur.
        if (w.len() == kSysInfoLen) {
          info.expectData(w, 0, kSysInfoSize);
          expected = w.result();
        }
      }
      c.verify("ISO15693_GetSysInfo", c.lib.getSysInfo(flags, uid.p(), info.p()), expected,
               {&uid, &info});
    },
    [](Context& c) {
      const uint8_t flags = c.rng.flags(), first = c.rng.byte();
      // 0 to 7 with no zero check: a count of 0 is sent like any other.
      const auto n = static_cast<uint8_t>(c.rng.below(8));
      const bool addressed = flags == kAddressed;
      Buf uid(kUidSize, c.rng), status(126, c.rng);
      const Window w = c.expect(Frame(addressed ? 0x0C : 0x04, 0x1C)
                                    .put(flags)
                                    .put(first)
                                    .put(n)
                                    .uidIf(addressed, uid.initial())
                                    .done());
      int expected = VEXA_RESULT_NO_REPLY;
      // The reply is taken only when D[0] echoes the count; the responder copies the frame's count
      // byte into D[0] when one hash bit is set.
      if (w.fromReader() && w.d(0) == n) {
        status.expectData(w, 0, w.dataCount());
        expected = w.result();
      }
      c.verify("ISO15693_GetMulSecurity",
               c.lib.getMulSecurity(flags, first, n, uid.p(), status.p()), expected,
               {&uid, &status});
    },
    [](Context& c) {
      const uint8_t address = c.rng.byte();
      Buf replyByte(1, c.rng);
      // LEN 2 covers CMD and the new address.
      const Window w = c.expect(Frame(0x02, 0x80).put(address).done());
      int expected = VEXA_RESULT_NO_REPLY;
      if (w.fromReader()) {
        replyByte.expectData(w, 0, 1);
        expected = w.result();
      }
      c.verify("SetDeviceAddress", c.lib.setDeviceAddress(address, replyByte.p()), expected,
               {&replyByte});
    },
};

struct Load {
  int threads;
  int callsPerThread;
};

class Stress : public testing::TestWithParam<Load> {
 protected:
  // Loads both modules once for every load; the static Library keeps them open for the rest of the
  // process. A failed load leaves lib null, which each test asserts on.
  static void SetUpTestSuite() {
    static Library loaded;
    ASSERT_TRUE(loaded.load()) << "libvexa.so or the stress libtevra.so missing beside the test";
    lib = &loaded;
  }
  static const Library* lib;
};
const Library* Stress::lib = nullptr;

TEST_P(Stress, EveryCallGetsItsOwnAnswer) {
  ASSERT_NE(lib, nullptr);
  const Load load = GetParam();
  // The transport's counts outlive each test, so they are zeroed and the checks at the end see
  // this load's calls only.
  lib->reset();
  std::vector<Context> contexts;
  // Seeds 1 to threads give each thread the same calls on every run; all contexts exist before any
  // thread starts, so the vector never reallocates under them.
  for (int t = 0; t < load.threads; ++t) contexts.emplace_back(*lib, static_cast<uint64_t>(t) + 1);

  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < load.threads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread spins until all have started, so their calls overlap instead of running one
      // after another.
      ++ready;
      while (ready.load() < load.threads) std::this_thread::yield();
      Context& c = contexts[static_cast<size_t>(t)];
      for (int i = 0; i < load.callsPerThread; ++i) {
        kCommands[c.rng.below(static_cast<int>(std::size(kCommands)))](c);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  int sent = 0, refused = 0;
  for (size_t t = 0; t < contexts.size(); ++t) {
    const Context& c = contexts[t];
    EXPECT_EQ(c.calls, load.callsPerThread);
    EXPECT_EQ(c.failed, 0) << "thread " << t << " had " << c.failed << " wrong calls";
    for (const std::string& failure : c.failures)
      ADD_FAILURE() << "thread " << t << ": " << failure;
    sent += c.sent;
    refused += c.refused;
  }
  test::TransportCounts counts;
  lib->counts(&counts);
  // Each expected frame, refused or not, reached hidWriteData once.
  EXPECT_EQ(counts.writes, sent);
  // A refused write is answered one byte short, and no read may follow it.
  EXPECT_EQ(counts.reads, sent - refused);
  // Every frame was whole and every read asked for 248 bytes.
  EXPECT_EQ(counts.malformed, 0);
  // No write arrived while another exchange was open, so the library kept its exchanges apart.
  EXPECT_EQ(counts.overlaps, 0);
  // The answers must have exercised the failure paths too.
  EXPECT_GT(refused, 0);
}

// One thread first: a mismatch there is the test's own, not a race.
INSTANTIATE_TEST_SUITE_P(Loads, Stress,
                         testing::Values(Load{1, 3000}, Load{2, 3000}, Load{4, 3000}),
                         [](const testing::TestParamInfo<Load>& load) {
                           // Names the runs by thread count, such as 4_threads.
                           return std::to_string(load.param.threads) + "_threads";
                         });

}  // namespace
}  // namespace vexa::stress
