// What the bridge (in the application) and its host process share: one
// block of memory per host, mapped by both, with a slot for a write and a
// slot for a read, and the host's greeting (docs/bridge.md). The layout is
// made of fixed-width fields alone, so that the 64-bit bridge and the
// 32-bit host agree on it; protocol.cpp checks every offset at compile
// time. Everything taken from the block is copied out and checked here
// before use, on both sides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexa::bridge {

inline constexpr std::uint32_t kProtocolVersion = 2;
// The block's first word: says it is this bridge's block.
inline constexpr std::uint32_t kBlockMagic = 0x78425856;  // "VXBx"
// The most bytes a message or an answer carries: a frame, or a read's
// buffer. The library's frames are at most 256 bytes and it reads 248.
inline constexpr std::int32_t kMaxBytes = 4096;
// The most bytes of text the host's greeting carries.
inline constexpr std::uint32_t kMaxText = 1024;

enum class Kind : std::uint32_t { write = 1, read = 2 };

// One call of the application's, to be made by the host. For a write,
// `bytes` is the frame; for a read, the caller's buffer as it was before
// the call, so that the host's read leaves the bytes it does not write as
// the caller had them. `nullBuffer`: the caller passed no buffer.
//
// `answeredEarly` (writes only): the bridge has told the caller that the
// frame went out whole, without waiting for the real write. When the real
// transport then takes less, the host does not make the read that follows:
// it answers it with 0 and the buffer as it was.
struct Message {
  Kind kind = Kind::write;
  std::int32_t channel = 0;
  std::int32_t count = 0;  // the write's length or the read's size
  bool nullBuffer = false;
  bool answeredEarly = false;
  std::string bytes;
};

// The result of the real call and, for a read, the whole buffer after it.
struct Answer {
  std::int32_t result = 0;
  std::string bytes;
};

// The host's greeting: whether it loaded the real transport, and its path
// or the reason it could not.
struct Hello {
  enum Status : std::int32_t { ready = 0, noTransport = 1 };
  std::int32_t status = ready;
  std::string text;
};

// One call: the bridge fills the message and raises `posted`; the host
// makes the call, fills the answer and sets `answered` to `posted`.
struct Slot {
  std::uint32_t posted;    // the message's number (the bridge's)
  std::uint32_t answered;  // the number of the message last answered (the host's)
  std::int32_t channel;
  std::int32_t count;
  std::uint32_t flags;      // null buffer, answered early
  std::uint32_t byteCount;  // bytes of the message, then of the answer
  std::int32_t result;
  std::uint32_t reserved;
  std::uint8_t bytes[kMaxBytes];
};

struct Block {
  std::uint32_t magic;    // kBlockMagic, written by the bridge
  std::uint32_t version;  // kProtocolVersion
  std::uint32_t size;     // sizeof(Block)
  // The greeting: `greeted` is set once the rest is written.
  std::uint32_t greeted;
  std::int32_t helloStatus;
  std::uint32_t textLength;
  std::uint8_t text[kMaxText];
  // Set by each side while it sleeps on its event (rather than watching the
  // block): the other side then signals the event after writing.
  std::uint32_t bridgeWaiting;
  std::uint32_t hostWaiting;
  Slot write;
  Slot read;
};

// The bridge's side.
void initBlock(Block& block);
// How many bytes a message for `count` bytes carries, or nullopt when the
// bridge cannot carry them (more than kMaxBytes).
std::optional<std::int32_t> carriedBytes(std::int32_t count, bool nullBuffer);
// Fills the slot of the message's kind (not `posted`).
void putMessage(Block& block, const Message& message);
// The answer to `message` in its slot, or nullopt when it is not one: a
// read's answer carries exactly as many bytes as its message, a write's
// none.
std::optional<Answer> takeAnswer(const Block& block, const Message& message);
std::optional<Hello> takeHello(const Block& block);

// The host's side.
// Whether the block is one of this bridge's, of this layout.
bool blockIsOurs(const Block& block);
// The message in the slot of `kind`, or nullopt when it is not well formed.
std::optional<Message> takeMessage(const Block& block, Kind kind);
// Fills the slot of `kind` with the answer (not `answered`).
void putAnswer(Block& block, Kind kind, const Answer& answer);
// Fills the greeting (not `greeted`); the text is cut at kMaxText.
void putHello(Block& block, const Hello& hello);

Slot& slotOf(Block& block, Kind kind);
const Slot& slotOf(const Block& block, Kind kind);

}  // namespace vexa::bridge
