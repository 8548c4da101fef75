// The catalogue of the exports (api/catalogue_rows.h) for the tests: the
// case tables derive cases from its rows and take the foreign-reply results
// from it. The library itself never reads these rows, so the cases hold the
// two to each other.
#pragma once

#include <stdint.h>

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "catalogue_rows.h"
#include "vexa.h"

namespace vexa::test::catalogue {

using namespace vexa::catalogue;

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
inline std::span<const Function> functions() { return kFunctions; }

inline const Function& function(std::string_view name) {
  for (const Function& f : functions()) {
    if (f.name == name) return f;
  }
  throw std::logic_error("not in the catalogue: " + std::string(name));
}

}  // namespace vexa::test::catalogue
