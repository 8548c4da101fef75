// The tool's module questions on Windows (and under wine).
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "system.h"

namespace vexa::cli::sys {
namespace {

// What vexa.dll asks for (link/transport_win.cpp).
constexpr const char* kTransportFile = "Tevra.dll";
// The name that vexaLibrary gives GetModuleHandleA: only a module already loaded under this name
// counts, and nothing is loaded to find it.
constexpr const char* kLibraryFile = "vexa.dll";
// Where the package puts the virtual reader, relative to the tool (the
// build gives it from the install layout, cmake/Install.cmake).
constexpr const char* kPackagedVirtualReader = VEXA_CLI_PACKAGED_VIRTUAL_READER;
// The fixed part of a version resource: its signature, then the file
// version as two DWORDs (major.minor, patch.build).
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
// Splits a version DWORD into halves, high then low: 0x00010002 gives 1 and 2.
constexpr int kHalfWordBits = 16;
constexpr DWORD kLowHalf = 0xFFFF;
constexpr char kPathSeparator = ';';

// Turns a Windows error code into the system's message, trimmed of trailing line breaks, blanks
// and full stops, with the code appended; when FormatMessageA gives no text, only " (Windows error
// N)" remains.
std::string errorText(DWORD code) {
  char* text = nullptr;
  FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string out = text != nullptr ? text : "";
  LocalFree(text);
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  // Messages written for a file name to be put in.
  for (auto at = out.find("%1"); at != std::string::npos; at = out.find("%1"))
    out.replace(at, 2, "the file");
  return out + " (Windows error " + std::to_string(code) + ")";
}

// A null module names this program's own executable; the count GetModuleFileNameA returns sets the
// length, so a failed call (0) gives an empty string.
std::string moduleFile(HMODULE module) {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  return std::string(path, n);
}

// "C:\\a\\b.dll" gives "C:\\a"; a name without a separator gives an empty directory.
std::string directoryOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Adds a backslash only when the directory lacks a trailing separator: "C:\\" and "Tevra.dll" give
// "C:\\Tevra.dll".
std::string joined(const std::string& dir, const char* file) {
  if (dir.empty()) return file;
  const char last = dir.back();
  return dir + (last == '\\' || last == '/' ? "" : "\\") + file;
}

bool isFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Compared without regard to case and at equal length, so "C:\\Windows" matches "c:\\windows" but
// not "C:\\Windows\\"; an empty directory matches nothing.
bool sameDirectory(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && _strnicmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Takes GetSystemDirectoryA or GetWindowsDirectoryA, which share this signature.
std::string windowsDirectory(UINT(WINAPI* get)(LPSTR, UINT)) {
  char path[MAX_PATH] = {};
  const UINT n = get(path, MAX_PATH);
  return std::string(path, n);
}

// The places LoadLibrary searches for a bare name, in order (the standard
// search order with safe DLL search mode, which is on by default).
std::vector<Place> searchOrder() {
  std::vector<std::pair<std::string, std::string>> dirs = {
      {"the program's directory", directoryOf(moduleFile(nullptr))},
      {"the system directory", windowsDirectory(GetSystemDirectoryA)},
      {"the 16-bit system directory", joined(windowsDirectory(GetWindowsDirectoryA), "System")},
      {"the Windows directory", windowsDirectory(GetWindowsDirectoryA)},
  };
  char current[MAX_PATH] = {};
  dirs.push_back(
      {"the current directory", std::string(current, GetCurrentDirectoryA(MAX_PATH, current))});
  // The first call, with no buffer, gives the size with its terminator; the second gives the
  // characters copied without it, so the resize drops the terminator. An unset PATH gives size 0
  // and no PATH entries.
  const DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
  std::string path(size, '\0');
  path.resize(GetEnvironmentVariableA("PATH", path.data(), size));
  std::size_t start = 0;
  // The `<=` lets the entry after the last separator be read; empty entries are skipped, so "a;;b"
  // gives a and b.
  while (start <= path.size()) {
    const auto end = std::min(path.find(kPathSeparator, start), path.size());
    if (end > start) dirs.push_back({"PATH", path.substr(start, end - start)});
    start = end + 1;
  }
  std::vector<Place> places;
  for (const auto& [what, dir] : dirs) {
    const std::string candidate = joined(dir, kTransportFile);
    Place place{what, dir, isFile(candidate), kUnknownBits};
    if (place.present) place.bits = bitsOfFile(candidate);
    places.push_back(place);
  }
  return places;
}

// "1.0.0" from a module's version resource; empty without one.
std::string versionOf(HMODULE module) {
  // Scans the resource four bytes at a time for the signature instead of walking its structure.
  // With words[2] = 0x00010002 and words[3] = 0x00030004 the result is "1.2.3": the build number
  // is left out.
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(VS_VERSION_INFO), MAKEINTRESOURCEA(16));
  if (found == nullptr) return {};
  const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
  const DWORD size = SizeofResource(module, found);
  if (data == nullptr) return {};
  for (DWORD at = 0; at + 4 * sizeof(std::uint32_t) <= size; at += sizeof(std::uint32_t)) {
    std::uint32_t words[4];
    std::memcpy(words, data + at, sizeof words);
    if (words[0] != kFixedInfoSignature) continue;
    // words[1]: the structure's version; words[2], words[3]: the file version.
    return std::to_string(words[2] >> kHalfWordBits) + "." + std::to_string(words[2] & kLowHalf) +
           "." + std::to_string(words[3] >> kHalfWordBits);
  }
  return {};
}

// Stops the system from showing an error box for a missing or bad file; the load's error is saved
// before the mode is restored and set again, so callers still read it with GetLastError.
HMODULE loadQuietly(const char* file, DWORD flags) {
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryExA(file, nullptr, flags);
  const DWORD error = GetLastError();
  SetErrorMode(previous);
  SetLastError(error);
  return module;
}

}  // namespace

const char* transportFileName() { return kTransportFile; }

bool hasBridge() { return programBits() == k64Bits; }

LibraryFile vexaLibrary() {
  HMODULE module = GetModuleHandleA(kLibraryFile);
  if (module == nullptr) return {};
  return {moduleFile(module), versionOf(module)};
}

// The places are gathered first, so they are reported even when the transport is already loaded.
// On a failed load, path is the first place holding the file, and wrongBitness comes from
// ERROR_BAD_EXE_FORMAT or that file's header. A loaded module is not freed.
TransportLookup findTransport() {
  TransportLookup found;
  found.places = searchOrder();
  if (HMODULE loaded = GetModuleHandleA(kTransportFile)) {
    found.module = loaded;
    found.path = moduleFile(loaded);
    found.how = "already loaded in this process";
    return found;
  }
  // Flags 0: the plain bare-name search.
  HMODULE module = loadQuietly(kTransportFile, 0);
  if (module == nullptr) {
    const DWORD error = GetLastError();
    found.problem = errorText(error);
    found.wrongBitness = error == ERROR_BAD_EXE_FORMAT;
    for (const Place& p : found.places) {
      if (p.present) {
        found.path = joined(p.directory, kTransportFile);
        // Under wine the loader passes over a DLL of the other bitness.
        found.wrongBitness = found.wrongBitness || p.bits != programBits();
        break;
      }
    }
    return found;
  }
  found.module = module;
  found.path = moduleFile(module);
  found.how = "the system's search";
  for (const Place& p : found.places) {
    // `how` becomes the first place whose directory is the loaded file's, and stays "the system's
    // search" when none is.
    if (sameDirectory(p.directory, directoryOf(found.path))) {
      found.how = p.what;
      break;
    }
  }
  return found;
}

void* findFunction(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

// The name is compared without regard to case: "C:\\x\\tevra.DLL" passes, "Tevra64.dll" is refused
// before anything is loaded.
std::string keepTransportLoaded(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (_stricmp(name.c_str(), kTransportFile) != 0)
    return std::string("its file name is not ") + kTransportFile + ", so the library's load of " +
           kTransportFile + " would not find it";
  // Its own directory is searched for what it needs.
  if (loadQuietly(path.c_str(), LOAD_WITH_ALTERED_SEARCH_PATH) == nullptr)
    return errorText(GetLastError());
  return {};
}

// Null when the search finds no loadable transport.
void* pinTransport() { return loadQuietly(kTransportFile, 0); }

// The packaged location is tried before a Tevra.dll beside the program; an empty program directory
// makes joined return the bare names.
std::string virtualReaderPath() {
  const std::string dir = directoryOf(moduleFile(nullptr));
  for (const char* candidate : {kPackagedVirtualReader, kTransportFile}) {
    const std::string path = joined(dir, candidate);
    if (isFile(path)) return path;
  }
  return {};
}

// Sets both the process's environment block and the C runtime's copy, so code reading either
// GetEnvironmentVariable or getenv sees the value.
void setEnvironment(const char* name, const std::string& value) {
  SetEnvironmentVariableA(name, value.c_str());
  _putenv_s(name, value.c_str());
}

}  // namespace vexa::cli::sys
