// The catalogue of the exports, api/functions.def, as data for the tests:
// the case tables derive cases from its rows and take the foreign-reply
// results from it, and so does the fuzzer. Header-only, so that every test
// program reads the same rows the same way.
#pragma once

#include <stdint.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vexa.h"

namespace vexa::test::catalogue {

// The result when the reply comes from another address or the exchange
// fails.
enum class Foreign {
  kNoReply,          // VEXA_RESULT_NO_REPLY
  kNoReplyIso15693,  // VEXA_RESULT_NO_REPLY_ISO15693
  kStatus,           // the foreign reply's status byte, sign-extended
  kNone,             // the function makes no exchange
};

enum class Kind { kByte, kInt, kIn, kOut, kInOut };

struct Param {
  std::string name;
  Kind kind;
  std::string size;  // "" for byte and int; see api/functions.def

  bool isBuffer() const { return kind == Kind::kIn || kind == Kind::kOut || kind == Kind::kInOut; }
  bool isInput() const { return kind == Kind::kIn || kind == Kind::kInOut; }
};

// Where a refusal's range holds: always, or when another parameter compares
// equal (or unequal) with a value.
struct Condition {
  std::string other;  // empty: always
  bool equal = true;
  int64_t value = 0;
};

struct Refusal {
  std::string param;
  int64_t lowest;
  int64_t highest;
  int code;
  Condition when;
};

struct Function {
  int ordinal;
  std::string name;
  int argBytes;
  std::string family;
  Foreign foreign;
  std::string detail;  // parameter name, or "none"
  std::string overwrites;
  std::vector<Refusal> refusals;
  std::vector<Param> params;

  int indexOf(std::string_view param) const {
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i].name == param) return static_cast<int>(i);
    }
    throw std::logic_error(name + " has no parameter " + std::string(param));
  }
};

inline Foreign foreignNamed(std::string_view token) {
  if (token == "no_reply") return Foreign::kNoReply;
  if (token == "no_reply_iso15693") return Foreign::kNoReplyIso15693;
  if (token == "status") return Foreign::kStatus;
  if (token == "none") return Foreign::kNone;
  throw std::logic_error("unknown foreign result " + std::string(token));
}

inline Kind kindNamed(std::string_view token) {
  if (token == "byte") return Kind::kByte;
  if (token == "int") return Kind::kInt;
  if (token == "in") return Kind::kIn;
  if (token == "out") return Kind::kOut;
  if (token == "inout") return Kind::kInOut;
  throw std::logic_error("unknown parameter kind " + std::string(token));
}

inline int codeNamed(std::string_view token) {
  if (token == "bad_argument") return VEXA_RESULT_BAD_ARGUMENT;
  if (token == "zero_argument") return VEXA_RESULT_ZERO_ARGUMENT;
  throw std::logic_error("unknown refusal code " + std::string(token));
}

// The result of a function for a reply from another address whose status
// byte is `status` (1 after a failed exchange).
inline int foreignResult(Foreign foreign, uint8_t status) {
  switch (foreign) {
    case Foreign::kNoReply:
      return VEXA_RESULT_NO_REPLY;
    case Foreign::kNoReplyIso15693:
      return VEXA_RESULT_NO_REPLY_ISO15693;
    case Foreign::kStatus:
    case Foreign::kNone:
      break;
  }
  return static_cast<int8_t>(status);
}

// The rows, in ordinal order.
inline const std::vector<Function>& functions() {
  static const std::vector<Function> rows = {
#define VEXA_EXPAND(...) __VA_ARGS__
#define VEXA_ALWAYS \
  Condition {}
#define VEXA_WHEN(other, op, value) \
  Condition { #other, std::string_view(#op) == "==", value }
#define VEXA_REFUSE(param, lowest, highest, code, when) \
  Refusal{#param, lowest, highest, codeNamed(#code), when},
#define VEXA_PARAM(name, kind, size) Param{#name, kindNamed(#kind), size},
#define VEXA_FUNCTION(ordinal, name, argBytes, family, foreign, detail, overwrites, refusals, \
                      params)                                                                 \
  Function{ordinal,                                                                           \
           #name,                                                                             \
           argBytes,                                                                          \
           #family,                                                                           \
           foreignNamed(#foreign),                                                            \
           #detail,                                                                           \
           overwrites,                                                                        \
           {VEXA_EXPAND refusals},                                                            \
           {VEXA_EXPAND params}},
#include "functions.def"
#undef VEXA_FUNCTION
#undef VEXA_PARAM
#undef VEXA_REFUSE
#undef VEXA_WHEN
#undef VEXA_ALWAYS
#undef VEXA_EXPAND
  };
  return rows;
}

inline const Function& function(std::string_view name) {
  for (const Function& f : functions()) {
    if (f.name == name) return f;
  }
  throw std::logic_error("not in the catalogue: " + std::string(name));
}

}  // namespace vexa::test::catalogue
