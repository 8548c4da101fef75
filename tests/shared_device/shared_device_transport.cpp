// libtevra.so / Tevra.dll for the shared-device test: every process that
// loads it opens a handle on the one device in the file named by
// VEXA_SHARED_DEVICE, and closes it when it is released (shared_device.h).
// A frame's reply arrives after the device's latency and goes into every
// open handle's queue; a read takes the oldest reply from the caller's own
// queue.
#if defined(_WIN32)
#include <windows.h>
#endif

#include "device_system.h"
#include "shared_device.h"
#include "test_frame.h"
#include "vexa.h"

namespace {

using namespace vexa::shared_device;

// The reply: status 0 and nine data bytes, as GetSerNum copies them: the
// writer's process id and its frame's number, least significant byte first.
constexpr uint8_t kStatusOk = 0x00;
constexpr int kReplyData = 9;
constexpr int kTagBytes = 4;
constexpr int kBitsPerByte = 8;
constexpr int kHangPauseMicroseconds = 100 * 1000;

DeviceRegion* region = nullptr;
int handleIndex = -1;
int32_t self = 0;

void openDevice() {
  const std::string path = environmentVariable(kDeviceVariable);
  if (path.empty()) return;
  auto* mapped = static_cast<DeviceRegion*>(mapFile(path, sizeof(DeviceRegion), false));
  if (mapped == nullptr) return;
  if (mapped->magic != kDeviceMagic) {
    unmapFile(mapped, sizeof(DeviceRegion));
    return;
  }
  region = mapped;
  self = processId();
  Guard guard(*region, self, yieldProcessor);
  for (int i = 0; i < kMaxHandles; ++i) {
    Handle& h = region->handles[i];
    if (h.pid != 0) continue;
    h = Handle{};
    h.pid = self;
    handleIndex = i;
    break;
  }
  if (ProcessRecord* r = recordOf(*region, self)) ++r->opens;
}

void closeDevice() {
  if (region == nullptr) return;
  {
    Guard guard(*region, self, yieldProcessor);
    if (handleIndex >= 0) region->handles[handleIndex].pid = 0;
  }
  unmapFile(region, sizeof(DeviceRegion));
  region = nullptr;
  handleIndex = -1;
}

void push(Handle& h, const Tag& tag) {
  if (h.count == kQueueDepth) {
    h.head = (h.head + 1) % kQueueDepth;
    --h.count;
    ++h.dropped;
  }
  h.queue[(h.head + h.count) % kQueueDepth] = tag;
  ++h.count;
}

void putLittleEndian(uint8_t* out, int32_t value) {
  for (int i = 0; i < kTagBytes; ++i) {
    out[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (kBitsPerByte * i));
  }
}

}  // namespace

extern "C" int32_t VEXA_CALL hidWriteData(int32_t, int32_t length, uint8_t* frame) {
  if (region == nullptr || !vexa::test::wellFormedFrame(frame, length)) return 0;
  {
    // The exchange begins with the write.
    Guard guard(*region, self, yieldProcessor);
    ProcessRecord* r = recordOf(*region, self);
    if (r == nullptr) return 0;
    for (const ProcessRecord& other : region->processes) {
      if (other.pid != self && other.inExchange != 0) {
        ++r->overlaps;
        break;
      }
    }
    r->inExchange = 1;
  }
  // The reply arrives after the device's latency, into the handles open then.
  if (region->latencyMicroseconds > 0) pauseMicroseconds(region->latencyMicroseconds);
  Guard guard(*region, self, yieldProcessor);
  ProcessRecord* r = recordOf(*region, self);
  ++r->writes;
  r->expected = Tag{self, r->writes};
  for (Handle& h : region->handles) {
    if (h.pid != 0) push(h, r->expected);
  }
  return length;
}

extern "C" int32_t VEXA_CALL hidReadData(int32_t, int32_t size, uint8_t* reply) {
  if (region == nullptr || handleIndex < 0) return 0;
  if (region->hangPid.load() == self) {
    region->hanging.store(1);
    for (;;) pauseMicroseconds(kHangPauseMicroseconds);
  }
  Tag tag{};
  {
    Guard guard(*region, self, yieldProcessor);
    ProcessRecord* r = recordOf(*region, self);
    if (r == nullptr) return 0;
    ++r->reads;
    r->inExchange = 0;
    Handle& h = region->handles[handleIndex];
    if (h.count == 0) {
      ++r->empty;
      return 0;
    }
    tag = h.queue[h.head];
    h.head = (h.head + 1) % kQueueDepth;
    --h.count;
    const bool own = tag.pid == r->expected.pid && tag.frame == r->expected.frame;
    ++(own ? r->own : r->foreign);
    region->reads.fetch_add(1);
  }
  uint8_t data[kReplyData] = {};
  putLittleEndian(data, tag.pid);
  putLittleEndian(data + kTagBytes, tag.frame);
  uint8_t frame[vexa::test::kFrameCapacity];
  const int32_t n = vexa::test::putFrame(frame, vexa::test::kReaderAddress, 1 + kReplyData,
                                         kStatusOk, data, kReplyData);
  const int32_t delivered = n < size ? n : size;
  for (int32_t i = 0; i < delivered; ++i) reply[i] = frame[i];
  return delivered;
}

// The handle is opened when the transport is loaded and closed when it is
// released.
#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) openDevice();
  if (reason == DLL_PROCESS_DETACH) closeDevice();
  return TRUE;
}
#else
__attribute__((constructor)) static void loaded() { openDevice(); }
__attribute__((destructor)) static void released() { closeDevice(); }
#endif
