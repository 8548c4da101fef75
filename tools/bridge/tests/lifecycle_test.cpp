// The bridge's host over an application's life, under wine, with either
// host and its virtual reader: killed in mid-session, the next call gives
// the failed-write code within a second and the one after works through a
// new host; the application's exit leaves no host behind. And a host that
// cannot serve: the call fails, for the reason expected, in the time
// expected, and leaves no host process.
//   bridge_lifecycle            runs the session below in a child process,
//                               then checks that the child's host has gone
//   bridge_lifecycle --child F  the session; writes its last host's id to F
//   bridge_lifecycle --fails TEXT [--at-least-ms N]
//                               one call fails with TEXT in the bridge's
//                               problem, after N ms at least
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "card_session.h"
#include "vexa.h"

namespace {

using StatusFunction = int(VEXA_CALL*)(char*, int);
constexpr DWORD kChildLimitMs = 60000;
constexpr DWORD kHostExitLimitMs = 2000;
constexpr auto kFailureAnswerLimit = std::chrono::seconds(1);
// A failing call may start a host (at most 5 s) and wait for it (1 s).
constexpr auto kFailingCallLimit = std::chrono::seconds(7);

int failures = 0;
void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "lifecycle: %s\n", what.c_str());
    ++failures;
  }
}

// The bridge's status line, read through its own export.
std::string bridgeStatus() {
  HMODULE bridge = GetModuleHandleA("Tevra.dll");
  auto status = reinterpret_cast<StatusFunction>(
      reinterpret_cast<void*>(GetProcAddress(bridge, "vexaBridgeStatus")));
  if (status == nullptr) return {};
  char text[1024] = {};
  status(text, sizeof text);
  return text;
}

DWORD hostId() {
  const std::string status = bridgeStatus();
  const auto at = status.find("host_pid=");
  return at == std::string::npos ? 0 : std::stoul(status.substr(at + std::strlen("host_pid=")));
}

int child(const char* idFile) {
  unsigned char serial[9] = {};
  check(GetSerNum(serial) == VEXA_RESULT_OK, "GetSerNum before the host is killed");
  const DWORD first = hostId();
  check(first != 0, "no host id in the status: " + bridgeStatus());
  HANDLE host = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, first);
  check(host != nullptr && TerminateProcess(host, 1), "cannot kill the host");
  WaitForSingleObject(host, INFINITE);
  CloseHandle(host);

  const auto started = std::chrono::steady_clock::now();
  const int result = GetSerNum(serial);
  const auto took = std::chrono::steady_clock::now() - started;
  check(result == VEXA_RESULT_NO_REPLY, "GetSerNum after the kill gave " + std::to_string(result));
  check(took < kFailureAnswerLimit, "the failure took more than a second to answer");
  check(bridgeStatus().find("state=failed") == 0, "status after the kill: " + bridgeStatus());

  for (const auto& problem : vexa::test::runCardSession()) check(false, "new host: " + problem);
  const DWORD second = hostId();
  check(second != 0 && second != first, "no new host: " + bridgeStatus());
  std::ofstream(idFile) << second;
  return failures == 0 ? 0 : 1;
}

// The processes this one started that still run.
int liveChildren() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int live = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID != GetCurrentProcessId()) continue;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    if (WaitForSingleObject(process, kHostExitLimitMs) == WAIT_TIMEOUT) ++live;
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return live;
}

int failing(const std::string& reason, long atLeastMs) {
  unsigned char serial[9] = {};
  const auto started = std::chrono::steady_clock::now();
  const int result = GetSerNum(serial);
  const auto took = std::chrono::steady_clock::now() - started;
  check(result == VEXA_RESULT_NO_REPLY, "GetSerNum gave " + std::to_string(result));
  const std::string status = bridgeStatus();
  check(status.find("state=failed") == 0 && status.find(reason) != std::string::npos,
        "status: " + status + " (expected the problem: " + reason + ")");
  check(took >= std::chrono::milliseconds(atLeastMs), "the call failed before the time limit");
  check(took < kFailingCallLimit, "the failure took too long to answer");
  check(liveChildren() == 0, "a host process is left");
  return failures == 0 ? 0 : 1;
}

int parent(const char* self) {
  char idFile[MAX_PATH];
  char directory[MAX_PATH];
  GetTempPathA(MAX_PATH, directory);
  GetTempFileNameA(directory, "vxb", 0, idFile);
  std::string commandLine = std::string("\"") + self + "\" --child \"" + idFile + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "lifecycle: cannot start the child\n");
    return 1;
  }
  check(WaitForSingleObject(process.hProcess, kChildLimitMs) == WAIT_OBJECT_0, "child hangs");
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  check(code == 0, "the child's session failed");
  DWORD host = 0;
  std::ifstream(idFile) >> host;
  DeleteFileA(idFile);
  check(host != 0, "the child named no host");
  HANDLE left = OpenProcess(SYNCHRONIZE, FALSE, host);
  if (left != nullptr) {
    check(WaitForSingleObject(left, kHostExitLimitMs) == WAIT_OBJECT_0,
          "the host outlives the application");
    CloseHandle(left);
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return child(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "--fails") == 0) {
    const bool bound = argc == 5 && std::strcmp(argv[3], "--at-least-ms") == 0;
    return failing(argv[2], bound ? std::atol(argv[4]) : 0);
  }
  return parent(argv[0]);
}
