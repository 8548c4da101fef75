/*
 * Implements system.h on Windows. Modules are found by address through GetModuleHandleExA and
 * named by GetModuleFileNameA. Libraries are loaded by full path so that their own directory is
 * searched, and error codes become system text. The log is a file handle opened for appending and
 * shared with other processes.
 */
#include <windows.h>

#include "system.h"

namespace vexa::spy::sys {
namespace {

// UNCHANGED_REFCOUNT looks this module up by the address of this function without adding a
// reference, so there is nothing to release afterwards.
HMODULE thisLibrary() {
  HMODULE self = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&thisLibrary), &self);
  return self;
}

std::string moduleFile(HMODULE module) {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  // A result of MAX_PATH means the name was cut short, and it gives an empty string just as a
  // failure does.
  return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
}

}  // namespace

std::string errorText(unsigned long code) {
  char* text = nullptr;
  FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string out = text != nullptr ? text : "";
  LocalFree(text);
  // Trims the message's trailing line break, spaces and period so that the code follows on the
  // same line, as in "... (Windows error 5)".
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  return out + " (Windows error " + std::to_string(code) + ")";
}

namespace {

// Counts "C:\x", "C:/x" and anything starting with a slash or backslash as absolute. A
// drive-relative "C:x" is not absolute, so it gets joined to this library's directory.
bool isAbsolute(const std::string& path) {
  const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool rooted = !path.empty() && (path[0] == '\\' || path[0] == '/');
  return drive || rooted;
}

}  // namespace

Library loadLibrary(const std::string& path) {
  Library library;
  // Its own dependencies are looked for in its own directory first, which
  // needs a full path.
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  // A full path too long for the buffer falls back to loading the name as given.
  const std::string absolute = n > 0 && n < MAX_PATH ? std::string(full, n) : path;
  library.handle = LoadLibraryExA(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library.handle == nullptr) {
    const DWORD code = GetLastError();
    library.problem = "cannot load " + path + ": " + errorText(code);
    if (code == ERROR_BAD_EXE_FORMAT) {
      library.problem += " (a library built for the other bitness)";
    }
  }
  return library;
}

void* findFunction(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string libraryPath(void* library) { return moduleFile(static_cast<HMODULE>(library)); }

std::string besideThisLibrary(const std::string& path) {
  if (path.empty() || isAbsolute(path)) return path;
  const std::string file = moduleFile(thisLibrary());
  const auto separator = file.find_last_of("\\/");
  // For "spy.ini", with this module at C:\App\spy.dll, the result is C:\App\spy.ini. When the
  // module's file cannot be named, the result is ".\spy.ini".
  return (separator == std::string::npos ? std::string(".") : file.substr(0, separator)) + '\\' +
         path;
}

void pinThisLibrary() {
  HMODULE self = nullptr;
  // The PIN flag keeps this module loaded until the process ends, whatever FreeLibrary calls
  // follow.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCSTR>(&pinThisLibrary), &self);
}

std::string environment(const char* name) {
  char value[MAX_PATH * 4];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  // An unset or empty variable returns 0. A value too long for the buffer returns the size it
  // needs, which is rejected the same way, so both give an empty string.
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

std::uint32_t processId() { return GetCurrentProcessId(); }
std::uint32_t threadId() { return GetCurrentThreadId(); }

bool LogFile::open(const std::string& path, std::string& problem) {
  // Created with the default security of the directory it is in (for a
  // file in the user's profile: the user, SYSTEM and administrators).
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    problem = "cannot open the log " + path + ": " + errorText(GetLastError());
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  isFile_ = true;
  return true;
}

void LogFile::append(const std::string& text) {
  // Until open succeeds, lines go to standard error.
  HANDLE out = isFile_ ? reinterpret_cast<HANDLE>(handle_) : GetStdHandle(STD_ERROR_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace vexa::spy::sys
