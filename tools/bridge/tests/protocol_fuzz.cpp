// libFuzzer target: whatever arrives from the pipe, the host's and the
// bridge's decoders either refuse it or give back what re-encodes to it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol.h"

using namespace vexa::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  if (const auto request = decodeRequest(message)) {
    if (encodeRequest(*request) != message) std::abort();
    if (const auto answer = decodeAnswer(message, *request)) std::abort();
  }
  if (const auto hello = decodeHello(message)) {
    if (encodeHello(*hello) != message) std::abort();
  }
  Request read;
  read.kind = Kind::read;
  read.count = 248;
  read.bytes.assign(248, '\0');
  if (const auto answer = decodeAnswer(message, read)) {
    if (answer->bytes.size() != read.bytes.size() || encodeAnswer(*answer) != message) {
      std::abort();
    }
  }
  return 0;
}
