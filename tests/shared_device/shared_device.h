// The shared device: one reader used by several processes, kept in a file
// that each of them maps. It behaves as a USB HID device does: every handle
// opened on it gets its own queue of input reports (replies), and every
// reply the device sends goes into the queue of every handle open at that
// moment. The transport (shared_device_transport.cpp) opens a handle when
// it is loaded and closes it when it is released, as the library loads and
// releases it around every exchange; it answers each frame with a reply
// that names the process that wrote the frame and that process's count of
// frames, and records, for each process, whether each reply it read was the
// answer to its own frame. The test program (shared_device_test.cpp) starts
// the processes and reads the records.
#pragma once

#include <stdint.h>

#include <atomic>

namespace vexa::shared_device {

// The file the transport maps: its path is in this variable.
inline constexpr const char* kDeviceVariable = "VEXA_SHARED_DEVICE";

inline constexpr uint32_t kDeviceMagic = 0x56534844;  // "DHSV"
inline constexpr int kMaxHandles = 16;
inline constexpr int kQueueDepth = 32;
inline constexpr int kMaxProcesses = 24;

// What a reply answers: the writer's process id and the number of its frame.
struct Tag {
  int32_t pid;
  int32_t frame;
};

struct Handle {
  int32_t pid;  // 0: closed
  int32_t head;
  int32_t count;
  int32_t dropped;  // replies lost to a full queue
  Tag queue[kQueueDepth];
};

struct ProcessRecord {
  int32_t pid;  // 0: unused
  int32_t opens;
  int32_t writes;
  int32_t reads;
  int32_t own;           // reads that delivered the answer to this process's last frame
  int32_t foreign;       // reads that delivered the answer to another frame
  int32_t empty;         // reads with nothing in the queue
  int32_t overlaps;      // frames written while another process's exchange was under way
  int32_t inExchange;    // a frame written and its reply not yet read
  int32_t wrongAnswers;  // calls whose result named another process (written by the caller)
  Tag expected;
};

struct DeviceRegion {
  uint32_t magic;
  std::atomic<int32_t> guard;  // the device's own consistency: 0, or the pid inside
  // Set by the test.
  int32_t latencyMicroseconds;   // from a frame's write to its reply
  std::atomic<int32_t> hangPid;  // this process's reads never return
  std::atomic<int32_t> go;       // the processes start their calls
  // Kept by the device and the processes.
  std::atomic<int32_t> ready;    // processes waiting for go
  std::atomic<int32_t> hanging;  // a hung read has begun
  std::atomic<int32_t> reads;    // reads that delivered a reply, all processes
  Handle handles[kMaxHandles];
  ProcessRecord processes[kMaxProcesses];
};

static_assert(std::atomic<int32_t>::is_always_lock_free, "atomics must work between processes");

// Holds the device's guard for its scope. No process is ever stopped while
// it holds the guard (the hung read waits outside it).
class Guard {
 public:
  Guard(DeviceRegion& region, int32_t pid, void (*yield)()) : region_(region) {
    int32_t free = 0;
    while (!region_.guard.compare_exchange_weak(free, pid, std::memory_order_acquire)) {
      free = 0;
      yield();
    }
  }
  ~Guard() { region_.guard.store(0, std::memory_order_release); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  DeviceRegion& region_;
};

// The record of process `pid`, made at its first use; nullptr when the table
// is full. Call under the guard.
inline ProcessRecord* recordOf(DeviceRegion& region, int32_t pid) {
  for (ProcessRecord& r : region.processes) {
    if (r.pid == pid) return &r;
  }
  for (ProcessRecord& r : region.processes) {
    if (r.pid == 0) {
      r = ProcessRecord{};
      r.pid = pid;
      return &r;
    }
  }
  return nullptr;
}

}  // namespace vexa::shared_device
