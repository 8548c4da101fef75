// The library as the tool sees it, from the catalogue of its exports
// (api/catalogue_rows.h): Fn names each exported function, VexaLibrary has one
// virtual function per export with the same name and parameters, so that
// the commands run against the real library (linkedLibrary()) or a
// stand-in in the unit tests, and facts() gives each one's catalogue row.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalogue_rows.h"

namespace vexa::cli {

using u8 = std::uint8_t;
using catalogue::Fn;
using catalogue::Foreign;
using catalogue::functionName;
using catalogue::kFunctionCount;
using FunctionFacts = catalogue::Function;

class VexaLibrary {
 public:
  virtual ~VexaLibrary() = default;
#define VEXA_CLI_DECLARE(name, declarations, names, types) virtual int name declarations = 0;
  VEXA_CATALOGUE_SIGNATURES(VEXA_CLI_DECLARE)
#undef VEXA_CLI_DECLARE
};

// The real library, through vexa.h.
VexaLibrary& linkedLibrary();

// The member function of each Fn, for calling a function by its Fn.
template <Fn F>
struct Method;
#define VEXA_CLI_METHOD(name, declarations, names, types) \
  template <>                                             \
  struct Method<Fn::name> {                               \
    static constexpr auto kPointer = &VexaLibrary::name;  \
  };
VEXA_CATALOGUE_SIGNATURES(VEXA_CLI_METHOD)
#undef VEXA_CLI_METHOD

constexpr const FunctionFacts& facts(Fn fn) { return catalogue::function(fn); }

}  // namespace vexa::cli
