/*
 * Windows versions of the platform calls: replacing a file by writing a freshly named temporary
 * and moving it over the target, UTF-8 paths turned into the ANSI code page, pinning the library,
 * file stamps from attribute data, and the process lock as a byte-range lock on the lock file,
 * whose first eight bytes hold the generation. acquire opens the lock handle once and keeps it
 * until the ProcessLock is destroyed; release only unlocks.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "transport/platform.h"

namespace vexa::virtual_reader {
namespace {

// Zero marks no handle: acquire stores a handle only after checking it against
// INVALID_HANDLE_VALUE.
constexpr std::intptr_t kNoHandle = 0;
constexpr int kDwordBits = 32;
// Given as both halves of the lock length, so the lock covers every offset from zero.
constexpr DWORD kWholeFile = MAXDWORD;
constexpr const char* kTemporaryInfix = ".tmp.";
// Names taken by leftovers of killed writers are passed over.
constexpr int kTemporaryAttempts = 100;
// WriteFile takes a DWORD count, so larger contents go in chunks of 1 GiB.
constexpr std::size_t kMaxWrite = 1u << 30;

std::string lastErrorText(const std::string& what) {
  return what + ": Windows error " + std::to_string(GetLastError());
}

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// For example, high 1 and low 5 give 4294967301.
std::uint64_t joined(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << kDwordBits) | low;
}

}  // namespace

std::string replaceFileAtomically(const std::string& path, const std::string& contents) {
  // A name of its own beside the file, so that the move stays in one volume
  // and no other writer (thread or process) shares it.
  static std::atomic<unsigned> serial{0};
  std::string temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kTemporaryAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = path + kTemporaryInfix + std::to_string(GetCurrentProcessId()) + "." +
                std::to_string(serial.fetch_add(1));
    // CREATE_NEW fails with ERROR_FILE_EXISTS when the name is taken, and the loop tries the next
    // serial; any other error ends it. Share mode 0 keeps other opens out while writing.
    file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return lastErrorText(temporary);
  auto abandon = [&](const std::string& problem) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileA(temporary.c_str());
    return problem;
  };
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, kMaxWrite));
    if (!WriteFile(file, data, chunk, &n, nullptr)) return abandon(lastErrorText(temporary));
    data += n;
    left -= n;
  }
  // On the disk before it takes the old file's place.
  if (!FlushFileBuffers(file)) return abandon(lastErrorText(temporary));
  const BOOL closed = CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  if (!closed) return abandon(lastErrorText(temporary));
  // MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
  if (!MoveFileExA(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return abandon(lastErrorText(path));
  }
  return {};
}

std::string pathFromUtf8(const std::string& utf8) {
  if (utf8.empty()) return utf8;
  const int wide =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (wide <= 0) return utf8;  // not UTF-8: taken as it is
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), wide);
  const int narrow =
      WideCharToMultiByte(CP_ACP, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
  if (narrow <= 0) return utf8;
  std::string out(static_cast<std::size_t>(narrow), '\0');
  // Characters the ANSI code page lacks come out as its default character.
  WideCharToMultiByte(CP_ACP, 0, text.data(), wide, out.data(), narrow, nullptr, nullptr);
  return out;
}

void pinThisModule() {
  HMODULE self = nullptr;
  // FROM_ADDRESS finds the module holding this function; PIN keeps it loaded until the process
  // ends, whatever FreeLibrary calls follow.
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
  // In FILETIME's 100-nanosecond units; fileNumber stays 0.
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
  // Without LOCKFILE_FAIL_IMMEDIATELY this waits for the lock; the zeroed OVERLAPPED starts the
  // range at offset 0.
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
  // The zero OVERLAPPED offset reads the first eight bytes wherever the file pointer stands; a
  // new, empty lock file gives n = 0 and so generation 0.
  if (!ReadFile(handleOf(handle_), &value, sizeof value, &n, &at) || n != sizeof value) return 0;
  return value;
}

void ProcessLock::setGeneration(std::uint64_t generation) {
  DWORD n = 0;
  OVERLAPPED at{};
  WriteFile(handleOf(handle_), &generation, sizeof generation, &n, &at);
}

}  // namespace vexa::virtual_reader
