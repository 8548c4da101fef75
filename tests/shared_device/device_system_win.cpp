/*
 * Implements the same system interface with Win32 calls. Process builds one command line from
 * quoted arguments, starts it with CreateProcessA and keeps the process handle until destruction.
 * Both wait and the exit code use that handle. kill terminates with 137, the code the POSIX side
 * reports for SIGKILL, so a killed child reads alike on both platforms.
 */
#include <windows.h>

#include "device_system.h"

namespace vexa::shared_device {

namespace {
// 32768 bytes hold the longest value an environment variable can have, with its terminating zero.
constexpr DWORD kVariableCapacity = 32768;
constexpr UINT kKilledExitCode = 137;
constexpr int kMicrosecondsPerMs = 1000;
}  // namespace

void* mapFile(const std::string& path, size_t size, bool create) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE mapping =
      CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), nullptr);
  // The view keeps the mapping open, and the mapping keeps the file open, so only the view needs
  // releasing.
  CloseHandle(file);
  if (mapping == nullptr) return nullptr;
  void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
  CloseHandle(mapping);
  return view;
}

void unmapFile(void* view, size_t) { UnmapViewOfFile(view); }
bool removeFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

int32_t processId() { return static_cast<int32_t>(GetCurrentProcessId()); }

std::string programPath() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut short. That case gives an empty string, as does a
  // failure returning 0.
  return std::string(path, n < MAX_PATH ? n : 0);
}

// Windows sleeps in whole milliseconds: a pause rounds up to one.
void pauseMicroseconds(int microseconds) {
  // For example, 1 microsecond sleeps 1 ms and 2000 sleep 2 ms. A pause of 0 gives Sleep(0), which
  // only gives up the rest of the time slice.
  Sleep(static_cast<DWORD>((microseconds + kMicrosecondsPerMs - 1) / kMicrosecondsPerMs));
}

void yieldProcessor() { SwitchToThread(); }

std::string environmentVariable(const char* name) {
  std::string value(kVariableCapacity, '\0');
  const DWORD n = GetEnvironmentVariableA(name, value.data(), kVariableCapacity);
  // The call returns the length without the zero when the value fits, the needed size when it does
  // not, and 0 when the variable is unset. The last two cases give an empty string.
  value.resize(n < kVariableCapacity ? n : 0);
  return value;
}

void setEnvironmentVariable(const char* name, const std::string& value) {
  SetEnvironmentVariableA(name, value.c_str());
}

int64_t nowMilliseconds() { return static_cast<int64_t>(GetTickCount64()); }

namespace {
// One argument as CommandLineToArgvW reads it back.
std::string quoted(const std::string& arg) {
  std::string out = "\"";
  int backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes matter only before a quote. Before an embedded quote they are doubled and one
    // more escapes the quote, so a\"b becomes "a\\\"b". Other backslashes are copied as they are.
    out.append(static_cast<size_t>(c == '"' ? backslashes * 2 + 1 : backslashes), '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(static_cast<size_t>(backslashes * 2), '\\');
  return out + "\"";
}
}  // namespace

Process::Process(const std::vector<std::string>& args, const std::string& output) {
  std::string line;
  for (const std::string& a : args) {
    if (!line.empty()) line.push_back(' ');
    line += quoted(a);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  HANDLE out = INVALID_HANDLE_VALUE;
  if (!output.empty()) {
    // The output handle is made inheritable, and handles are inherited only when output is given,
    // so the child can write to it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    // STARTF_USESTDHANDLES takes all three standard handles from startup, so error and input are
    // passed on from this process.
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION info{};
  // CreateProcessA may write into the command line, so it gets the writable line.data(). With no
  // application name, the first quoted token names the program.
  started_ = CreateProcessA(nullptr, line.data(), nullptr, nullptr, !output.empty(), 0, nullptr,
                            nullptr, &startup, &info) != 0;
  // The child has its own inherited copy by now, so this process closes its handle.
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!started_) return;
  // The process handle stays valid after the child ends, so wait can still read its exit code.
  CloseHandle(info.hThread);
  handle_ = info.hProcess;
  id_ = static_cast<int32_t>(info.dwProcessId);
}

Process::~Process() {
  if (!started_) return;
  if (!ended_) kill();
  CloseHandle(static_cast<HANDLE>(handle_));
}

bool Process::wait(int milliseconds, int& exitCode) {
  // A timeout leaves ended_ false and returns the last known exit code.
  if (started_ && !ended_ &&
      WaitForSingleObject(static_cast<HANDLE>(handle_), static_cast<DWORD>(milliseconds)) ==
          WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(static_cast<HANDLE>(handle_), &code);
    ended_ = true;
    exitCode_ = static_cast<int>(code);
  }
  exitCode = exitCode_;
  return ended_;
}

void Process::kill() {
  if (started_ && !ended_) TerminateProcess(static_cast<HANDLE>(handle_), kKilledExitCode);
}

}  // namespace vexa::shared_device
