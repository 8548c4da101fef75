// The codes of ISO/IEC 15693 requests and replies.
#include "procedures/iso15693_codes.h"

namespace vexa::cli {
namespace {

// The error codes of ISO/IEC 15693-3, which a tag sends with the error flag.
struct TagError {
  std::uint8_t code;
  const char* meaning;
};
constexpr TagError kTagErrors[] = {
    {0x01, "the command is not supported"},
    {0x02, "the command is not recognised (format error)"},
    {0x03, "the option is not supported"},
    {0x0F, "unknown error"},
    {0x10, "the block is not available"},
    {0x11, "the block is already locked"},
    {0x12, "the block is locked: its content cannot be changed"},
    {0x13, "the block could not be programmed"},
    {0x14, "the block could not be locked"},
};

// The lasting requests (maker code 04, NXP, follows the command code).
constexpr std::size_t kCommandCodeAt = 1;
constexpr std::size_t kMakerCodeAt = 2;
constexpr std::uint8_t kFirstCustomCode = 0xA0;
constexpr std::uint8_t kMakerNxp = 0x04;
constexpr LastingRequest kLastingRequests[] = {
    {0x22, 0, "Lock Block"},
    {0x28, 0, "Lock AFI"},
    {0x2A, 0, "Lock DSFID"},
    {0xA4, kMakerNxp, "Lock EAS"},
    {0xB5, kMakerNxp, "Lock Password"},
    {0xB7, kMakerNxp, "Lock Page Protection Condition"},
    {0xB9, kMakerNxp, "Destroy"},
    {0xBB, kMakerNxp, "64-bit Password Protection"},
};

}  // namespace

const LastingRequest* lastingRequest(const Bytes& request) {
  const std::uint8_t code = request[kCommandCodeAt];
  const bool custom = code >= kFirstCustomCode;
  if (custom && request.size() <= kMakerCodeAt) return nullptr;
  for (const LastingRequest& r : kLastingRequests) {
    if (r.code == code && (!custom || r.maker == request[kMakerCodeAt])) return &r;
  }
  return nullptr;
}

std::string tagErrorMeaning(std::uint8_t code) {
  for (const TagError& e : kTagErrors) {
    if (e.code == code) return e.meaning;
  }
  return code >= 0xA0 && code <= 0xDF ? "an error of the tag's maker"
                                      : "an error code the standard does not define";
}

}  // namespace vexa::cli
