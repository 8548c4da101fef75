// The status lines by which the transports vexa builds say what they are:
// the frame spy, the bridge and the virtual reader each export a function
// that copies one "key=value ..." line (docs/spy.md, docs/bridge.md,
// docs/virtual-reader.md).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexa::cli {

inline constexpr const char* kSpyStatus = "vexaSpyStatus";
inline constexpr const char* kBridgeStatus = "vexaBridgeStatus";
inline constexpr const char* kSimStatus = "vexaSimStatus";

// The line the status function at `function` gives.
std::string statusLine(void* function);
// Whether the line says the transport cannot work (state=failed or
// state=missing).
bool statusFailed(std::string_view line);
// The text after "problem=", or empty.
std::string problemIn(const std::string& line);

// When `module` (the transport loaded) is the virtual reader and its field
// file does not load: why, in one line. Nullopt otherwise.
std::optional<std::string> virtualReaderProblem(void* module);

}  // namespace vexa::cli
