// A transport that does not keep itself loaded, as a reader's own transport
// need not: the library's release after each exchange unloads it, and the
// next exchange loads it again. It answers every frame at once with status 0
// and no data. For the pinning benchmark (unpinned_bench, docs/using.md).
#include <stdint.h>
#include <string.h>

#include "vexa.h"

namespace {
// Start mark, address, LEN, status 0, XOR, end mark.
constexpr uint8_t kReply[] = {0xAA, 0x00, 0x01, 0x00, 0x01, 0xBB};
constexpr int32_t kReplySize = sizeof kReply;
}  // namespace

extern "C" int32_t VEXA_CALL hidWriteData(int32_t, int32_t length, uint8_t*) { return length; }

extern "C" int32_t VEXA_CALL hidReadData(int32_t, int32_t size, uint8_t* reply) {
  const int32_t n = size < kReplySize ? size : kReplySize;
  memcpy(reply, kReply, static_cast<size_t>(n));
  return n;
}
