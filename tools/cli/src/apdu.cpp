/*
 * Puts ISO/IEC 7816-4 status words into short phrases and shows APDU exchanges as JSON or as text
 * fields. apduResponseJson and renderExchange both take the last two bytes of a response as the
 * status word, high byte first, and pass it to statusWordMeaning. checkApduLength refuses a
 * command that is shorter than the header or longer than the caller's bound.
 */
#include "apdu.h"

#include "errors.h"
#include "table.h"

namespace vexa::cli {
namespace {

constexpr std::uint16_t kHighByte = 0xFF00;
constexpr std::uint16_t kLowByte = 0x00FF;

constexpr std::uint16_t kSwOk = 0x9000;
constexpr std::uint16_t kSwEndOfFile = 0x6282;
constexpr std::uint16_t kSwWrongLength = 0x6700;
constexpr std::uint16_t kSwNotSatisfied = 0x6985;
constexpr std::uint16_t kSwNotFound = 0x6A82;
constexpr std::uint16_t kSwWrongP1P2 = 0x6A86;
constexpr std::uint16_t kSwOffsetOutside = 0x6B00;
constexpr std::uint16_t kSwWrongLe = 0x6C00;
constexpr std::uint16_t kSwMoreData = 0x6100;
constexpr std::uint16_t kSwUnknownInstruction = 0x6D00;
constexpr std::uint16_t kSwUnknownClass = 0x6E00;

}  // namespace

std::string statusWordMeaning(std::uint16_t sw) {
  switch (sw) {
    case kSwOk:
      return "success";
    case kSwEndOfFile:
      return "end of file reached before Le bytes";
    case kSwWrongLength:
      return "wrong length";
    case kSwNotSatisfied:
      return "conditions of use not satisfied";
    case kSwNotFound:
      return "file or application not found";
    case kSwWrongP1P2:
      return "incorrect P1 P2";
    case kSwOffsetOutside:
      return "offset outside the file";
    case kSwUnknownInstruction:
      return "instruction not supported";
    case kSwUnknownClass:
      return "class not supported";
    default:
      break;
  }
  // Exact matches are tried first. After that, 6Cxx and 61xx carry a byte count in their low byte,
  // so 0x6C10 gives "wrong Le: ask for 16 bytes". Any other word gets only the generic "card
  // status".
  const int low = sw & kLowByte;
  if ((sw & kHighByte) == kSwWrongLe) return "wrong Le: ask for " + std::to_string(low) + " bytes";
  if ((sw & kHighByte) == kSwMoreData) return std::to_string(low) + " more bytes available";
  return "card status";
}

json apduResponseJson(ByteView response) {
  json out = {{"response", hex(response)}};
  // A response of fewer than two bytes holds no status word, so only the raw hex is returned.
  if (response.size() < kStatusWordSize) return out;
  const std::size_t dataSize = response.size() - kStatusWordSize;
  // For a response 6F 01 90 00, dataSize is 2 and sw is 0x9000.
  const auto sw =
      static_cast<std::uint16_t>((response[dataSize] << kByteBits) | response[dataSize + 1]);
  out["data"] = hex(response.first(dataSize));
  out["sw"] = hex(response.subspan(dataSize));
  out["sw_meaning"] = statusWordMeaning(sw);
  return out;
}

void renderExchange(const Bytes& apdu, const Bytes& response, bool withStatusWord,
                    std::ostream& out) {
  Fields f{{"command", spacedHex(apdu)}, {"response", spacedHex(response)}};
  if (withStatusWord && response.size() >= kStatusWordSize) {
    const std::size_t dataSize = response.size() - kStatusWordSize;
    const auto sw =
        static_cast<std::uint16_t>((response[dataSize] << kByteBits) | response[dataSize + 1]);
    f.emplace_back("status word",
                   hex(ByteView(response).subspan(dataSize)) + " (" + statusWordMeaning(sw) + ")");
    // The data is shown as text only when there is some in front of the status word.
    if (dataSize > 0) f.emplace_back("as text", printable(ByteView(response).first(dataSize)));
  }
  printFields(out, f);
}

void checkApduLength(const Bytes& apdu, std::size_t most) {
  // The lower bound is always the four header bytes; the upper bound comes from the caller.
  if (apdu.size() < kApduHeaderSize || apdu.size() > most) {
    throw UsageError("APDU must be " + std::to_string(kApduHeaderSize) + " to " +
                     std::to_string(most) + " bytes, got " + std::to_string(apdu.size()));
  }
}

}  // namespace vexa::cli
