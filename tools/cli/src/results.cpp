#include "results.h"

#include <array>

#include "hex.h"
#include "vexa.h"
#include "vexa_virtual_reader.h"

namespace vexa::cli {
namespace {

namespace vr = vexa::virtual_reader;

constexpr std::size_t kVersionBufferSize = 127;
constexpr int kStatusFailed = 1;

// Results of the library's own that a catalogue row does not describe:
// MF_Request's empty field, and the functions whose 5 also stands for a
// reply that does not answer the request (vexa.h says which).
struct OtherCode {
  Fn fn;
  int result;
  const char* meaning;
};
constexpr OtherCode kOtherCodes[] = {
    {Fn::MF_Request, VEXA_RESULT_REQUEST_FAILED,
     "no card answered the request (the reader gave a status other than 0)"},
    {Fn::ISO15693_Inventory, VEXA_RESULT_NO_REPLY,
     "a reply that does not answer the request (a count of more than 24 tags)"},
    {Fn::ISO15693_GetSysInfo, VEXA_RESULT_NO_REPLY,
     "a reply that does not answer the request (no system information came back)"},
    {Fn::ISO15693_GetMulSecurity, VEXA_RESULT_NO_REPLY,
     "no reply from the reader, or a reply that does not answer the request"},
};

constexpr const char* kNoReply = "no reply from the reader (or the transport library is missing)";

}  // namespace

std::optional<std::string> libraryMeaning(Fn fn, int result) {
  const FunctionFacts& f = facts(fn);
  if (result == VEXA_RESULT_OK) return "success";
  for (const OtherCode& c : kOtherCodes) {
    if (c.fn == fn && c.result == result) return c.meaning;
  }
  if (result == VEXA_RESULT_BAD_ARGUMENT && f.refusesWithBadArgument)
    return "an argument is out of range; nothing was sent";
  if (result == VEXA_RESULT_NO_REPLY && f.foreign == Foreign::kNoReply) return kNoReply;
  if (result == VEXA_RESULT_NO_REPLY_ISO15693 && f.foreign == Foreign::kNoReplyIso15693)
    return kNoReply;
  return std::nullopt;
}

bool Meanings::virtualReader() {
  if (!virtual_) {
    std::array<std::uint8_t, kVersionBufferSize> version{};
    std::string text;
    if (library_.GetVersionNum(version.data()) == VEXA_RESULT_OK) {
      for (std::size_t i = 0; i + 1 < version.size() && version[i] != 0; ++i)
        text.push_back(static_cast<char>(version[i]));
    }
    virtual_ = vr::isVirtualReaderVersion(text);
  }
  return *virtual_;
}

std::string Meanings::result(Fn fn, int result) {
  if (auto own = libraryMeaning(fn, result)) return *own;
  const FunctionFacts& f = facts(fn);
  std::string meaning = "the reader's status " + std::to_string(result);
  if (result >= 0 && result <= UINT8_MAX && virtualReader()) {
    const auto known = vr::statusMeaning(static_cast<std::uint8_t>(result));
    if (!known.empty()) meaning = std::string(known);
  }
  if (result == kStatusFailed) {
    if (f.refusesWithZeroArgument)
      return meaning + ", or a zero argument refused, or no reply from the reader";
    if (f.foreign == Foreign::kStatus) return meaning + ", or no reply from the reader";
  }
  return meaning;
}

std::optional<std::string> Meanings::detail(std::uint8_t detail) {
  if (!virtualReader()) return std::nullopt;
  const auto known = vr::detailMeaning(detail);
  if (known.empty()) return std::nullopt;
  return std::string(known);
}

std::string Meanings::describe(Fn fn, int result, std::optional<std::uint8_t> detailByte) {
  std::string text = std::string(functionName(fn)) + " returned " + std::to_string(result) + ": " +
                     this->result(fn, result);
  if (detailByte) {
    const auto meaning = detail(*detailByte);
    text += meaning ? ": " + *meaning + " (detail " + hexByte(*detailByte) + ")"
                    : " (detail " + hexByte(*detailByte) + ")";
  }
  return text;
}

}  // namespace vexa::cli
