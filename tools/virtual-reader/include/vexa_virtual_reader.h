// What the virtual reader says about itself: the text its GetVersionNum
// reply begins with, and the meaning of every status and detail byte it
// answers with. A real reader has its own codes; only a transport that
// identifies itself with kVersionMarker answers with these.
#ifndef VEXA_VIRTUAL_READER_H
#define VEXA_VIRTUAL_READER_H

#include <cstdint>
#include <string_view>

namespace vexa::virtual_reader {

// GetVersionNum's text always begins with this marker, whatever version
// text the field file gives; the rest of the text follows after a space.
inline constexpr std::string_view kVersionMarker = "vexa virtual reader";

// True when a GetVersionNum text comes from the virtual reader.
constexpr bool isVirtualReaderVersion(std::string_view versionText) {
  return versionText.substr(0, kVersionMarker.size()) == kVersionMarker;
}

// What the field functions vexaSimPut, vexaSimTake and vexaSimList return
// (docs/virtual-reader.md); the text they give is JSON on kDone and one
// line naming the file and the reason otherwise.
namespace sim_result {
inline constexpr int kDone = 0;
// The field could not be locked or written; it is as it was.
inline constexpr int kNotDone = 1;
// No card with the UID given is in the field.
inline constexpr int kNoSuchCard = 2;
// The field or source file cannot be read or is no valid field or card
// image, no field is named, or the UID is not hex.
inline constexpr int kBadInput = 3;
}  // namespace sim_result

// Reply status byte.
namespace status {
inline constexpr std::uint8_t kOk = 0x00;
// The command was understood but failed; D[0] holds a detail code.
inline constexpr std::uint8_t kFailed = 0x01;
// The frame's XOR byte does not match its contents; D[0] is the command code.
inline constexpr std::uint8_t kChecksumError = 0x02;
// Start or end mark wrong, LEN not matching the frame, fields missing or
// left over; D[0] is the command code.
inline constexpr std::uint8_t kFrameError = 0x03;
// D[0] is the command code.
inline constexpr std::uint8_t kUnknownCommand = 0x04;
}  // namespace status

// Detail codes in D[0] of a reply with status kFailed. ISO/IEC 15693 tags
// report their own error codes (0x01 to 0x14), which the reader passes on
// unchanged; the reader's own codes lie above them.
namespace detail {
// ISO/IEC 15693-3 error codes of a tag.
inline constexpr std::uint8_t kTagNotSupported = 0x01;
inline constexpr std::uint8_t kTagNotRecognised = 0x02;
inline constexpr std::uint8_t kTagOptionNotSupported = 0x03;
inline constexpr std::uint8_t kTagUnknownError = 0x0F;
inline constexpr std::uint8_t kTagBlockUnavailable = 0x10;
inline constexpr std::uint8_t kTagAlreadyLocked = 0x11;
inline constexpr std::uint8_t kTagLocked = 0x12;
inline constexpr std::uint8_t kTagProgramFailed = 0x13;
inline constexpr std::uint8_t kTagLockFailed = 0x14;
// The reader's own.
inline constexpr std::uint8_t kNoCard = 0x80;
inline constexpr std::uint8_t kCollision = 0x81;
inline constexpr std::uint8_t kAuthFailed = 0x82;
inline constexpr std::uint8_t kAccessDenied = 0x83;
inline constexpr std::uint8_t kBadBlock = 0x84;
inline constexpr std::uint8_t kReadOnly = 0x85;
inline constexpr std::uint8_t kNotValueBlock = 0x86;
inline constexpr std::uint8_t kValueOverflow = 0x87;
inline constexpr std::uint8_t kBadParameter = 0x88;
inline constexpr std::uint8_t kWrongCard = 0x89;
}  // namespace detail

struct CodeMeaning {
  std::uint8_t code;
  std::string_view text;
};

inline constexpr CodeMeaning kStatusMeanings[] = {
    {status::kOk, "success"},
    {status::kFailed, "the command failed"},
    {status::kChecksumError, "the frame's XOR byte is wrong"},
    {status::kFrameError,
     "frame error: start or end mark, length, or fields not fitting the command"},
    {status::kUnknownCommand, "unknown command code"},
};

inline constexpr CodeMeaning kDetailMeanings[] = {
    {detail::kTagNotSupported, "the tag does not support the command"},
    {detail::kTagNotRecognised, "the tag did not recognise the request (format)"},
    {detail::kTagOptionNotSupported, "the tag does not support the option"},
    {detail::kTagUnknownError, "the tag reported an error without a code"},
    {detail::kTagBlockUnavailable, "the block is not available on the tag"},
    {detail::kTagAlreadyLocked, "already locked"},
    {detail::kTagLocked, "locked: the tag refuses the change"},
    {detail::kTagProgramFailed, "the tag could not program the block"},
    {detail::kTagLockFailed, "the tag could not lock the block"},
    {detail::kNoCard, "no card answered"},
    {detail::kCollision, "more than one tag answered"},
    {detail::kAuthFailed, "authentication failed (wrong key)"},
    {detail::kAccessDenied, "the access conditions refuse the operation"},
    {detail::kBadBlock, "block or page out of range, or not one the operation can act on"},
    {detail::kReadOnly, "read-only block or page"},
    {detail::kNotValueBlock, "not a value block"},
    {detail::kValueOverflow, "the value would leave the signed 32-bit range"},
    {detail::kBadParameter, "a field has a value the reader does not accept"},
    {detail::kWrongCard, "the card does not support the command"},
};

// The meaning of a code from one of the tables above; empty if unknown.
constexpr std::string_view meaningIn(const auto& table, std::uint8_t code) {
  for (const CodeMeaning& m : table) {
    if (m.code == code) return m.text;
  }
  return {};
}

constexpr std::string_view statusMeaning(std::uint8_t statusCode) {
  return meaningIn(kStatusMeanings, statusCode);
}

constexpr std::string_view detailMeaning(std::uint8_t detailCode) {
  return meaningIn(kDetailMeanings, detailCode);
}

// What a reply means: for status kFailed the detail code's meaning, for any
// other status the status's own. Empty for a code the reader never sends.
constexpr std::string_view meaning(std::uint8_t statusCode, std::uint8_t detailCode) {
  return statusCode == status::kFailed ? detailMeaning(detailCode) : statusMeaning(statusCode);
}

}  // namespace vexa::virtual_reader

#endif  // VEXA_VIRTUAL_READER_H
