/*
 * Opens the test modules with LoadLibraryA, finds exports by name or ordinal through
 * GetProcAddress, and takes the program's directory from its own module path.
 */
#include <windows.h>

#include "module.h"

namespace vexa::test {

const char* const kLibraryFile = "vexa.dll";
const char* const kTransportFile = "Tevra.dll";

void* openModule(const std::string& path) { return LoadLibraryA(path.c_str()); }

void* moduleSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void* moduleOrdinal(void* module, int ordinal) {
  // MAKEINTRESOURCEA passes the ordinal in place of a name pointer.
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(ordinal)));
}

std::string executableDirectory() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string full(path, n);
  // Cuts at the last separator of either kind.
  return full.substr(0, full.find_last_of("\\/"));
}

std::string joinPath(const std::string& dir, const char* file) { return dir + "\\" + file; }

}  // namespace vexa::test
