// The command line: parses it, runs the command (or the commands of
// `vexa run FILE` and `vexa -c "...; ..."`) against the library and writes
// the output. Returns the exit status.
#pragma once

#include <ostream>

#include "library.h"

namespace vexa::cli {

struct Streams {
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;  // progress lines go to err only then
};

int run(int argc, const char* const* argv, VexaLibrary& library, Streams streams);

}  // namespace vexa::cli
