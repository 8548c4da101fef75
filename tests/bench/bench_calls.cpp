// What a call costs: representative calls through libvexa.so against a
// transport that answers at once, each beside a baseline that performs the
// same transport sequence itself (dlopen, dlsym twice, write, read, dlclose)
// with the same frame built by hand. The ratio of the two is the library's
// own overhead. Each call is also measured beside the same call through a
// build of the library without the reader lock (without-reader-lock/ beside
// the program): the ratio of the two is what the lock across processes costs.
//
//   vexa_bench [benchmark options]        the measurements
//   vexa_bench --list                     the representative calls, one a line
//   vexa_bench --run <name>/<library|baseline> <calls>
//                                         <calls> calls inside run_calls(),
//                                         for callgrind --toggle-collect
//
// Every allocation in the process is counted (the program's own malloc
// family), and each benchmark reports the allocations one call makes.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "bench_transport.h"
#include "library_loader.h"
#include "test_frame.h"
#include "vexa.h"

// ---- counting allocator ----

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {
std::atomic<long> allocations{0};
void counted() { allocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

extern "C" {
void* malloc(size_t size) noexcept {
  counted();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
  counted();
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) noexcept {
  counted();
  return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) noexcept {
  counted();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  counted();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  counted();
  *out = __libc_memalign(alignment, size);
  return *out == nullptr ? ENOMEM : 0;
}
void free(void* pointer) noexcept { __libc_free(pointer); }
}

namespace {

using vexa::test::Bytes;

using vexa::test::frameBytes;
using vexa::test::kCodeAt;  // the status, in a reply
using vexa::test::kFrameCapacity;
using vexa::test::kReaderAddress;
constexpr int32_t kChannel = 0;
constexpr int32_t kReadSize = 248;
constexpr int kAllocationProbeCalls = 1000;

using TransportFn = int32_t (*)(int32_t, int32_t, uint8_t*);

// The exports of one build of the library that the representatives call.
struct Exports {
  decltype(&::GetVersionNum) getVersionNum = nullptr;
  decltype(&::MF_Read) mfRead = nullptr;
  decltype(&::MF_Write) mfWrite = nullptr;
  decltype(&::ISO15693_Inventory) inventory = nullptr;
  decltype(&::TypeB_TransCOS) typeBTransCos = nullptr;

  void find(vexa::test::LibraryLoader& loader, void* module) {
    loader.get(module, getVersionNum, "GetVersionNum");
    loader.get(module, mfRead, "MF_Read");
    loader.get(module, mfWrite, "MF_Write");
    loader.get(module, inventory, "ISO15693_Inventory");
    loader.get(module, typeBTransCos, "TypeB_TransCOS");
  }
};

constexpr const char* kWithoutReaderLock = "without-reader-lock/libvexa.so";

struct Library : vexa::test::LibraryLoader {
  Exports exports;
  Exports withoutReaderLock;
  BenchTransportAnswerFn answer = nullptr;
  BenchTransportExpectFn expect = nullptr;
  BenchTransportMismatchesFn mismatches = nullptr;

  bool load() {
    if (!open()) return false;
    void* other = vexa::test::openModule(
        vexa::test::joinPath(vexa::test::executableDirectory(), kWithoutReaderLock));
    if (other == nullptr) return false;
    exports.find(*this, library);
    withoutReaderLock.find(*this, other);
    get(transport, answer, "benchTransportAnswer");
    get(transport, expect, "benchTransportExpect");
    get(transport, mismatches, "benchTransportMismatches");
    return complete;
  }
};

Library lib;
// The build the representatives' calls go through.
const Exports* via = &lib.exports;

// Caller buffers, at their documented sizes.
struct Buffers {
  uint8_t key[6];
  uint8_t data[240];
  uint8_t version[126];
  uint8_t cardCount[1];
  uint8_t cardRecords[240];
  uint8_t command[5];
  uint8_t response[127];
};
Buffers buffers;

// The card's serial number in every reply: the key's first four bytes, so
// that the library's copy of it over the key leaves the next frame alike.
const Bytes kKey{0xA0, 0xA1, 0xA2, 0xA3, 0xFF, 0xFF};
const Bytes kSerial{0xA0, 0xA1, 0xA2, 0xA3};
const Bytes kApdu{0x00, 0x84, 0x00, 0x00, 0x08};
constexpr uint8_t kKeyMode = 0x60;
constexpr uint8_t kFirstBlock = 4;
constexpr int kBlockSize = 16;

Bytes replyWith(const Bytes& data) {
  Bytes r = frameBytes(kReaderAddress, static_cast<uint8_t>(1 + data.size()), 0x00, data);
  if (r.size() > static_cast<size_t>(kReadSize)) r.resize(kReadSize);
  return r;
}

Bytes pattern(size_t n, uint8_t first) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes blockData(int blocks) {
  // data[0] comes back as the serial number's first byte after a write.
  Bytes d = pattern(static_cast<size_t>(blocks * kBlockSize), 0x10);
  d[0] = kSerial[0];
  return d;
}

struct Representative {
  const char* name;
  uint8_t len;
  uint8_t cmd;
  Bytes fields;
  Bytes reply;
  void (*prepare)();  // puts the caller's input into the buffers
  int (*call)();
};

void prepareKey() { memcpy(buffers.key, kKey.data(), kKey.size()); }

const std::vector<Representative>& representatives() {
  static const std::vector<Representative> list = {
      {"GetVersionNum",
       0x01,
       0x86,
       {},
       replyWith(pattern(16, 0x30)),
       [] {},
       [] { return via->getVersionNum(buffers.version); }},
      {"MF_Read_1", 0x0A, 0x20, join({{kKeyMode, 1, kFirstBlock}, kKey}),
       replyWith(join({kSerial, pattern(16, 0x40)})), prepareKey,
       [] { return via->mfRead(kKeyMode, kFirstBlock, 1, buffers.key, buffers.data); }},
      {"MF_Read_15", 0x0A, 0x20, join({{kKeyMode, 15, kFirstBlock}, kKey}),
       replyWith(join({kSerial, pattern(240, 0x40)})), prepareKey,
       [] { return via->mfRead(kKeyMode, kFirstBlock, 15, buffers.key, buffers.data); }},
      {"MF_Write_15", 0xFA, 0x21, join({{kKeyMode, 15, kFirstBlock}, kKey, blockData(15)}),
       replyWith(kSerial),
       [] {
         prepareKey();
         const Bytes d = blockData(15);
         memcpy(buffers.data, d.data(), d.size());
       },
       [] { return via->mfWrite(kKeyMode, kFirstBlock, 15, buffers.key, buffers.data); }},
      {"ISO15693_Inventory",
       0x04,
       0x10,
       {0x06, 0x00, 0x00},
       replyWith(join({{3}, pattern(30, 0x50)})),
       [] {},
       [] { return via->inventory(buffers.cardCount, buffers.cardRecords); }},
      {"TypeB_TransCOS", 0x07, 0x0D, join({{5}, kApdu}), replyWith(pattern(10, 0x60)),
       [] { memcpy(buffers.command, kApdu.data(), kApdu.size()); },
       [] { return via->typeBTransCos(buffers.command, 5, buffers.response); }},
  };
  return list;
}

// The baseline: the transport sequence of one exchange, with the frame
// built by hand into a process-wide buffer as the library does, and the
// transport asked for by its bare name as the library asks for it (the
// program keeps it loaded, so the name finds it among the loaded objects).
// The name aligned as the library aligns its own (link/transport_posix.cpp):
// glibc's strcmp, which each dlopen runs over the loaded objects' names, is
// slower for a string near the end of a page, and the two paths must not
// differ by where their strings happened to land.
alignas(64) constexpr char kBaselineTransportFile[] = "libtevra.so";
uint8_t baselineFrame[kFrameCapacity];
uint8_t baselineReply[kFrameCapacity];

int baselineExchange(const Representative& r) {
  const int32_t n = vexa::test::putFrame(baselineFrame, kReaderAddress, r.len, r.cmd,
                                         r.fields.data(), r.fields.size());

  void* module = dlopen(kBaselineTransportFile, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return -1;
  auto write = reinterpret_cast<TransportFn>(dlsym(module, "hidWriteData"));
  auto read = reinterpret_cast<TransportFn>(dlsym(module, "hidReadData"));
  if (write != nullptr && read != nullptr && write(kChannel, n, baselineFrame) == n) {
    read(kChannel, kReadSize, baselineReply);
  }
  dlclose(module);
  return static_cast<int8_t>(baselineReply[kCodeAt]);
}

Bytes frameOf(const Representative& r) {
  return frameBytes(kReaderAddress, r.len, r.cmd, r.fields);
}

// Both paths must hand the transport the same frame and succeed.
bool checkRepresentative(const Representative& r) {
  const Bytes frame = frameOf(r);
  lib.answer(r.reply.data(), static_cast<int32_t>(r.reply.size()));
  r.prepare();
  const int before = lib.mismatches();
  lib.expect(frame.data(), static_cast<int32_t>(frame.size()));
  const int libraryResult = r.call();
  lib.expect(frame.data(), static_cast<int32_t>(frame.size()));
  const int baselineResult = baselineExchange(r);
  r.prepare();
  lib.expect(frame.data(), static_cast<int32_t>(frame.size()));
  via = &lib.withoutReaderLock;
  const int otherResult = r.call();
  via = &lib.exports;
  if (lib.mismatches() != before || libraryResult != 0 || baselineResult != 0 || otherResult != 0) {
    fprintf(stderr,
            "%s: frames differ or the call failed (library %d, baseline %d, without the "
            "reader lock %d)\n",
            r.name, libraryResult, baselineResult, otherResult);
    return false;
  }
  return true;
}

template <typename Call>
double allocationsPerCall(Call call) {
  const long before = allocations.load();
  for (int i = 0; i < kAllocationProbeCalls; ++i) call();
  return static_cast<double>(allocations.load() - before) / kAllocationProbeCalls;
}

// The two paths in alternating batches, so that both meet the same load on a
// shared machine: the median of the batches' time ratios.
constexpr int kPairedBatch = 32;

template <typename Call>
double batchSeconds(Call call) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPairedBatch; ++i) benchmark::DoNotOptimize(call());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of the time ratios of `first` to `second`, in alternating
// batches.
template <typename First, typename Second>
double pairedRatio(benchmark::State& state, First first, Second second) {
  std::vector<double> ratios;
  bool firstFirst = true;
  for (auto _ : state) {
    double a, b;
    if (firstFirst) {
      a = batchSeconds(first);
      b = batchSeconds(second);
    } else {
      b = batchSeconds(second);
      a = batchSeconds(first);
    }
    firstFirst = !firstFirst;
    state.PauseTiming();
    ratios.push_back(a / b);
    state.ResumeTiming();
  }
  if (ratios.empty()) return 0;
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  return ratios[ratios.size() / 2];
}

// The library against the baseline.
void paired(benchmark::State& state, const Representative& r) {
  lib.answer(r.reply.data(), static_cast<int32_t>(r.reply.size()));
  r.prepare();
  const double ratio = pairedRatio(state, r.call, [&r] { return baselineExchange(r); });
  if (ratio > 0) state.counters["ratio"] = ratio;
}

// The library against its build without the reader lock.
void pairedLock(benchmark::State& state, const Representative& r) {
  lib.answer(r.reply.data(), static_cast<int32_t>(r.reply.size()));
  r.prepare();
  auto withoutLock = [&r] {
    via = &lib.withoutReaderLock;
    const int result = r.call();
    via = &lib.exports;
    return result;
  };
  const double ratio = pairedRatio(state, r.call, withoutLock);
  if (ratio > 0) state.counters["ratio"] = ratio;
}

// The fastest repetition: on a shared machine the least disturbed one.
double fastest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

void registerBenchmarks() {
  for (const Representative& r : representatives()) {
    lib.answer(r.reply.data(), static_cast<int32_t>(r.reply.size()));
    r.prepare();
    const double libraryAllocations = allocationsPerCall(r.call);
    const double baselineAllocations = allocationsPerCall([&r] { return baselineExchange(r); });
    auto onLibrary = [&r, libraryAllocations](benchmark::State& state) {
      lib.answer(r.reply.data(), static_cast<int32_t>(r.reply.size()));
      r.prepare();
      for (auto _ : state) benchmark::DoNotOptimize(r.call());
      state.counters["allocs_per_call"] = libraryAllocations;
    };
    auto onBaseline = [&r, baselineAllocations](benchmark::State& state) {
      lib.answer(r.reply.data(), static_cast<int32_t>(r.reply.size()));
      for (auto _ : state) benchmark::DoNotOptimize(baselineExchange(r));
      state.counters["allocs_per_call"] = baselineAllocations;
    };
    benchmark::RegisterBenchmark((std::string(r.name) + "/library").c_str(), onLibrary)
        ->ComputeStatistics("min", fastest);
    benchmark::RegisterBenchmark((std::string(r.name) + "/baseline").c_str(), onBaseline)
        ->ComputeStatistics("min", fastest);
    benchmark::RegisterBenchmark((std::string(r.name) + "/paired").c_str(),
                                 [&r](benchmark::State& state) { paired(state, r); });
    benchmark::RegisterBenchmark((std::string(r.name) + "/lock").c_str(),
                                 [&r](benchmark::State& state) { pairedLock(state, r); });
  }
}

int findRepresentative(const std::string& name) {
  for (size_t i = 0; i < representatives().size(); ++i) {
    if (name == representatives()[i].name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// The calls callgrind counts (--toggle-collect=run_calls): the first call,
// which binds the library's imports, is made before.
extern "C" __attribute__((noinline)) int run_calls(int index, bool library, int calls) {
  const Representative& r = representatives()[static_cast<size_t>(index)];
  int sum = 0;
  for (int i = 0; i < calls; ++i) sum += library ? r.call() : baselineExchange(r);
  return sum;
}

int main(int argc, char** argv) {
  if (!lib.load()) {
    fprintf(stderr, "vexa_bench: libvexa.so, %s or the benchmark libtevra.so missing beside it\n",
            kWithoutReaderLock);
    return 1;
  }
  // A zero count means something only if an allocation is seen.
  if (allocationsPerCall([] {
        void* (*volatile allocate)(size_t) = malloc;  // not to be elided
        void* block = allocate(1);
        free(block);
        return block != nullptr;
      }) != 1.0) {
    fprintf(stderr, "vexa_bench: the counting allocator does not see allocations\n");
    return 1;
  }
  for (const Representative& r : representatives()) {
    if (!checkRepresentative(r)) return 1;
  }
  if (argc == 2 && strcmp(argv[1], "--list") == 0) {
    for (const Representative& r : representatives()) printf("%s\n", r.name);
    return 0;
  }
  if (argc == 4 && strcmp(argv[1], "--run") == 0) {
    const std::string what = argv[2];
    const size_t slash = what.find('/');
    if (slash == std::string::npos) return 1;
    const int index = findRepresentative(what.substr(0, slash));
    const bool library = what.substr(slash + 1) == "library";
    if (index < 0) return 1;
    const Representative& r = representatives()[static_cast<size_t>(index)];
    lib.answer(r.reply.data(), static_cast<int32_t>(r.reply.size()));
    r.prepare();
    run_calls(index, library, 1);
    return run_calls(index, library, atoi(argv[3])) == 0 ? 0 : 1;
  }
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
