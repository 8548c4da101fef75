#include <windows.h>

#include "transport/platform.h"

namespace vexa::virtual_reader {
namespace {

constexpr std::intptr_t kNoHandle = 0;
constexpr int kDwordBits = 32;
constexpr DWORD kWholeFile = MAXDWORD;

std::string lastErrorText(const std::string& what) {
  return what + ": Windows error " + std::to_string(GetLastError());
}

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::uint64_t joined(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << kDwordBits) | low;
}

}  // namespace

std::string replaceFileAtomically(const std::string& path, const std::string& contents) {
  const std::string temporary = path + ".tmp." + std::to_string(GetCurrentProcessId());
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastErrorText(temporary);
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    DWORD n = 0;
    if (!WriteFile(file, data, static_cast<DWORD>(left), &n, nullptr)) {
      const std::string problem = lastErrorText(temporary);
      CloseHandle(file);
      DeleteFileA(temporary.c_str());
      return problem;
    }
    data += n;
    left -= n;
  }
  CloseHandle(file);
  if (!MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const std::string problem = lastErrorText(path);
    DeleteFileA(temporary.c_str());
    return problem;
  }
  return {};
}

void pinThisModule() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(&pinThisModule), &self);
}

// Windows has no file number without opening the file; size and time do.
FileStamp stampOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return {};
  FileStamp stamp;
  stamp.exists = true;
  stamp.size = joined(data.nFileSizeHigh, data.nFileSizeLow);
  stamp.modified = joined(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
  return stamp;
}

ProcessLock::ProcessLock(std::string path) : path_(std::move(path)), handle_(kNoHandle) {}

ProcessLock::~ProcessLock() {
  if (handle_ != kNoHandle) CloseHandle(handleOf(handle_));
}

std::string ProcessLock::acquire() {
  if (handle_ == kNoHandle) {
    HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lastErrorText(path_);
    handle_ = reinterpret_cast<std::intptr_t>(file);
  }
  OVERLAPPED at{};
  if (!LockFileEx(handleOf(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, kWholeFile, kWholeFile, &at)) {
    return lastErrorText(path_);
  }
  return {};
}

void ProcessLock::release() {
  if (handle_ == kNoHandle) return;
  OVERLAPPED at{};
  UnlockFileEx(handleOf(handle_), 0, kWholeFile, kWholeFile, &at);
}

std::uint64_t ProcessLock::generation() {
  std::uint64_t value = 0;
  DWORD n = 0;
  OVERLAPPED at{};
  if (!ReadFile(handleOf(handle_), &value, sizeof value, &n, &at) || n != sizeof value) return 0;
  return value;
}

void ProcessLock::setGeneration(std::uint64_t generation) {
  DWORD n = 0;
  OVERLAPPED at{};
  WriteFile(handleOf(handle_), &generation, sizeof generation, &n, &at);
}

}  // namespace vexa::virtual_reader
