// Completion's offers for the words the parser reads in unusual ways
// (attached values, "--", "--name=", optional values), and the table of
// environment variables against the sources that read them and docs/cli.md.
// The shells' functions are driven by tests/e2e/completion_e2e.py.
#include "completion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "command_line.h"
#include "environment_variables.h"
#include "man_page.h"

namespace vexa::cli {
namespace {

namespace fs = std::filesystem;

struct OfferCase {
  std::vector<std::string> words;
  std::string offers;  // the lines, descriptions left out
};

class Offers : public ::testing::TestWithParam<OfferCase> {};

TEST_P(Offers, FollowTheParser) {
  Tree tree;
  std::istringstream lines(completionOffers(tree.app, GetParam().words));
  std::string got;
  for (std::string line; std::getline(lines, line);)
    got += (got.empty() ? "" : " ") + line.substr(0, line.find('\t'));
  EXPECT_EQ(got, GetParam().offers);
}

INSTANTIATE_TEST_SUITE_P(
    Completion, Offers,
    ::testing::Values(
        OfferCase{{"-kFFFFFFFFFFFF", "mf", "read", "--card", "m"}, "mini"},  // value attached
        OfferCase{{"mf", "read", "--card=4k", "-t", ""}, "A B"},
        OfferCase{{"mf", "read", "--card="}, "--card=mini --card=1k --card=2k --card=4k"},
        OfferCase{{"mf", "read", "--card", "=", "4"}, "4k"},  // as bash splits "--card=4"
        OfferCase{{"mf", "read", "--card", "="}, "mini 1k 2k 4k"},
        OfferCase{{"--sim", "--json", "mf", "k"}, "keys"},  // --sim without its field
        OfferCase{{"run", "--", "-"}, ":files"},            // after "--", a file named "-..."
        OfferCase{{"mf", "read", "4", ""}, ""},             // past the last argument
        OfferCase{{"help", "--"}, ""}, OfferCase{{"--transport", "lib", "sc"}, "scan"},
        OfferCase{{"-c", "scan", "--keep"}, "--keep-going"},
        OfferCase{{"mf", "--keep"}, ""}));  // the program's own options stay at the top

// Each variable the programs read, from the string literals of their
// sources (the tool, the library, the virtual reader, the spy, the bridge).
std::set<std::string> variablesInSources() {
  const std::regex literal("\"(VEXA_[A-Z0-9_]+)\"");
  std::set<std::string> found;
  for (const char* dir : {"tools/cli/src", "tools/virtual-reader/src", "tools/spy/src",
                          "tools/bridge/src", "link", "commands", "api", "include"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VEXA_SOURCE_DIR) / dir)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h" && ext != ".c") continue;
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      for (std::sregex_iterator m(text.begin(), text.end(), literal), end; m != end; ++m)
        found.insert((*m)[1]);
    }
  }
  return found;
}

TEST(Environment, TheTableHasEveryVariableReadAndDocsShowItRowByRow) {
  if (!fs::exists(fs::path(VEXA_SOURCE_DIR) / "docs" / "cli.md"))
    GTEST_SKIP() << "the sources are not where the build was configured";
  std::set<std::string> table;
  for (const EnvironmentVariable& v : kEnvironmentVariables) table.insert(v.name);
  EXPECT_EQ(table, variablesInSources());

  std::ifstream in(fs::path(VEXA_SOURCE_DIR) / "docs" / "cli.md");
  const std::string docs((std::istreambuf_iterator<char>(in)), {});
  Tree tree;
  const std::string man = manPage(tree.app);
  for (const EnvironmentVariable& v : kEnvironmentVariables) {
    const std::string row =
        std::string("| `") + v.name + "` | " + v.readBy + " | " + v.meaning + " |";
    EXPECT_NE(docs.find(row), std::string::npos) << "docs/cli.md lacks the row\n" << row;
    EXPECT_NE(man.find(std::string(".B ") + v.name + "\n"), std::string::npos) << v.name;
  }
}

}  // namespace
}  // namespace vexa::cli
