/*
 * Tests parseSettings on text with comments, blank lines, CRLF endings, repeated keys, unknown
 * keys and malformed lines, and on empty text.
 */
#include "settings.h"

#include <gtest/gtest.h>

namespace vexa::spy {
namespace {

TEST(Settings, KeyValueLinesCommentsAndProblems) {
  const SettingsFile file = parseSettings(
      "# the reader's own transport\r\n"
      "transport = C:\\Reader\\Tevra.dll \r\n"
      "\n"
      "; log = ignored\n"
      "log=spy.log\n"
      "colour = blue\n"
      "just words\n"
      "log = again.log",
      "spy.ini", {"transport", "log"});
  EXPECT_EQ(file.get("transport"), "C:\\Reader\\Tevra.dll");
  EXPECT_EQ(file.get("log"), "again.log");  // the last one counts
  // A key that was never set gives back the default passed in.
  EXPECT_EQ(file.get("timeout_ms", "1000"), "1000");
  ASSERT_EQ(file.problems.size(), 2u);
  // Lines are counted from 1, including comment and blank lines; the ';' comment line raises no
  // problem.
  EXPECT_EQ(file.problems[0], "spy.ini line 6: unknown setting 'colour'");
  EXPECT_EQ(file.problems[1], "spy.ini line 7: not a 'key = value' line");
}

TEST(Settings, AnEmptyFileSetsNothing) {
  const SettingsFile file = parseSettings("", "bridge.ini", {"host"});
  EXPECT_TRUE(file.values.empty());
  EXPECT_TRUE(file.problems.empty());
}

}  // namespace
}  // namespace vexa::spy
