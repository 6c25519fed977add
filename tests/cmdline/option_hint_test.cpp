#include "cmdline/option_hint.h"

#include <gtest/gtest.h>

#include "cmdline/option_matcher.h"

namespace tvc::cmdline {
namespace {

TEST(NameDistance, EditsAndExchanges) {
  struct Case {
    const char* a;
    const char* b;
    size_t d;
  };
  const Case cases[] = {
      {"exclude", "exclude", 0},
      {"exlude", "exclude", 1},
      {"exlcude", "exclude", 1},
      {"EXCLUDE", "exclude", 0},
      {"verfy", "verify", 1},
      {"bogus", "log", 3},
      {"", "acl", 3},
      {"speeed", "speed", 1},
      {"to", "ot", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(NameDistance(c.a, c.b), c.d) << c.a << " " << c.b;
}

// A slip of the keyboard gets the option meant; a name far from every option gets no guess; an
// option written without its '=' is told how to write it; internal options are never offered.
TEST(UnknownOptionHint, Table) {
  struct Case {
    const char* arg;
    const char* hint;
  };
  const Case cases[] = {
      {"--exlude=*.o", "Did you mean --exclude?"},
      {"--EXLUDE", "Did you mean --exclude?"},
      {"--verfy", "Did you mean --verify?"},
      {"--filelgo=x", "Did you mean --filelog?"},
      {"--aclx", "Did you mean --acl?"},
      {"--bogus", ""},
      {"--utf8", ""},
      {"--cmd", "--cmd takes its value after '=', in the same argument: --cmd=NAME."},
      {"--to", "--to takes its value after '=', in the same argument: --to=DIR."},
      // a known option whose own handler refused the argument: nothing to add
      {"--new=1", ""},
      {"-v",
       "Options are written --name or --name=value; a path that starts with '-' is written ./-v "
       "(or after a lone --)."},
  };
  for (const Case& c : cases) EXPECT_EQ(UnknownOptionHint(c.arg), c.hint) << c.arg;
}

TEST(CommandHint, ListsTheCommandsNearestFirst) {
  auto modes = BuildModeTable(0, 0);
  EXPECT_EQ(CommandHint(modes, "synk"),
            "Did you mean --cmd=sync? Commands: noexist_only, diff, update, force_copy, "
            "exist_diff, exist_update, sync, sync_update, move, move_noexist, delete, verify, "
            "verify_read, verify_check.");
  EXPECT_EQ(CommandHint(modes, "copyall").rfind("Commands: noexist_only, diff,", 0), 0u);
  // "test" is a command only where the settings offer it
  EXPECT_EQ(CommandHint(BuildModeTable(0, 1), "x").find(", test."),
            CommandHint(BuildModeTable(0, 1), "x").size() - 7);
}

TEST(IsSwitchValue, WordsAndNumbersOnly) {
  for (const char* v : {"", "on", "OFF", "true", "False", "yes", "no", "0", "1", "2", "0x1f"})
    EXPECT_TRUE(IsSwitchValue(v)) << v;
  for (const char* v : {"maybe", "1x", "-1", "0x", "o n", "0xg", "=1"})
    EXPECT_FALSE(IsSwitchValue(v)) << v;
}

}  // namespace
}  // namespace tvc::cmdline
