/*
 * Gives the tests what they need of the operating system on POSIX. The program's own path is read
 * from /proc/self/exe and used both to start children, with fork then execv, and to find the
 * virtual reader in the same directory. openTransport opens the reader with dlopen and keeps the
 * handle in a function-local static until closeTransport releases it. transportLoaded only asks
 * whether the reader is already loaded and never loads it.
 */
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>

#include "child_process.h"

namespace vexa::virtual_reader::testing {
namespace {

constexpr const char* kTransportFile = "libtevra.so";
constexpr int kExecFailed = 127;

std::string selfPath() {
  char buffer[PATH_MAX] = {};
  // readlink writes no terminating NUL and returns -1 on failure, so the length n bounds the
  // string, and a failure gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string transportPath() {
  const std::string self = selfPath();
  // With no slash, rfind gives npos, and npos + 1 wraps to 0, leaving just the file name;
  // "/opt/t/e2e" gives "/opt/t/libtevra.so".
  return self.substr(0, self.rfind('/') + 1) + kTransportFile;
}

void*& openedModule() {
  static void* module = nullptr;
  return module;
}

}  // namespace

void setEnvironment(const std::string& name, const std::string& value) {
  if (value.empty()) {
    ::unsetenv(name.c_str());
  } else {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

std::intptr_t startSelf(const std::vector<std::string>& arguments) {
  const std::string self = selfPath();
  std::vector<char*> argv{const_cast<char*>(self.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  // In the child, execv returns only on failure; _exit then ends it with 127 without running the
  // parent's atexit handlers or flushing stdio buffers copied from the parent.
  if (child == 0) {
    ::execv(self.c_str(), argv.data());
    ::_exit(kExecFailed);
  }
  // The parent gets the child's pid, or -1 if fork failed.
  return child;
}

int waitChild(std::intptr_t child) {
  const auto pid = static_cast<pid_t>(child);
  int status = 0;
  // A pid of -1 from a failed fork is caught here.
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal, as killChild does with SIGKILL, reports -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void killChild(std::intptr_t child) {
  if (child > 0) ::kill(static_cast<pid_t>(child), SIGKILL);
}

int runSelf(const std::vector<std::string>& arguments) { return waitChild(startSelf(arguments)); }

TransportCalls openTransport() {
  TransportCalls calls;
  void* module = ::dlopen(transportPath().c_str(), RTLD_NOW);
  if (!module) return calls;
  // The earlier handle is released only after the new one has loaded, so a failed load leaves the
  // previous module open.
  if (openedModule()) ::dlclose(openedModule());
  openedModule() = module;
  calls.write = reinterpret_cast<WriteCall>(::dlsym(module, "hidWriteData"));
  calls.read = reinterpret_cast<ReadCall>(::dlsym(module, "hidReadData"));
  return calls;
}

void closeTransport() {
  if (openedModule()) ::dlclose(openedModule());
  openedModule() = nullptr;
}

bool transportLoaded() {
  // RTLD_NOLOAD returns a handle only for a module already loaded and adds a reference, which the
  // dlclose below gives back.
  void* module = ::dlopen(transportPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!module) return false;
  ::dlclose(module);
  return true;
}

}  // namespace vexa::virtual_reader::testing
