/*
 * Builds a CallFailed's message from the function's name and its result, adding the reader's
 * detail byte in hex when one came; the context is kept but not shown.
 */
#include "errors.h"

#include "hex.h"

namespace vexa::cli {

CallFailed::CallFailed(Fn fn, int result, std::optional<std::uint8_t> detail, std::string context)
    : CommandFailed(std::string(functionName(fn)) + " returned " + std::to_string(result) +
                    (detail ? " (detail " + hexByte(*detail) + ")" : std::string())),
      fn_(fn),
      result_(result),
      detail_(detail),
      context_(std::move(context)) {}

}  // namespace vexa::cli
