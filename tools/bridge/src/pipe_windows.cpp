/*
 * Wraps a single duplex, message-mode named pipe between two local processes of the same user. The
 * server end creates it with an owner-only DACL and waits for a client whose process id it
 * expects. The client end opens it and checks the server's process id. Every connect, send and
 * receive is overlapped and goes through finish(), which waits on the pipe's one event and on a
 * watched process, bounded by a time limit.
 */
#include "pipe_windows.h"

#include <memory>
#include <vector>

#include "protocol.h"
#include "system.h"

namespace vexa::bridge {
namespace sys = spy::sys;
namespace {

constexpr DWORD kOneInstance = 1;

// A security descriptor whose DACL grants the pipe to the current user
// alone.
class OwnerOnly {
 public:
  bool build(std::string& problem) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      problem = "cannot read this process's user: " + sys::errorText(GetLastError());
      return false;
    }
    DWORD size = 0;
    // A first call with no buffer only reports the size the TokenUser data needs.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool read = GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!read) {
      problem = "cannot read this process's user: " + sys::errorText(GetLastError());
      return false;
    }
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    // Room for the ACL header, one allowed ACE and the user's SID; with no other ACE in the DACL,
    // every other user is denied.
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) {
      problem = "cannot restrict the pipe to this user: " + sys::errorText(GetLastError());
      return false;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    return true;
  }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

bool Pipe::create(const std::string& name, std::string& problem) {
  close();
  OwnerOnly security;
  if (!security.build(problem)) return false;
  // FILE_FLAG_FIRST_PIPE_INSTANCE with one instance makes creation fail if a pipe of that name
  // already exists, so the pipe cannot be one that another process made first; remote clients are
  // refused.
  handle_ = CreateNamedPipeA(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      kOneInstance, kMaxMessage, kMaxMessage, 0, security.attributes());
  if (handle_ == INVALID_HANDLE_VALUE) {
    problem = "cannot create the pipe " + name + ": " + sys::errorText(GetLastError());
    return false;
  }
  // A manual-reset event: each operation resets it before starting, and the overlapped I/O sets it
  // on completion.
  event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return true;
}

bool Pipe::waitForClient(DWORD clientProcessId, HANDLE watched, DWORD limitMs,
                         std::string& problem) {
  ResetEvent(event_);
  overlapped_ = OVERLAPPED{};
  overlapped_.hEvent = event_;
  BOOL started = ConnectNamedPipe(handle_, &overlapped_);
  // A client that connected between creation and this call produces ERROR_PIPE_CONNECTED, which
  // counts as a started connect.
  if (!started && GetLastError() == ERROR_PIPE_CONNECTED) started = TRUE;
  DWORD unused = 0;
  if (!finish(started, unused, watched, limitMs, problem)) return false;
  ULONG client = 0;
  // The connected client must be the expected process, not some other process of the same user
  // that reached the pipe first.
  if (!GetNamedPipeClientProcessId(handle_, &client) || client != clientProcessId) {
    problem = "the pipe was opened by another process than the host";
    return false;
  }
  return true;
}

bool Pipe::open(const std::string& name, DWORD serverProcessId, std::string& problem) {
  close();
  handle_ =
      CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    problem = "cannot open the pipe " + name + ": " + sys::errorText(GetLastError());
    return false;
  }
  // The handle opens in byte read mode; switching to message mode makes each read return one whole
  // message.
  DWORD mode = PIPE_READMODE_MESSAGE;
  ULONG server = 0;
  if (!SetNamedPipeHandleState(handle_, &mode, nullptr, nullptr) ||
      !GetNamedPipeServerProcessId(handle_, &server) || server != serverProcessId) {
    problem = "the pipe " + name + " does not lead to the application";
    close();
    return false;
  }
  event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return true;
}

bool Pipe::send(std::string_view message, HANDLE watched, DWORD limitMs, std::string& problem) {
  ResetEvent(event_);
  overlapped_ = OVERLAPPED{};
  overlapped_.hEvent = event_;
  const BOOL started =
      WriteFile(handle_, message.data(), static_cast<DWORD>(message.size()), nullptr, &overlapped_);
  DWORD written = 0;
  if (!finish(started, written, watched, limitMs, problem)) return false;
  // In message mode a send is one message, so writing fewer bytes than given fails the send.
  if (written != message.size()) {
    problem = "the pipe took part of a message";
    return false;
  }
  return true;
}

bool Pipe::receive(std::string& message, HANDLE watched, DWORD limitMs, std::string& problem) {
  // Sized to the largest message first; a longer one fails with ERROR_MORE_DATA, which finish
  // leaves as the last error.
  message.resize(kMaxMessage);
  ResetEvent(event_);
  overlapped_ = OVERLAPPED{};
  overlapped_.hEvent = event_;
  const BOOL started =
      ReadFile(handle_, message.data(), static_cast<DWORD>(message.size()), nullptr, &overlapped_);
  DWORD read = 0;
  if (!finish(started, read, watched, limitMs, problem)) {
    if (GetLastError() == ERROR_MORE_DATA) problem = "a message longer than any the bridge sends";
    return false;
  }
  // Shrunk to the length of the message received.
  message.resize(read);
  return true;
}

bool Pipe::finish(BOOL started, DWORD& transferred, HANDLE watched, DWORD limitMs,
                  std::string& problem) {
  // An operation that completed at once returns TRUE and still sets the event, so it goes through
  // the same wait.
  if (!started && GetLastError() != ERROR_IO_PENDING) {
    const DWORD code = GetLastError();
    problem = code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED
                  ? "the pipe is broken: the other end has gone"
                  : "the pipe failed: " + sys::errorText(code);
    // Restored because building the text may change the last error, and receive reads it
    // afterwards.
    SetLastError(code);
    return false;
  }
  HANDLE waits[] = {event_, watched};
  // With no watched process, only the event is waited on.
  const DWORD count = watched != nullptr ? 2 : 1;
  const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, limitMs);
  if (woke != WAIT_OBJECT_0) {
    // The operation is cancelled and then waited for, so once this returns the system no longer
    // writes to overlapped_ or to the buffer.
    CancelIoEx(handle_, &overlapped_);
    GetOverlappedResult(handle_, &overlapped_, &transferred, TRUE);
    problem = woke == WAIT_TIMEOUT ? "no answer within " + std::to_string(limitMs) + " ms"
                                   : "the process at the other end has exited";
    return false;
  }
  if (!GetOverlappedResult(handle_, &overlapped_, &transferred, FALSE)) {
    const DWORD code = GetLastError();
    problem = code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED
                  ? "the pipe is broken: the other end has gone"
                  : "the pipe failed: " + sys::errorText(code);
    SetLastError(code);
    return false;
  }
  return true;
}

void Pipe::close() {
  // The empty marks differ: INVALID_HANDLE_VALUE for the pipe and null for the event.
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  if (event_ != nullptr) CloseHandle(event_);
  handle_ = INVALID_HANDLE_VALUE;
  event_ = nullptr;
}

}  // namespace vexa::bridge
