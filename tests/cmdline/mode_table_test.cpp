#include "cmdline/mode_table.h"

#include <gtest/gtest.h>

#include "support/res_str.h"

namespace tvc::cmdline {
namespace {

// Every command maps to its mode and overwrite rule.
TEST(ModeTable, CommandsMapToModes) {
  auto t = BuildModeTable(0, 0);
  struct Case {
    const char* cmd;
    int mode, overWrite;
  };
  const Case cases[] = {
      {"noexist_only", 1, 1}, {"diff", 1, 2},          {"update", 1, 3}, {"force_copy", 1, 5},
      {"exist_diff", 2, 2},   {"exist_update", 2, 3},  {"sync", 4, 2},   {"sync_update", 4, 3},
      {"move", 5, 5},         {"move_noexist", 5, 1},  {"delete", 7, 5}, {"verify", 8, 2},
      {"verify_read", 9, 5},  {"verify_check", 10, 5}, {"DIFF", 1, 2},
  };
  for (const Case& c : cases) {
    int i = FindMode(t, c.cmd);
    ASSERT_GE(i, 0) << c.cmd;
    EXPECT_EQ(t[i].mode, c.mode) << c.cmd;
    EXPECT_EQ(t[i].overWrite, c.overWrite) << c.cmd;
  }
}

// Conditional rows: move_attr picks the "move" row, test_mode adds "test".
TEST(ModeTable, ConditionalRows) {
  TSetDefaultLCID(LCID_ENGLISH);
  auto plain = BuildModeTable(0, 0);
  EXPECT_EQ(DisplayText(plain[FindMode(plain, "move")]), "Move (Overwrite)");
  EXPECT_EQ(FindMode(plain, "test"), -1);
  auto t = BuildModeTable(1, 1);
  int move = FindMode(t, "move");
  EXPECT_EQ(t[move].overWrite, 2);
  EXPECT_EQ(DisplayText(t[move]), "Move (Size/Date)");
  int test = FindMode(t, "test");
  ASSERT_GE(test, 0);
  EXPECT_EQ(t[test].mode, 11);
}

// Separators and front-end rows cannot be selected by name.
TEST(ModeTable, SeparatorsNotSelectable) {
  auto t = BuildModeTable(0, 0);
  for (const char* n : {"sep0", "sep1", "sep2", "(all)", "(custom)", "", "copy"}) {
    EXPECT_EQ(FindMode(t, n), -1) << n;
  }
}

}  // namespace
}  // namespace tvc::cmdline
