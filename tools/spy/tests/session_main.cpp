// Runs a card session through the vexa library beside this program and
// reports what went otherwise than expected. With --failed-write: every
// call must give the failed-write code (no transport behind the library).
#include <cstdio>
#include <cstring>

#include "card_session.h"

int main(int argc, char** argv) {
  const bool failedWrite = argc > 1 && std::strcmp(argv[1], "--failed-write") == 0;
  const auto problems =
      failedWrite ? vexa::test::runFailedWriteSession() : vexa::test::runCardSession();
  for (const auto& problem : problems) std::fprintf(stderr, "session: %s\n", problem.c_str());
  return problems.empty() ? 0 : 1;
}
