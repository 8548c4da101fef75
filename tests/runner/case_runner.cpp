// Runs the case tables against the library in this program's directory.
//   vexa_case_runner --stage=fake|absent|without-write|without-read
// The stage names the transport that stands beside the library there; only
// the cases written for it are registered.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "library_target.h"
#include "module.h"
#include "runner.h"

namespace vexa::test {

namespace {

// Set once in main, after the library loads; target() and every CaseTest dereference it.
LibraryTarget* theTarget = nullptr;
// Counted as tests actually run, so that the summary can show how many registered cases a gtest
// filter skipped.
int casesRun = 0;

// gtest test names accept only letters, digits and underscores: "Get Snr-4" becomes "Get_Snr_4".
std::string identifier(const std::string& text) {
  std::string out;
  for (char c : text) out += (isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return out;
}

class CaseTest : public testing::Test {
 public:
  CaseTest(const Case& c, bool byOrdinal) : case_(c), byOrdinal_(byOrdinal) {}
  void TestBody() override {
    ++casesRun;
    for (const std::string& failure : runCase(*theTarget, case_, byOrdinal_)) {
      ADD_FAILURE() << failure;
    }
  }

 private:
  const Case& case_;
  bool byOrdinal_;
};

// Takes an argument only if it is exactly "--stage=" followed by a kind's name. Any other argument
// leaves the stage as it was, and when several match, the last one wins.
bool parseStage(const std::string& arg, TransportKind& stage) {
  for (TransportKind kind : {TransportKind::kFake, TransportKind::kAbsent,
                             TransportKind::kWithoutWrite, TransportKind::kWithoutRead}) {
    if (arg == std::string("--stage=") + transportKindName(kind)) {
      stage = kind;
      return true;
    }
  }
  return false;
}

}  // namespace

LibraryTarget& target() { return *theTarget; }

}  // namespace vexa::test

int main(int argc, char** argv) {
  using namespace vexa::test;
  // With no --stage argument, the fake transport is assumed.
  TransportKind stage = TransportKind::kFake;
  // Runs before InitGoogleTest, which takes its own flags out of argv.
  for (int i = 1; i < argc; ++i) parseStage(argv[i], stage);
  testing::InitGoogleTest(&argc, argv);

  static LibraryTarget libraryTarget(executableDirectory(), stage);
  // Nothing is registered when the library cannot be loaded, and the program exits with 1.
  if (!libraryTarget.loaded()) {
    fprintf(stderr, "cannot load the library in %s\n", executableDirectory().c_str());
    return 1;
  }
  theTarget = &libraryTarget;

  int registered = 0;
  for (const Case& c : allCases()) {
    if (c.transport != stage) continue;
    for (bool byOrdinal : {false, true}) {
      // The ordinal variant is registered only where the library is built with ordinals.
      if (byOrdinal && !libraryTarget.hasOrdinals()) continue;
      const std::string name = identifier(c.name) + (byOrdinal ? "__by_ordinal" : "");
      testing::RegisterTest(
          c.group.c_str(), name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
          [&c, byOrdinal]() -> testing::Test* { return new CaseTest(c, byOrdinal); });
      ++registered;
    }
  }
  // Tests that need the whole process, not one table case, registered for this stage.
  registerProcessTests(stage);

  const int status = RUN_ALL_TESTS();
  // Counts both plain and by-ordinal registrations, so a full run without a filter prints equal
  // numbers.
  printf("%d of %d table cases ran against %s\n", casesRun, registered,
         libraryTarget.description().c_str());
  return status;
}
