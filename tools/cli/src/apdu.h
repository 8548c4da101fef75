// ISO/IEC 7816-4 status words, for showing APDU responses.
#pragma once

#include <cstdint>
#include <string>

#include "hex.h"
#include "invocation.h"

namespace vexa::cli {

inline constexpr std::size_t kStatusWordSize = 2;
inline constexpr std::size_t kApduHeaderSize = 4;

std::string statusWordMeaning(std::uint16_t sw);
// {"response": hex of all, "data": hex without the status word, "sw": "9000",
//  "sw_meaning": ...}; the status word only when the response holds one.
json apduResponseJson(ByteView response);
// "command", "response", and the status word with its meaning when
// `withStatusWord` and the response holds one, and the data as text.
void renderExchange(const Bytes& apdu, const Bytes& response, bool withStatusWord,
                    std::ostream& out);
// Throws UsageError unless `apdu` is `least` to `most` bytes.
void checkApduLength(const Bytes& apdu, std::size_t most);

}  // namespace vexa::cli
