/*
 * Turns a library function's result into text. libraryMeaning recognises the library's own codes
 * from the function's catalogue facts. Meanings adds the reader's status and detail meanings,
 * which it knows only when GetVersionNum's text identifies the virtual reader, an answer it asks
 * for once and keeps.
 */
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
// Status 1 from a function that returns a foreign reply's status also
// stands for a failed exchange.
constexpr const char* kOrNoReply = ", or no reply from the reader";

std::string codeText(int code) { return std::string(catalogue::resultCode(code)->text); }

// The result a function gives for a foreign reply, when it is a code of
// the library's own.
std::optional<int> foreignCode(Foreign foreign) {
  if (foreign == Foreign::kNoReply) return VEXA_RESULT_NO_REPLY;
  if (foreign == Foreign::kNoReplyIso15693) return VEXA_RESULT_NO_REPLY_ISO15693;
  return std::nullopt;
}

}  // namespace

// Checks success, the function's special codes, its refusal codes and its foreign-reply code, in
// that order. Status 1 is kept out of the refusal check.
std::optional<std::string> libraryMeaning(Fn fn, int result) {
  const FunctionFacts& f = facts(fn);
  if (result == VEXA_RESULT_OK) return codeText(result);
  if (const auto* special = f.special(result)) return std::string(special->meaning);
  // A refusal with the reader's status 1 is told apart in Meanings::result.
  if (result != kStatusFailed && f.refusesWith(result)) return codeText(result);
  if (foreignCode(f.foreign) == result) return codeText(result);
  return std::nullopt;
}

bool Meanings::virtualReader() {
  if (!virtual_) {
    std::array<std::uint8_t, kVersionBufferSize> version{};
    std::string text;
    if (library_.GetVersionNum(version.data()) == VEXA_RESULT_OK) {
      // The copy stops at the first zero or one byte short of the buffer, so an unterminated
      // version text is still read within bounds.
      for (std::size_t i = 0; i + 1 < version.size() && version[i] != 0; ++i)
        text.push_back(static_cast<char>(version[i]));
    }
    // A failed GetVersionNum leaves the text empty; whatever the answer, it is cached in virtual_
    // for the object's life.
    virtual_ = vr::isVirtualReaderVersion(text);
  }
  return *virtual_;
}

std::string Meanings::result(Fn fn, int result) {
  if (auto own = libraryMeaning(fn, result)) return *own;
  const FunctionFacts& f = facts(fn);
  std::string meaning = "the reader's status " + std::to_string(result);
  // Only a value that fits in one byte can be a reader status; for any other value the numeric
  // text stays.
  if (result >= 0 && result <= UINT8_MAX && virtualReader()) {
    const auto known = vr::statusMeaning(static_cast<std::uint8_t>(result));
    if (!known.empty()) meaning = std::string(known);
  }
  // Status 1 is ambiguous for functions that refuse a zero argument or report a foreign status, so
  // every reading is listed, as in "<meaning>, or no reply from the reader".
  if (result == kStatusFailed) {
    if (f.refusesWith(VEXA_RESULT_ZERO_ARGUMENT))
      return meaning + kOrNoReply + "; or " + codeText(VEXA_RESULT_ZERO_ARGUMENT);
    if (f.foreign == Foreign::kStatus) return meaning + kOrNoReply;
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
