// libFuzzer target: whatever the other process leaves in the shared block,
// the host's and the bridge's readers either refuse it or give back what,
// put into a fresh block, reads back the same; and they read nothing
// outside the block (AddressSanitizer: the block is allocated at its size).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "protocol.h"

using namespace vexa::bridge;

namespace {

constexpr std::size_t kSlotHeader = offsetof(Slot, bytes);
constexpr std::size_t kBlockHeader = offsetof(Block, text);
constexpr std::int32_t kReadSize = 248;

bool same(const Message& a, const Message& b) {
  return a.kind == b.kind && a.channel == b.channel && a.count == b.count &&
         a.nullBuffer == b.nullBuffer && a.answeredEarly == b.answeredEarly && a.bytes == b.bytes;
}

// Fills `to` from the front of the input, as far as it goes.
void take(const std::uint8_t*& data, std::size_t& size, void* to, std::size_t bytes) {
  const std::size_t n = std::min(size, bytes);
  std::memcpy(to, data, n);
  data += n;
  size -= n;
}

}  // namespace

// The input: the write slot's header, the read slot's header, the block's
// header, then bytes for both slots and the greeting's text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto block = std::make_unique<Block>();
  std::memset(block.get(), 0, sizeof(Block));
  take(data, size, &block->write, kSlotHeader);
  take(data, size, &block->read, kSlotHeader);
  take(data, size, block.get(), kBlockHeader);
  std::memcpy(block->write.bytes, data, std::min<std::size_t>(size, kMaxBytes));
  std::memcpy(block->read.bytes, data, std::min<std::size_t>(size, kMaxBytes));
  std::memcpy(block->text, data, std::min<std::size_t>(size, kMaxText));
  blockIsOurs(*block);

  for (Kind kind : {Kind::write, Kind::read}) {
    const auto message = takeMessage(*block, kind);
    if (!message) continue;
    auto fresh = std::make_unique<Block>();
    initBlock(*fresh);
    putMessage(*fresh, *message);
    const auto again = takeMessage(*fresh, kind);
    if (!again || !same(*again, *message)) std::abort();
    if (kind == Kind::read && message->answeredEarly) std::abort();
  }
  Message read;
  read.kind = Kind::read;
  read.count = kReadSize;
  read.bytes.assign(kReadSize, '\0');
  Message write;
  for (const Message* message : {&read, &write}) {
    const auto answer = takeAnswer(*block, *message);
    if (answer && answer->bytes.size() != (message == &read ? read.bytes.size() : 0)) std::abort();
  }
  if (const auto hello = takeHello(*block)) {
    auto fresh = std::make_unique<Block>();
    initBlock(*fresh);
    putHello(*fresh, *hello);
    const auto again = takeHello(*fresh);
    if (!again || again->status != hello->status || again->text != hello->text) std::abort();
  }
  return 0;
}
