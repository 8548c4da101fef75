// The tool's files on Windows (and under wine): CreateFile, GetFileType,
// ReadFile; a replacement created with CREATE_NEW beside the target, flushed
// with FlushFileBuffers and moved over it with MoveFileEx.
#include <windows.h>

#include "file_system.h"

namespace vexa::cli::files {
namespace {

// Windows accepts both kinds of slash, so temporaryBeside cuts the name at the last of either.
constexpr const char* kSeparators = "\\/";
constexpr unsigned kTemporaryAttempts = 100;
// ReadFile and WriteFile take a DWORD count: at most this much a call.
constexpr std::size_t kMostPerCall = 1u << 30;

// Common codes become the shared phrases that the POSIX side also gives. Any other code gets the
// system's text, with the trailing newline, spaces and period stripped and the first letter
// lowered, and then the code: "Xyz.\r\n" becomes "xyz (Windows error N)". If FormatMessageA gives
// no text, only " (Windows error N)" is left.
std::string reasonOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return kNoSuchFile;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return kPermissionDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "the disk is full";
    default:
      break;
  }
  char* text = nullptr;
  FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string out = text != nullptr ? text : "";
  LocalFree(text);
  while (!out.empty() &&
         (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  if (!out.empty()) out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
  return out + " (Windows error " + std::to_string(error) + ")";
}

// Any disk file counts as regular. Unknown and remote types, and a failed GetFileType, become
// kOther.
Kind kindOfHandle(HANDLE file) {
  switch (GetFileType(file)) {
    case FILE_TYPE_DISK:
      return Kind::kRegular;
    case FILE_TYPE_PIPE:
      return Kind::kPipe;
    case FILE_TYPE_CHAR:
      return Kind::kDevice;
    default:
      return Kind::kOther;
  }
}

}  // namespace

// A path with attributes is never reported as a pipe; a pipe is told only through an open handle,
// as Reader::kind does.
Kind kindOf(const std::string& path, std::string& problem) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Saved before CreateFileA, which sets the last error again; the reason given is therefore why
    // the attributes could not be read.
    const DWORD error = GetLastError();
    // A device name (NUL, CON) has no attributes to give; opening tells.
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      problem = reasonOf(error);
      return Kind::kMissing;
    }
    const Kind kind = kindOfHandle(file);
    CloseHandle(file);
    return kind;
  }
  // A directory is reported before any other attribute is checked.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::kDirectory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return Kind::kDevice;
  return Kind::kRegular;
}

Reader::~Reader() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Sharing reads and writes lets a file that another program holds open still be read.
std::string Reader::open(const std::string& path) {
  std::string problem;
  if (kindOf(path, problem) == Kind::kDirectory) return kIsDirectory;
  if (!problem.empty()) return problem;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return reasonOf(GetLastError());
  // An open that fails returns before this point, so handle_ never holds INVALID_HANDLE_VALUE; -1
  // means only "not open", which the destructor and kind() test for.
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return {};
}

Kind Reader::kind() const {
  if (handle_ == -1) return Kind::kOther;
  return kindOfHandle(reinterpret_cast<HANDLE>(handle_));
}

std::ptrdiff_t Reader::read(char* into, std::size_t size, std::string& problem) {
  DWORD got = 0;
  // A request above 1 GiB is cut to 1 GiB; callers treat a short count as a partial read and ask
  // again.
  const DWORD wanted = static_cast<DWORD>(size < kMostPerCall ? size : kMostPerCall);
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), into, wanted, &got, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE) return 0;  // the writer closed its end
    problem = reasonOf(error);
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

// Unlike the POSIX version, `path` is used as given: no symbolic link is followed before the kind
// is asked or the temporary name is made.
std::string replaceWhole(const std::string& path, std::string_view bytes) {
  std::string problem;
  const Kind kind = kindOf(path, problem);
  if (kind == Kind::kDirectory) return kIsDirectory;
  if (kind != Kind::kRegular && kind != Kind::kMissing) return kIsDevice;
  problem.clear();  // a target not there yet is no problem
  std::string temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  // CREATE_NEW fails with ERROR_FILE_EXISTS when a name is taken, and only then is the next
  // attempt number tried. Any other failure ends the loop at once. Share mode 0 keeps other
  // programs out of the temporary file while it is written.
  for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE && attempt < kTemporaryAttempts;
       ++attempt) {
    temporary = temporaryBeside(path, kSeparators, GetCurrentProcessId(), attempt);
    file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
      return "cannot create a file beside it: " + reasonOf(GetLastError());
  }
  if (file == INVALID_HANDLE_VALUE)
    return "cannot create a file beside it: every name tried is taken";
  // WriteFile may take fewer bytes than it was given, so the loop goes on from where it stopped. A
  // write that takes zero bytes becomes an error, so the loop cannot spin forever.
  while (problem.empty() && !bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk =
        static_cast<DWORD>(bytes.size() < kMostPerCall ? bytes.size() : kMostPerCall);
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      problem = reasonOf(GetLastError());
    } else if (written == 0) {
      problem = "the file took no bytes";
    } else {
      bytes.remove_prefix(written);
    }
  }
  // Flushed before the move, so that the name never points at data that has not reached the disk.
  if (problem.empty() && !FlushFileBuffers(file)) problem = reasonOf(GetLastError());
  // Closed whether or not writing failed: the move and the delete both need the handle closed.
  CloseHandle(file);
  // MOVEFILE_WRITE_THROUGH makes the call return only once the move itself has been flushed.
  if (problem.empty() && !MoveFileExA(temporary.c_str(), path.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    problem = reasonOf(GetLastError());
  if (!problem.empty()) {
    DeleteFileA(temporary.c_str());
    return problem;
  }
  return {};
}

}  // namespace vexa::cli::files
