// The codes of ISO/IEC 15693 requests and replies: what the error codes a
// tag answers with mean, and which requests change a tag for good.
#pragma once

#include <cstdint>
#include <string>

#include "hex.h"

namespace vexa::cli {

// The error code's meaning ("the block is already locked").
std::string tagErrorMeaning(std::uint8_t code);

// A request that changes a tag for good: the standard's lock requests, and
// the custom requests of NXP's ICODE tags that cannot be undone.
struct LastingRequest {
  std::uint8_t code;
  std::uint8_t maker;  // 0 for the standard's requests
  const char* name;
};
// The lasting request `request` (flags, command code, ...) is, if any.
const LastingRequest* lastingRequest(const Bytes& request);

}  // namespace vexa::cli
