#include "cmdline/arg_splitter.h"

#include <gtest/gtest.h>

namespace tvc::cmdline {
namespace {

TEST(SplitArgs, Table) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      // blanks and tabs separate; runs of them are skipped
      {"  a \t b\t\tc  ", {"a", "b", "c"}},
      // quotes group blanks and are dropped
      {"\"a b\" c", {"a b", "c"}},
      // a quote in the middle switches quoting without ending the argument
      {"--include=\"x y\";z w", {"--include=x y;z", "w"}},
      // no escape character: a backslash before a quote stays, the quote still switches
      {"\"C:\\dir\\\" next", {"C:\\dir\\", "next"}},
      // trailing blanks of an argument are removed (only possible inside quotes)
      {"\"abc  \" d", {"abc", "d"}},
      // an empty quoted argument is an argument
      {"a \"\" b", {"a", "", "b"}},
      // an unclosed quote runs to the end
      {"a \"b c", {"a", "b c"}},
      // nothing
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitArgs(c.text), c.args) << c.text;
}

}  // namespace
}  // namespace tvc::cmdline
