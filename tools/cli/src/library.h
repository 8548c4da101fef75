// The library as the tool sees it, generated from the catalogue of its
// exports (api/functions.def): Fn names each exported function, VexaLibrary
// has one virtual function per export with the same name and parameters, so
// that the commands run against the real library (linkedLibrary()) or a
// stand-in in the unit tests, and FunctionFacts says what the catalogue says
// about each one's results.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vexa::cli {

using u8 = std::uint8_t;

// ---- reading the catalogue's rows (the parameters as C++ declarations) ----
#define VEXA_EXPAND(...) __VA_ARGS__
#define VEXA_CLI_TYPE_byte u8
#define VEXA_CLI_TYPE_int int
#define VEXA_CLI_TYPE_in const u8*
#define VEXA_CLI_TYPE_out u8*
#define VEXA_CLI_TYPE_inout u8*
// A row's parameter list, read with VEXA_PARAM defined as VEXA_CLI_PARAM_PAIR,
// becomes a sequence (kind, name)(kind, name)... that these walk.
#define VEXA_CLI_PARAM_PAIR(name, kind, size) (kind, name)
#define VEXA_CLI_DECLARE_ONE(kind, name) , VEXA_CLI_TYPE_##kind name
#define VEXA_CLI_NAME_ONE(kind, name) , name
#define VEXA_CLI_TYPE_ONE(kind, name) , VEXA_CLI_TYPE_##kind
#define VEXA_CLI_DECLARE_A(...) __VA_OPT__(VEXA_CLI_DECLARE_ONE(__VA_ARGS__) VEXA_CLI_DECLARE_B)
#define VEXA_CLI_DECLARE_B(...) __VA_OPT__(VEXA_CLI_DECLARE_ONE(__VA_ARGS__) VEXA_CLI_DECLARE_A)
#define VEXA_CLI_NAME_A(...) __VA_OPT__(VEXA_CLI_NAME_ONE(__VA_ARGS__) VEXA_CLI_NAME_B)
#define VEXA_CLI_NAME_B(...) __VA_OPT__(VEXA_CLI_NAME_ONE(__VA_ARGS__) VEXA_CLI_NAME_A)
#define VEXA_CLI_TYPE_A(...) __VA_OPT__(VEXA_CLI_TYPE_ONE(__VA_ARGS__) VEXA_CLI_TYPE_B)
#define VEXA_CLI_TYPE_B(...) __VA_OPT__(VEXA_CLI_TYPE_ONE(__VA_ARGS__) VEXA_CLI_TYPE_A)
#define VEXA_CLI_WALK(walker, params) VEXA_CLI_WALK_I(walker, VEXA_EXPAND params)
#define VEXA_CLI_WALK_I(walker, sequence) walker sequence()
#define VEXA_CLI_DROP_FIRST(...) VEXA_CLI_DROP_FIRST_I(__VA_ARGS__)
#define VEXA_CLI_DROP_FIRST_I(first, ...) __VA_ARGS__
// "u8 keyMode, u8 firstBlock, ...", "keyMode, firstBlock, ..." and
// "u8, u8, ..." of a row.
#define VEXA_CLI_DECLARATIONS(params) VEXA_CLI_DROP_FIRST(VEXA_CLI_WALK(VEXA_CLI_DECLARE_A, params))
#define VEXA_CLI_NAMES(params) VEXA_CLI_DROP_FIRST(VEXA_CLI_WALK(VEXA_CLI_NAME_A, params))
#define VEXA_CLI_TYPES(params) VEXA_CLI_DROP_FIRST(VEXA_CLI_WALK(VEXA_CLI_TYPE_A, params))

enum class Fn {
#define VEXA_FUNCTION(ordinal, name, ...) name,
#include "functions.def"
#undef VEXA_FUNCTION
};

inline constexpr std::size_t kFunctionCount = 0
#define VEXA_FUNCTION(...) +1
#include "functions.def"
#undef VEXA_FUNCTION
    ;

class VexaLibrary {
 public:
  virtual ~VexaLibrary() = default;
#define VEXA_PARAM VEXA_CLI_PARAM_PAIR
#define VEXA_FUNCTION(ordinal, name, argBytes, family, foreign, detail, overwrites, refusals, \
                      params)                                                                 \
  virtual int name(VEXA_CLI_DECLARATIONS(params)) = 0;
#include "functions.def"
#undef VEXA_FUNCTION
#undef VEXA_PARAM
};

// The real library, through vexa.h.
VexaLibrary& linkedLibrary();

// The member function of each Fn, for calling a function by its Fn.
template <Fn F>
struct Method;
#define VEXA_FUNCTION(ordinal, name, ...)                \
  template <>                                            \
  struct Method<Fn::name> {                              \
    static constexpr auto kPointer = &VexaLibrary::name; \
  };
#include "functions.def"
#undef VEXA_FUNCTION

// What a function returns when the reply comes from another address or the
// exchange fails.
enum class Foreign { kNoReply, kNoReplyIso15693, kStatus, kNone };

struct FunctionFacts {
  std::string_view name;
  Foreign foreign;
  // The parameter whose index 0 receives the reader's detail byte on
  // status 1, by position; -1 when there is none.
  int detailParameter;
  bool refusesWithBadArgument;   // VEXA_RESULT_BAD_ARGUMENT before sending
  bool refusesWithZeroArgument;  // VEXA_RESULT_ZERO_ARGUMENT before sending
};

namespace catalogue {

inline constexpr int kNoParameter = -1;
inline constexpr unsigned kRefusesBadArgument = 1;
inline constexpr unsigned kRefusesZeroArgument = 2;
#define VEXA_CLI_FOREIGN_no_reply Foreign::kNoReply
#define VEXA_CLI_FOREIGN_no_reply_iso15693 Foreign::kNoReplyIso15693
#define VEXA_CLI_FOREIGN_status Foreign::kStatus
#define VEXA_CLI_FOREIGN_none Foreign::kNone
#define VEXA_CLI_REFUSAL_bad_argument kRefusesBadArgument
#define VEXA_CLI_REFUSAL_zero_argument kRefusesZeroArgument

template <std::size_t N>
constexpr int positionOf(std::string_view wanted, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == wanted) return static_cast<int>(i);
  }
  return kNoParameter;
}

inline constexpr std::array<FunctionFacts, kFunctionCount> kFacts = {{
#define VEXA_PARAM(name, kind, size) #name,
#define VEXA_REFUSE(parameter, lowest, highest, code, condition) | VEXA_CLI_REFUSAL_##code
#define VEXA_FUNCTION(ordinal, name, argBytes, family, foreign, detail, overwrites, refusals, \
                      params)                                                                 \
  {#name, VEXA_CLI_FOREIGN_##foreign,                                                         \
   positionOf(#detail, std::to_array<std::string_view>({"" VEXA_EXPAND params})),             \
   ((0u VEXA_EXPAND refusals) & kRefusesBadArgument) != 0,                                    \
   ((0u VEXA_EXPAND refusals) & kRefusesZeroArgument) != 0},
#include "functions.def"
#undef VEXA_FUNCTION
#undef VEXA_REFUSE
#undef VEXA_PARAM
}};

}  // namespace catalogue

constexpr const FunctionFacts& facts(Fn fn) {
  return catalogue::kFacts[static_cast<std::size_t>(fn)];
}
constexpr std::string_view functionName(Fn fn) { return facts(fn).name; }

}  // namespace vexa::cli
