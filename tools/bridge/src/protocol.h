// The messages between the bridge (in the application) and its host
// process, one pipe message each (docs/bridge.md). Pure encoding and
// checking: everything read from the pipe is checked here before use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::bridge {

inline constexpr std::uint32_t kProtocolVersion = 1;
// The most bytes a request or an answer carries: a frame, or a read's
// buffer. The library's frames are at most 256 bytes and it reads 248.
inline constexpr std::int32_t kMaxBytes = 4096;
// The most bytes of text the host's greeting carries.
inline constexpr std::uint32_t kMaxText = 1024;

enum class Kind : std::uint32_t { write = 1, read = 2, answer = 3, hello = 4 };

// One call of the application's, to be made by the host. For a write,
// `bytes` is the frame; for a read, the caller's buffer as it was before
// the call, so that the host's read leaves the bytes it does not write as
// the caller had them. `nullBuffer`: the caller passed no buffer.
struct Request {
  Kind kind = Kind::write;
  std::int32_t channel = 0;
  std::int32_t count = 0;  // the write's length or the read's size
  bool nullBuffer = false;
  std::string bytes;
};

// The result of the real call and, for a read, the whole buffer after it.
struct Answer {
  std::int32_t result = 0;
  std::string bytes;
};

// The host's first message: whether it loaded the real transport, and
// its path or the reason it could not.
struct Hello {
  enum Status : std::int32_t { ready = 0, noTransport = 1 };
  std::int32_t status = ready;
  std::string text;
};

// How many bytes a request for `count` bytes carries, or nullopt when the
// bridge cannot carry them (more than kMaxBytes).
std::optional<std::int32_t> carriedBytes(std::int32_t count, bool nullBuffer);

std::string encodeRequest(const Request& request);
std::string encodeAnswer(const Answer& answer);
std::string encodeHello(const Hello& hello);

// Each returns nullopt for a message that is not exactly one well-formed
// message of its kind.
std::optional<Request> decodeRequest(std::string_view message);
// `request` is what the answer answers: a read's answer carries exactly as
// many bytes as its request did, a write's none.
std::optional<Answer> decodeAnswer(std::string_view message, const Request& request);
std::optional<Hello> decodeHello(std::string_view message);

// The largest message of any kind.
inline constexpr std::size_t kMaxMessage = 5 * sizeof(std::uint32_t) + kMaxBytes;

}  // namespace vexa::bridge
