/*
 * Copies calls, answers and the host's greeting into and out of the block that the bridge and its
 * host both map. Each put function writes one slot or the greeting, and cuts the bytes at
 * kMaxBytes or kMaxText. Each take function reads every field the other side may change just once,
 * through `once`, and checks flags and lengths against the rest of the message. Only after those
 * checks does it copy the bytes into an owned string; anything malformed gives nullopt. The
 * static_asserts fix every offset, so the two bitnesses build the same layout.
 */
#include "protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vexa::bridge {

// The same numbers in the 64-bit bridge and the 32-bit host: the layout is
// the same on both sides.
static_assert(alignof(Block) == 4 && alignof(Slot) == 4);
// `channel` comes after the two 4-byte counters `posted` and `answered`, so it sits at 8. Any
// padding would move it and fail the build.
static_assert(offsetof(Slot, channel) == 8 && offsetof(Slot, byteCount) == 20);
static_assert(offsetof(Slot, result) == 24 && offsetof(Slot, bytes) == 32);
static_assert(sizeof(Slot) == 32 + kMaxBytes);
// `greeted` follows magic, version and size, which are 4 bytes each, so it sits at 12.
static_assert(offsetof(Block, greeted) == 12 && offsetof(Block, text) == 24);
static_assert(offsetof(Block, bridgeWaiting) == 24 + kMaxText);
static_assert(offsetof(Block, write) == 32 + kMaxText);
static_assert(offsetof(Block, read) == 32 + kMaxText + sizeof(Slot));
static_assert(sizeof(Block) == 32 + kMaxText + 2 * sizeof(Slot));

namespace {

// These are the bits of Slot::flags. takeMessage refuses a slot that has any other bit set.
constexpr std::uint32_t kNullBuffer = 1;
constexpr std::uint32_t kAnsweredEarly = 2;

// One read of a field the other process may change at any time: each is
// read once, into a local, and only the local is checked and used.
template <typename T>
T once(const T& field) {
  // Going through a volatile pointer makes the compiler do exactly this one load. A checked value
  // can then never be loaded again later and differ from what was checked.
  return *static_cast<const volatile T*>(&field);
}

}  // namespace

Slot& slotOf(Block& block, Kind kind) { return kind == Kind::write ? block.write : block.read; }
const Slot& slotOf(const Block& block, Kind kind) {
  return kind == Kind::write ? block.write : block.read;
}

// Zeroing first clears posted, answered, greeted and both waiting words, so no slot looks posted
// and no greeting looks written.
void initBlock(Block& block) {
  std::memset(&block, 0, sizeof block);
  block.magic = kBlockMagic;
  block.version = kProtocolVersion;
  block.size = sizeof(Block);
}

bool blockIsOurs(const Block& block) {
  return once(block.magic) == kBlockMagic && once(block.version) == kProtocolVersion &&
         once(block.size) == sizeof(Block);
}

// For example, (6, false) gives 6, (6, true) gives 0, (-1, false) gives 0, and (4097, false) gives
// nullopt.
std::optional<std::int32_t> carriedBytes(std::int32_t count, bool nullBuffer) {
  if (nullBuffer || count <= 0) return 0;
  if (count > kMaxBytes) return std::nullopt;
  return count;
}

void putMessage(Block& block, const Message& message) {
  Slot& slot = slotOf(block, message.kind);
  slot.channel = message.channel;
  slot.count = message.count;
  slot.flags =
      (message.nullBuffer ? kNullBuffer : 0) | (message.answeredEarly ? kAnsweredEarly : 0);
  // The count is stored as given even when the bytes are cut, so takeMessage would refuse a
  // message cut here.
  const std::size_t n = std::min<std::size_t>(message.bytes.size(), kMaxBytes);
  slot.byteCount = static_cast<std::uint32_t>(n);
  std::memcpy(slot.bytes, message.bytes.data(), n);
}

std::optional<Message> takeMessage(const Block& block, Kind kind) {
  const Slot& slot = slotOf(block, kind);
  Message message;
  message.kind = kind;
  message.channel = once(slot.channel);
  message.count = once(slot.count);
  const std::uint32_t flags = once(slot.flags);
  const std::uint32_t byteCount = once(slot.byteCount);
  // A read slot may carry only the null-buffer bit. A read marked answered early is refused.
  const std::uint32_t known = kind == Kind::write ? kNullBuffer | kAnsweredEarly : kNullBuffer;
  if ((flags & ~known) != 0) return std::nullopt;
  message.nullBuffer = (flags & kNullBuffer) != 0;
  message.answeredEarly = (flags & kAnsweredEarly) != 0;
  const auto expected = carriedBytes(message.count, message.nullBuffer);
  // The byte count must match exactly. A count of 6 with a buffer accepts 6 bytes and refuses 5 or
  // 7.
  if (!expected || byteCount != static_cast<std::uint32_t>(*expected)) return std::nullopt;
  // `byteCount` has already been checked against at most kMaxBytes, so this copy stays inside
  // `bytes`.
  message.bytes.assign(reinterpret_cast<const char*>(slot.bytes), byteCount);
  return message;
}

void putAnswer(Block& block, Kind kind, const Answer& answer) {
  Slot& slot = slotOf(block, kind);
  slot.result = answer.result;
  const std::size_t n = std::min<std::size_t>(answer.bytes.size(), kMaxBytes);
  slot.byteCount = static_cast<std::uint32_t>(n);
  std::memcpy(slot.bytes, answer.bytes.data(), n);
}

std::optional<Answer> takeAnswer(const Block& block, const Message& message) {
  const Slot& slot = slotOf(block, message.kind);
  Answer answer;
  answer.result = once(slot.result);
  const std::uint32_t byteCount = once(slot.byteCount);
  // A read's answer carries the whole buffer: for a read of 248 it must carry 248 bytes. A write's
  // answer must carry 0.
  const std::size_t expected = message.kind == Kind::read ? message.bytes.size() : 0;
  if (byteCount != expected) return std::nullopt;
  answer.bytes.assign(reinterpret_cast<const char*>(slot.bytes), byteCount);
  return answer;
}

void putHello(Block& block, const Hello& hello) {
  block.helloStatus = hello.status;
  const std::size_t n = std::min<std::size_t>(hello.text.size(), kMaxText);
  block.textLength = static_cast<std::uint32_t>(n);
  std::memcpy(block.text, hello.text.data(), n);
}

std::optional<Hello> takeHello(const Block& block) {
  Hello hello;
  hello.status = once(block.helloStatus);
  const std::uint32_t textLength = once(block.textLength);
  // The length is bounded before the copy, and the status must be one of the two known values.
  if (textLength > kMaxText) return std::nullopt;
  if (hello.status != Hello::ready && hello.status != Hello::noTransport) return std::nullopt;
  hello.text.assign(reinterpret_cast<const char*>(block.text), textLength);
  return hello;
}

}  // namespace vexa::bridge
