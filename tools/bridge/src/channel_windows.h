// The bridge's private channel to its host, for both of its ends: one block
// of shared memory (protocol.h) and two events, "posted" (the bridge has put
// a message in a slot) and "answered" (the host has answered). Nothing is
// named: the host inherits the handles, and only those.
//
// Each side waits for the other by watching the block for a few tens of
// microseconds (the host's answer to a fast call, the read that follows a
// write, come within that), then sleeps on its event, saying so in the
// block; the other side signals the event only then. Every wait is bounded
// in time and ends too when the process at the other end exits.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "host_arguments.h"
#include "protocol.h"

namespace vexa::bridge {

// The handle whose value the host was given on its command line.
HANDLE inheritedHandle(std::uint32_t value);

class Channel {
 public:
  Channel() = default;
  ~Channel() { close(); }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // ---- the application's end ----
  // A new block and events, and a handle of this process for the host to
  // watch; none of them inheritable.
  bool create(std::string& problem);
  // Starts `host` with `transport`: the four handles are made inheritable
  // for the moment of its creation, and it is given those alone. `process`
  // receives the host's handles.
  bool startHost(const std::string& host, const std::string& transport,
                 PROCESS_INFORMATION& process, std::string& problem);
  // Waits for the host's greeting.
  std::optional<Hello> awaitHello(HANDLE host, DWORD limitMs, std::string& problem);
  // Puts the message in its slot and wakes the host; returns its number.
  std::uint32_t post(const Message& message);
  // Waits until the host has answered message `number` of `kind`'s slot.
  bool awaitAnswer(Kind kind, std::uint32_t number, HANDLE host, DWORD limitMs,
                   std::string& problem);
  // Waits until the host has taken the last write posted (its slot is then
  // free again).
  bool awaitWriteTaken(HANDLE host, DWORD limitMs, std::string& problem);
  std::optional<Answer> answer(const Message& message) const;

  // ---- the host's end ----
  // Maps the block whose handles the host was given; checks it is ours.
  bool attach(const HostArguments& arguments, std::string& problem);
  void greet(const Hello& hello);
  // The next message in the order posted, waiting for it as long as the
  // application lives: its kind, or nullopt when the application has gone.
  std::optional<Kind> awaitPosted(HANDLE application);
  // The message in `kind`'s slot, or nullopt when it is not well formed.
  std::optional<Message> message(Kind kind) const;
  // Answers the next message, which is of `kind`.
  void answer(Kind kind, const Answer& answer);

  void close();

 private:
  // Watches the block until `done()` holds, then sleeps on the "answered"
  // event, until `watched` exits or the limit passes.
  template <typename Done>
  bool awaitAnswered(Done done, HANDLE watched, DWORD limitMs, std::string& problem);
  std::optional<Kind> nextPosted() const;

  HANDLE mapping_ = nullptr;
  HANDLE posted_ = nullptr;
  HANDLE answered_ = nullptr;
  HANDLE self_ = nullptr;  // the application's process, for the host to watch
  Block* block_ = nullptr;
  // The number of the last message posted (the bridge's end) or answered
  // (the host's end); messages are numbered 1, 2, ... across both slots.
  std::uint32_t last_ = 0;
  std::uint32_t lastWrite_ = 0;  // the number of the last write posted
};

}  // namespace vexa::bridge
