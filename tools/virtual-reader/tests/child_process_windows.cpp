/*
 * Gives the tests what they need of the operating system on Windows. Children are started with
 * _spawnv, which either waits for the exit code or returns a process handle. LoadLibraryA loads
 * the virtual reader by bare file name, so the DLL search order decides which file it finds. A
 * function-local static holds the module between openTransport and closeTransport. A child ended
 * by killChild exits with 137, and waitChild turns that code into -1.
 */
#include <process.h>
#include <windows.h>

#include <cstdlib>

#include "child_process.h"

namespace vexa::virtual_reader::testing {
namespace {

constexpr const char* kTransportFile = "Tevra.dll";

std::string selfPath() {
  char buffer[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  return std::string(buffer, n);
}

// _spawnv joins the arguments into one command line, so an argument with a space is wrapped in
// quotes to stay a single argument.
std::string quoted(const std::string& s) {
  return s.find(' ') == std::string::npos ? s : "\"" + s + "\"";
}

HMODULE& openedModule() {
  static HMODULE module = nullptr;
  return module;
}

}  // namespace

void setEnvironment(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}

namespace {

std::intptr_t spawnSelf(int mode, const std::vector<std::string>& arguments) {
  const std::string self = selfPath();
  std::vector<std::string> quotedArgs{quoted(self)};
  for (const std::string& a : arguments) quotedArgs.push_back(quoted(a));
  std::vector<const char*> argv;
  for (const std::string& a : quotedArgs) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  // With _P_WAIT this returns the child's exit code; with _P_NOWAIT it returns a process handle;
  // either way -1 means the start failed.
  return _spawnv(mode, self.c_str(), argv.data());
}

constexpr UINT kKilledExitCode = 137;

}  // namespace

int runSelf(const std::vector<std::string>& arguments) {
  return static_cast<int>(spawnSelf(_P_WAIT, arguments));
}

std::intptr_t startSelf(const std::vector<std::string>& arguments) {
  return spawnSelf(_P_NOWAIT, arguments);
}

int waitChild(std::intptr_t child) {
  int status = 0;
  if (child == -1 || _cwait(&status, child, 0) == -1) return -1;
  // Exit code 137 is the code killChild passes to TerminateProcess, so it is reported as "did not
  // exit".
  return status == static_cast<int>(kKilledExitCode) ? -1 : status;
}

void killChild(std::intptr_t child) {
  if (child != -1) TerminateProcess(reinterpret_cast<HANDLE>(child), kKilledExitCode);
}

TransportCalls openTransport() {
  TransportCalls calls;
  HMODULE module = LoadLibraryA(kTransportFile);
  if (!module) return calls;
  // The earlier module is freed only after the new load succeeded.
  if (openedModule()) FreeLibrary(openedModule());
  openedModule() = module;
  calls.write =
      reinterpret_cast<WriteCall>(reinterpret_cast<void*>(GetProcAddress(module, "hidWriteData")));
  calls.read =
      reinterpret_cast<ReadCall>(reinterpret_cast<void*>(GetProcAddress(module, "hidReadData")));
  return calls;
}

void closeTransport() {
  if (openedModule()) FreeLibrary(openedModule());
  openedModule() = nullptr;
}

// GetModuleHandleA takes no reference, so there is nothing to release.
bool transportLoaded() { return GetModuleHandleA(kTransportFile) != nullptr; }

}  // namespace vexa::virtual_reader::testing
