#include "protocol.h"

namespace vexa::bridge {
namespace {

constexpr std::uint32_t kNullBufferFlag = 1;
constexpr std::size_t kWord = sizeof(std::uint32_t);
constexpr int kBitsPerByte = 8;

void putWord(std::string& out, std::uint32_t value) {
  for (std::size_t i = 0; i < kWord; ++i) {
    out += static_cast<char>((value >> (kBitsPerByte * i)) & 0xFF);
  }
}

// Reads little-endian words from the front of a message.
class Reader {
 public:
  explicit Reader(std::string_view message) : rest_(message) {}

  bool word(std::uint32_t& value) {
    if (rest_.size() < kWord) return false;
    value = 0;
    for (std::size_t i = 0; i < kWord; ++i) {
      value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(rest_[i]))
               << (kBitsPerByte * i);
    }
    rest_.remove_prefix(kWord);
    return true;
  }
  bool integer(std::int32_t& value) {
    std::uint32_t raw = 0;
    if (!word(raw)) return false;
    value = static_cast<std::int32_t>(raw);
    return true;
  }
  bool kind(Kind expected) {
    std::uint32_t raw = 0;
    return word(raw) && raw == static_cast<std::uint32_t>(expected);
  }
  // The rest of the message, which must be exactly `count` bytes long.
  bool bytes(std::uint32_t count, std::string& out) {
    if (rest_.size() != count) return false;
    out.assign(rest_);
    rest_ = {};
    return true;
  }

 private:
  std::string_view rest_;
};

}  // namespace

std::optional<std::int32_t> carriedBytes(std::int32_t count, bool nullBuffer) {
  if (nullBuffer || count <= 0) return 0;
  if (count > kMaxBytes) return std::nullopt;
  return count;
}

std::string encodeRequest(const Request& request) {
  std::string out;
  putWord(out, static_cast<std::uint32_t>(request.kind));
  putWord(out, static_cast<std::uint32_t>(request.channel));
  putWord(out, static_cast<std::uint32_t>(request.count));
  putWord(out, request.nullBuffer ? kNullBufferFlag : 0);
  putWord(out, static_cast<std::uint32_t>(request.bytes.size()));
  out += request.bytes;
  return out;
}

std::string encodeAnswer(const Answer& answer) {
  std::string out;
  putWord(out, static_cast<std::uint32_t>(Kind::answer));
  putWord(out, static_cast<std::uint32_t>(answer.result));
  putWord(out, static_cast<std::uint32_t>(answer.bytes.size()));
  out += answer.bytes;
  return out;
}

std::string encodeHello(const Hello& hello) {
  std::string out;
  putWord(out, static_cast<std::uint32_t>(Kind::hello));
  putWord(out, kProtocolVersion);
  putWord(out, static_cast<std::uint32_t>(hello.status));
  const std::string_view text = std::string_view(hello.text).substr(0, kMaxText);
  putWord(out, static_cast<std::uint32_t>(text.size()));
  out += text;
  return out;
}

std::optional<Request> decodeRequest(std::string_view message) {
  Reader in(message);
  Request request;
  std::uint32_t kind = 0, flags = 0, byteCount = 0;
  if (!in.word(kind) || !in.integer(request.channel) || !in.integer(request.count) ||
      !in.word(flags) || !in.word(byteCount)) {
    return std::nullopt;
  }
  if (kind != static_cast<std::uint32_t>(Kind::write) &&
      kind != static_cast<std::uint32_t>(Kind::read)) {
    return std::nullopt;
  }
  if ((flags & ~kNullBufferFlag) != 0) return std::nullopt;
  request.kind = static_cast<Kind>(kind);
  request.nullBuffer = (flags & kNullBufferFlag) != 0;
  const auto expected = carriedBytes(request.count, request.nullBuffer);
  if (!expected || byteCount != static_cast<std::uint32_t>(*expected)) return std::nullopt;
  if (!in.bytes(byteCount, request.bytes)) return std::nullopt;
  return request;
}

std::optional<Answer> decodeAnswer(std::string_view message, const Request& request) {
  Reader in(message);
  Answer answer;
  std::uint32_t byteCount = 0;
  if (!in.kind(Kind::answer) || !in.integer(answer.result) || !in.word(byteCount)) {
    return std::nullopt;
  }
  const std::size_t expected = request.kind == Kind::read ? request.bytes.size() : 0;
  if (byteCount != expected || !in.bytes(byteCount, answer.bytes)) return std::nullopt;
  return answer;
}

std::optional<Hello> decodeHello(std::string_view message) {
  Reader in(message);
  Hello hello;
  std::uint32_t version = 0, textBytes = 0;
  if (!in.kind(Kind::hello) || !in.word(version) || version != kProtocolVersion ||
      !in.integer(hello.status) || !in.word(textBytes) || textBytes > kMaxText ||
      !in.bytes(textBytes, hello.text)) {
    return std::nullopt;
  }
  if (hello.status != Hello::ready && hello.status != Hello::noTransport) return std::nullopt;
  return hello;
}

}  // namespace vexa::bridge
