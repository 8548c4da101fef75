// Every environment variable that vexa's programs read (the tool, the
// library, the virtual reader, the frame spy, the bridge): the man page's
// ENVIRONMENT section is made from this table, and a unit test checks it
// against the sources and against the table of docs/cli.md.
#pragma once

namespace vexa::cli {

struct EnvironmentVariable {
  const char* name;
  const char* readBy;
  const char* meaning;
};

inline constexpr EnvironmentVariable kEnvironmentVariables[] = {
    {"VEXA_SIM_FIELD", "the virtual reader",
     "the field file to load: a field file or a card image; the built-in field without it "
     "(vexa --sim FIELD sets it)"},
    {"VEXA_SIM_PERSIST", "the virtual reader",
     "1: write every change back to the field file, for the next run (vexa --persist sets it)"},
    {"VEXA_SIM_TRACE", "the virtual reader",
     "1: print every frame and reply, and every LED and buzzer request, on standard error"},
    {"VEXA_SPY_TRANSPORT", "the frame spy", "the real transport the spy forwards to (required)"},
    {"VEXA_SPY_LOG", "the frame spy, the bridge",
     "the file log lines are appended to; standard error without it"},
    {"VEXA_BRIDGE_HOST", "the bridge", "the host program (default tevra-host32.exe)"},
    {"VEXA_BRIDGE_TRANSPORT", "the bridge",
     "the real transport the host loads (default x86\\Tevra.dll)"},
};

}  // namespace vexa::cli
