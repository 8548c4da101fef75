// The bridge's private pipe, for both of its ends: every operation is
// overlapped and bounded in time, and may also end when a watched process
// exits.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vexa::bridge {

// A time limit meaning: wait as long as it takes.
inline constexpr DWORD kNoLimit = INFINITE;

class Pipe {
 public:
  Pipe() = default;
  ~Pipe() { close(); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // The application's end: a new pipe of one instance that only this user's
  // processes on this machine can open, under a name no other pipe has.
  bool create(const std::string& name, std::string& problem);
  // Waits for the host to open the pipe; then checks that the process at
  // the other end is `clientProcessId`.
  bool waitForClient(DWORD clientProcessId, HANDLE watched, DWORD limitMs, std::string& problem);
  // The host's end: opens the pipe and checks that the process at the other
  // end is `serverProcessId`.
  bool open(const std::string& name, DWORD serverProcessId, std::string& problem);

  // One whole message each way. They fail, with the reason in `problem`,
  // when the pipe breaks, the limit passes or `watched` exits.
  bool send(std::string_view message, HANDLE watched, DWORD limitMs, std::string& problem);
  bool receive(std::string& message, HANDLE watched, DWORD limitMs, std::string& problem);

  bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  void close();

 private:
  // Waits for the overlapped operation begun on the pipe to complete.
  bool finish(BOOL started, DWORD& transferred, HANDLE watched, DWORD limitMs,
              std::string& problem);

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = nullptr;
  OVERLAPPED overlapped_{};
};

}  // namespace vexa::bridge
