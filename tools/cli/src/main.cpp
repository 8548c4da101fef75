// vexa: the command-line tool.
#include <cstdio>
#include <exception>
#include <iostream>

#include "app.h"
#include "errors.h"

#if defined(_WIN32)
#include <io.h>
#define VEXA_ISATTY _isatty
#define VEXA_FILENO _fileno
#else
#include <unistd.h>
#define VEXA_ISATTY isatty
#define VEXA_FILENO fileno
#endif

int main(int argc, char** argv) {
  // The commands turn their failures into one line and an exit status;
  // anything that still escapes them (memory exhausted...) does the same
  // here rather than ending in std::terminate.
  try {
    const bool terminal = VEXA_ISATTY(VEXA_FILENO(stderr)) != 0;
    return vexa::cli::run(argc, argv, vexa::cli::linkedLibrary(), {std::cout, std::cerr, terminal});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vexa: internal error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vexa: internal error\n");
  }
  return vexa::cli::kExitCallFailed;
}
