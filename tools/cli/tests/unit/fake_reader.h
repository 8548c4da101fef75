// A stand-in for the library, generated from the catalogue: every function
// counts its calls and answers as a library whose reader is not there (the
// result the catalogue gives for a failed exchange); tests override the
// functions they script. GetVersionNum says whether it plays the virtual
// reader, whose codes the tool then explains.
#pragma once

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app.h"
#include "library.h"
#include "vexa.h"
#include "vexa_virtual_reader.h"

namespace vexa::cli::testing {

inline constexpr int kFailedExchangeStatus = 1;  // what status-returning functions give

constexpr int failedExchange(Fn fn) {
  switch (facts(fn).foreign) {
    case Foreign::kNoReply:
      return VEXA_RESULT_NO_REPLY;
    case Foreign::kNoReplyIso15693:
      return VEXA_RESULT_NO_REPLY_ISO15693;
    case Foreign::kStatus:
      return kFailedExchangeStatus;
    case Foreign::kNone:
      break;
  }
  return VEXA_RESULT_OK;
}

class CountingLibrary : public VexaLibrary {
 public:
  int total() const {
    int n = 0;
    for (const auto& [name, count] : calls) n += count;
    return n;
  }
  std::map<std::string, int> calls;

#define VEXA_CLI_COUNT(name, declarations, names, types) \
  int name types override {                              \
    ++calls[#name];                                      \
    return failedExchange(Fn::name);                     \
  }
  VEXA_CATALOGUE_SIGNATURES(VEXA_CLI_COUNT)
#undef VEXA_CLI_COUNT
};

class FakeReader : public CountingLibrary {
 public:
  bool playsVirtualReader = false;

  // Not counted: the tool asks it to recognise the reader.
  int GetVersionNum(u8* version) override {
    if (!playsVirtualReader) return VEXA_RESULT_NO_REPLY;
    const auto& marker = virtual_reader::kVersionMarker;
    std::copy(marker.begin(), marker.end(), version);
    version[marker.size()] = 0;
    return VEXA_RESULT_OK;
  }
};

// The tool's run with these arguments against `reader`: its exit status and
// what it printed.
struct ToolRun {
  int status;
  std::string out, err;
};

inline ToolRun runWith(VexaLibrary& reader, std::vector<std::string> args) {
  args.insert(args.begin(), "vexa");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = run(static_cast<int>(argv.size()), argv.data(), reader, {out, err, false});
  return {status, out.str(), err.str()};
}

}  // namespace vexa::cli::testing
