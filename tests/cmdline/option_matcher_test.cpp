#include "cmdline/option_matcher.h"

#include <gtest/gtest.h>

#include "platform/path_style.h"

namespace tvc::cmdline {
namespace {

// "--name" is an option everywhere; "/name" only on Windows, where it cannot be a path.
TEST(OptionText, PrefixesOfTheHost) {
  EXPECT_EQ(OptionText("--acl"), std::optional<std::string_view>("acl"));
  EXPECT_EQ(OptionText("--to=/x"), std::optional<std::string_view>("to=/x"));
  EXPECT_FALSE(OptionText("--"));    // end of options
  EXPECT_FALSE(OptionText("-acl"));  // a file name
  EXPECT_FALSE(OptionText("src"));
  EXPECT_FALSE(OptionText("/"));
  if (platform::kSlashOptions) {
    EXPECT_EQ(OptionText("/acl"), std::optional<std::string_view>("acl"));
    EXPECT_EQ(OptionText("/to=C:\\x\\"), std::optional<std::string_view>("to=C:\\x\\"));
    EXPECT_FALSE(OptionText("C:\\acl"));
  } else {
    EXPECT_FALSE(OptionText("/acl"));  // a POSIX path
  }
}

TEST(MatchOption, Table) {
  struct Case {
    const char* text;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"acl", "acl", true},             // exact
      {"ACL", "acl", true},             // case-insensitive
      {"acl=false", "acl", true},       // with a value
      {"aclx", "acl", false},           // a longer name is another option
      {"ac", "acl", false},             // a shorter one too
      {"logfile=x", "logfile=", true},  // a name ending in '=' takes any continuation
      {"logfile=x", "log", false},      // "log" takes only "log" and "log=..."
      {"log=0", "log", true},
      {"logfile", "logfile=", false},  // the '=' is part of such a name
      {"to_date=1", "to=", false},
      {"verifyinfo", "verify", false},
      {"cmd=", "cmd=", true},  // empty value
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchOption(c.text, c.name), c.match) << c.text << " " << c.name;
}

TEST(OptionValue, SkipsOneEquals) {
  EXPECT_EQ(OptionValue("acl=false", "acl"), "false");
  EXPECT_EQ(OptionValue("acl", "acl"), "");
  EXPECT_EQ(OptionValue("to==x", "to="), "=x");   // names with '=' keep the rest unchanged
  EXPECT_EQ(OptionValue("acl==1", "acl"), "=1");  // only one '=' is skipped
}

TEST(BoolValue, Table) {
  const std::pair<const char*, int64_t> cases[] = {
      {"", 1},  // empty: on
      {"TRUE", 1},   {"true", 1}, {"FALSE", 0}, {"False", 0},
      {"no", 0},     {"NO", 0},   {"off", 0},   {"Off", 0},    // the other off words, any case
      {"on", 1},     {"noo", 1},                               // near misses stay on
      {"0", 0},      {"1", 1},    {"7", 7},     {"0x10", 16},  // hexadecimal
      {"010", 8},                                              // leading zero: octal
      {"12abc", 12},  // the number ends at the first non-digit
      {"yes", 1},     // other text: on
      {"-1", 1},      // does not start with a digit: other text
      {"=1", 1},
  };
  for (auto [v, want] : cases) EXPECT_EQ(BoolValue(v), want) << v;
}

// The switch words on both sides, without regard to case; everything else is neither.
TEST(SwitchWords, Table) {
  const std::tuple<const char*, bool, bool> cases[] = {
      // value, is a true word, is a false word
      {"true", true, false},  {"YES", true, false}, {"On", true, false},
      {"false", false, true}, {"No", false, true},  {"OFF", false, true},
      {"", false, false},     {"1", false, false},  {"onn", false, false},
  };
  for (auto [v, on, off] : cases) {
    EXPECT_EQ(IsTrueWord(v), on) << v;
    EXPECT_EQ(IsFalseWord(v), off) << v;
  }
}

}  // namespace
}  // namespace tvc::cmdline
