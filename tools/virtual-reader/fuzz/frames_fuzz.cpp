// Command frames against the built-in field. The first byte chooses how the
// rest is read: even, the rest is one frame exactly as received (the frame
// checks); odd, the rest is a run of commands (code, field count, fields),
// each wrapped in a well-formed frame so that it reaches its handler. One
// reader serves every input: card states, selections and memory carry over.
// Every reply must be a well-formed frame.
#include <cstddef>
#include <cstdint>

#include "field/default_field.h"
#include "reader/virtual_reader.h"

namespace {

using vexa::virtual_reader::Bytes;
using vexa::virtual_reader::ByteView;
using vexa::virtual_reader::VirtualReader;

constexpr std::uint8_t kStart = 0xAA;
constexpr std::uint8_t kEnd = 0xBB;
constexpr std::size_t kReplyOverhead = 5;  // start, address, LEN, XOR, end
constexpr std::size_t kLenAt = 2;
constexpr std::size_t kMaxReply = 255 + kReplyOverhead;
// Inputs after which the field goes back to the factory: long runs would
// otherwise lock every block for good and explore nothing more.
constexpr unsigned kInputsPerField = 10000;

VirtualReader& reader() {
  static VirtualReader* r = [] {
    auto* made = new VirtualReader();
    vexa::virtual_reader::fillDefaultField(made->field);
    return made;
  }();
  return *r;
}

void checkReply(const Bytes& reply) {
  if (reply.empty()) return;  // a frame for another address
  if (reply.size() < kReplyOverhead + 1 || reply.size() > kMaxReply) __builtin_trap();
  if (reply.front() != kStart || reply.back() != kEnd) __builtin_trap();
  if (reply[kLenAt] + kReplyOverhead != reply.size()) __builtin_trap();
  std::uint8_t x = 0;
  for (std::size_t i = 1; i + 2 < reply.size(); ++i) x ^= reply[i];
  if (x != reply[reply.size() - 2]) __builtin_trap();
}

void exchange(ByteView frame) { checkReply(reader().exchange(frame).reply); }

Bytes wrap(std::uint8_t command, ByteView fields) {
  Bytes frame{kStart, 0x00, static_cast<std::uint8_t>(fields.size() + 1), command};
  frame.insert(frame.end(), fields.begin(), fields.end());
  std::uint8_t x = 0;
  for (std::size_t i = 1; i < frame.size(); ++i) x ^= frame[i];
  frame.push_back(x);
  frame.push_back(kEnd);
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static unsigned inputs = 0;
  if (++inputs % kInputsPerField == 0) {
    reader().field.cards.clear();
    vexa::virtual_reader::fillDefaultField(reader().field);
  }
  if (size == 0) return 0;
  const ByteView input(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    exchange(input);
    return 0;
  }
  std::size_t at = 0;
  while (at + 2 <= input.size()) {
    const std::uint8_t command = input[at];
    const std::size_t count = input[at + 1];
    at += 2;
    const std::size_t n = count < input.size() - at ? count : input.size() - at;
    exchange(wrap(command, input.subspan(at, n)));
    at += n;
  }
  return 0;
}
