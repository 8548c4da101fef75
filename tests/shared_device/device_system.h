// What the shared device and its test need of the system: the device file
// mapped into the process, the process's id, pauses, and (for the test)
// starting, ending and waiting for processes. One implementation per
// platform: device_system_posix.cpp, device_system_win.cpp.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace vexa::shared_device {

// Maps `size` bytes of the file at `path` (made, and zero-filled, when
// `create`); nullptr when it cannot. unmapFile releases what mapFile mapped.
void* mapFile(const std::string& path, size_t size, bool create);
void unmapFile(void* view, size_t size);
bool removeFile(const std::string& path);

int32_t processId();
std::string programPath();  // this program's file
void pauseMicroseconds(int microseconds);
void yieldProcessor();
std::string environmentVariable(const char* name);  // empty when unset
void setEnvironmentVariable(const char* name, const std::string& value);
// Milliseconds of a monotonic clock.
int64_t nowMilliseconds();

// A process started by the test: the program at args[0] with the rest as
// its arguments, the environment inherited, standard output to the file
// `output` when it is not empty.
class Process {
 public:
  Process(const std::vector<std::string>& args, const std::string& output = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return started_; }
  int32_t id() const { return id_; }
  // Waits at most `milliseconds`; true when it has ended, with its exit code.
  bool wait(int milliseconds, int& exitCode);
  void kill();

 private:
  bool started_ = false;
  int32_t id_ = 0;
  void* handle_ = nullptr;  // Windows: the process handle
  bool ended_ = false;
  int exitCode_ = 0;
};

}  // namespace vexa::shared_device
