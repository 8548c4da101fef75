// The bridge's host over an application's life, under wine with the 64-bit
// host and the virtual reader: killed in mid-session, the next call gives
// the failed-write code within a second and the one after works through a
// new host; the application's exit leaves no host behind.
//   bridge_lifecycle            runs the session below in a child process,
//                               then checks that the child's host has gone
//   bridge_lifecycle --child F  the session; writes its last host's id to F
#include <windows.h>

#include <chrono>
#include <cstdio>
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
  return parent(argv[0]);
}
