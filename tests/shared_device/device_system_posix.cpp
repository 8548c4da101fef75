/*
 * Implements the system interface with POSIX calls: files are mapped through open, ftruncate and
 * mmap, time comes from the monotonic clock, and children are started with posix_spawn. A Process
 * holds only the child's pid. Its wait polls waitpid without blocking until the child is reaped or
 * the deadline passes. Once the child has been reaped, the ended flag stops kill and later waits
 * from acting on that pid again.
 */
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "device_system.h"

extern char** environ;

namespace vexa::shared_device {

namespace {
constexpr int kFileMode = 0600;
// A child ended by a signal reports 128 plus the signal's number, as shells do, so SIGKILL (9)
// gives 137.
constexpr int kExitStatusOfSignal = 128;
constexpr long kNsPerMicrosecond = 1000;
constexpr long kMicrosecondsPerSecond = 1000 * 1000;
constexpr int64_t kMsPerSecond = 1000;
constexpr long kNsPerMs = 1000 * 1000;
constexpr int kWaitStepMicroseconds = 2000;
}  // namespace

void* mapFile(const std::string& path, size_t size, bool create) {
  const int fd =
      open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), kFileMode);
  if (fd < 0) return nullptr;
  // When creating, the file has just been truncated to empty, and ftruncate extends it with zero
  // bytes, so the region starts all zero. An existing file is mapped as it is.
  if (create && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return nullptr;
  }
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping keeps its own reference to the file, so the descriptor can be closed at once.
  close(fd);
  return view == MAP_FAILED ? nullptr : view;
}

void unmapFile(void* view, size_t size) { munmap(view, size); }
bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

int32_t processId() { return static_cast<int32_t>(getpid()); }

std::string programPath() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the length it returns bounds the string. A failure gives
  // an empty path.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n <= 0 ? std::string() : std::string(path, static_cast<size_t>(n));
}

void pauseMicroseconds(int microseconds) {
  // nanosleep needs the nanosecond field below one second. For example, 2500000 microseconds
  // becomes 2 seconds and 500000000 nanoseconds.
  const timespec pause{microseconds / kMicrosecondsPerSecond,
                       (microseconds % kMicrosecondsPerSecond) * kNsPerMicrosecond};
  nanosleep(&pause, nullptr);
}

void yieldProcessor() { sched_yield(); }

std::string environmentVariable(const char* name) {
  const char* value = getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

void setEnvironmentVariable(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}

int64_t nowMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kMsPerSecond + now.tv_nsec / kNsPerMs;
}

Process::Process(const std::vector<std::string>& args, const std::string& output) {
  std::vector<char*> argv;
  // argv points into the strings of args, which outlive the spawn. The const_cast only fits
  // posix_spawn's signature.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, kFileMode);
  }
  pid_t pid = 0;
  // argv[0] is taken as a path, with no PATH search. The child gets this process's environment,
  // including variables set just before.
  started_ = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  id_ = static_cast<int32_t>(pid);
}

Process::~Process() {
  if (started_ && !ended_) {
    kill();
    int code = 0;
    // Reaps the killed child, waiting for it at most 2000 ms.
    wait(kWaitStepMicroseconds, code);
  }
}

bool Process::wait(int milliseconds, int& exitCode) {
  const int64_t deadline = nowMilliseconds() + milliseconds;
  while (started_ && !ended_) {
    int status = 0;
    // WNOHANG gives 0 while the child runs. A negative result ends the loop below without marking
    // the child ended.
    const pid_t done = waitpid(id_, &status, WNOHANG);
    if (done == id_) {
      ended_ = true;
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : kExitStatusOfSignal + WTERMSIG(status);
      break;
    }
    if (done < 0 || nowMilliseconds() >= deadline) break;
    pauseMicroseconds(kWaitStepMicroseconds);
  }
  exitCode = exitCode_;
  return ended_;
}

void Process::kill() {
  if (started_ && !ended_) ::kill(id_, SIGKILL);
}

}  // namespace vexa::shared_device
