// The wildcard matcher: what each element of the language matches, several patterns in one
// automaton, letter case, characters beyond ASCII, the partial match and the capacity.
#include "filter/wild_automaton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvc {
namespace {

// An automaton holding `patterns` (parsed in POSIX syntax unless `windows`).
WildAutomaton Build(const std::vector<std::string>& patterns, bool caseSensitive = true,
                    bool windows = false) {
  WildAutomaton a(caseSensitive);
  PatternOptions opt{caseSensitive, windows};
  for (const std::string& p : patterns) {
    PatternEntry e;
    EXPECT_EQ(ParsePatternEntry(p, opt, &e), ParseStatus::kOk) << p;
    EXPECT_TRUE(a.AddPattern(e.components)) << p;
  }
  return a;
}

struct MatchCase {
  const char* what;
  std::vector<std::string> patterns;
  bool caseSensitive;
  const char* text;
  bool match;
};

TEST(WildAutomaton, MatchTable) {
  const MatchCase cases[] = {
      // "*" matches any run inside a component, also none, never a separator
      {"star suffix", {"*.txt"}, true, "a.txt", true},
      {"star empty run", {"*.txt"}, true, ".txt", true},
      {"star needs the suffix at the end", {"*.txt"}, true, "a.txt.bak", false},
      {"star never crosses a separator", {"*.txt"}, true, "sub/a.txt", false},
      {"stars in the middle", {"a*b*c"}, true, "aXXbYc", true},
      {"stars keep the order", {"a*b*c"}, true, "acb", false},
      {"double star", {"**"}, true, "x", true},
      // "?" is exactly one character: not none, not a separator, not two
      {"question one", {"a?c"}, true, "abc", true},
      {"question not empty", {"a?c"}, true, "ac", false},
      {"question not separator", {"a?c"}, true, "a/c", false},
      {"question not two", {"?"}, true, "ab", false},
      // "?" and a negated set followed by "*"
      {"question then star", {"?*"}, true, "abc", true},
      {"question then star needs one", {"?*"}, true, "", false},
      {"negated set then star", {"[!a]*"}, true, "ba", true},
      {"negated set then star first char", {"[!a]*"}, true, "ab", false},
      // sets, ranges, negation, escapes inside sets
      {"set member", {"[abc]x"}, true, "bx", true},
      {"set non-member", {"[abc]x"}, true, "dx", false},
      {"range", {"[a-c]"}, true, "b", true},
      {"outside range", {"[a-c]"}, true, "d", false},
      {"negated range", {"[!a-c]"}, true, "d", true},
      {"negated range member", {"[!a-c]"}, true, "b", false},
      {"negated set never the end", {"x[!a]"}, true, "x", false},
      {"escaped close bracket", {"[\\]]"}, true, "]", true},
      {"escaped minus", {"x[\\-]y"}, true, "x-y", true},
      {"star in a set is literal", {"[*]"}, true, "*", true},
      {"star in a set only", {"[*]"}, true, "a", false},
      // POSIX escapes outside sets
      {"escaped star is literal", {"\\*"}, true, "*", true},
      {"escaped star only", {"\\*"}, true, "ab", false},
      {"escaped question", {"a\\?"}, true, "a?", true},
      {"escaped question only", {"a\\?"}, true, "ab", false},
      {"backslash in a name", {"a\\\\b"}, true, "a\\b", true},
      // several patterns share one automaton
      {"second pattern", {"*.txt", "*.log"}, true, "a.log", true},
      {"no pattern", {"*.txt", "*.log"}, true, "a.doc", false},
      // components
      {"two components", {"a/*.log"}, true, "a/x.log", true},
      {"two components, other first", {"a/*.log"}, true, "b/x.log", false},
      // letter case
      {"case-sensitive", {"*.TXT"}, true, "a.txt", false},
      {"case-insensitive", {"*.txt"}, false, "A.TXT", true},
      {"case-insensitive range", {"[a-z]"}, false, "Q", true},
      {"case-insensitive negated", {"[!q]"}, false, "Q", false},
      {"case-insensitive Latin-1", {"\xC3\xA9*"}, false, "\xC3\x89t\xC3\xA9", true},
      {"case-insensitive y diaeresis", {"[\xC3\xBF]"}, false, "\xC5\xB8", true},
      {"case-insensitive Cyrillic", {"\xD0\xBF\xD1\x80*"}, false, "\xD0\x9F\xD0\xA0.txt", true},
      {"case-sensitive Cyrillic", {"\xD0\xBF\xD1\x80*"}, true, "\xD0\x9F\xD0\xA0.txt", false},
      // characters beyond ASCII are one character each
      {"question on two bytes", {"?"}, true, "\xC3\xA9", true},
      {"two questions on one character", {"??"}, true, "\xC3\xA9", false},
      {"CJK range", {"[\xE4\xB8\x80-\xE9\xBE\xA5]"}, true, "\xE4\xB8\xAD", true},
      {"CJK range, ASCII text", {"[\xE4\xB8\x80-\xE9\xBE\xA5]"}, false, "a", false},
      {"negated CJK range", {"[!\xE4\xB8\x80-\xE9\xBE\xA5]"}, false, "\xE4\xB8\xAD", false},
      // bytes that are not UTF-8 match themselves, one character each
      {"raw byte literal",
       {"\xFF*"},
       true,
       "\xFF"
       "abc",
       true},
      {"raw byte is one character", {"?"}, true, "\xFF", true},
      {"raw byte differs from U+00FF", {"\xC3\xBF"}, true, "\xFF", false},
  };
  for (const MatchCase& c : cases) {
    WildAutomaton a = Build(c.patterns, c.caseSensitive);
    EXPECT_EQ(a.Match(c.text), c.match) << c.what;
  }
}

// Windows syntax: "\" in a pattern separates components like "/".
TEST(WildAutomaton, WindowsSeparator) {
  WildAutomaton a = Build({"a\\*.log"}, false, true);
  EXPECT_TRUE(a.Match("a/x.log"));
  EXPECT_TRUE(a.Match("A/X.LOG"));
}

struct PartialCase {
  const char* what;
  const char* pattern;
  const char* text;
  bool match, partial;
};

// A text that is the beginning of a pattern up to a component boundary is a partial match.
TEST(WildAutomaton, PartialMatch) {
  const PartialCase cases[] = {
      {"first component of two", "docs/api", "docs", false, true},
      {"star component of two", "do*/api", "docs", false, true},
      {"two of three", "a/b/c", "a/b", false, true},
      {"not at a boundary", "docs/api", "doc", false, false},
      {"different first component", "x/docs/api", "docs", false, false},
      {"complete match is not partial", "docs/api", "docs/api", true, false},
      {"star before a literal", "do*x/api", "docs", false, false},
  };
  for (const PartialCase& c : cases) {
    WildAutomaton a = Build({c.pattern});
    bool partial = !c.partial;
    EXPECT_EQ(a.Match(c.text, &partial), c.match) << c.what;
    EXPECT_EQ(partial, c.partial) << c.what;
  }
}

// The automaton grows up to 2048 states; a pattern that does not fit leaves it unchanged.
TEST(WildAutomaton, Capacity) {
  WildAutomaton a(true);
  PatternEntry e;
  const std::string name(100, 'x');
  ASSERT_EQ(ParsePatternEntry(name, PatternOptions{}, &e), ParseStatus::kOk);
  int added = 0;
  while (a.AddPattern(e.components)) ++added;
  EXPECT_EQ(added, WildAutomaton::kMaxStates / 102);  // entry, 100 letters, end
  const int states = a.states();
  EXPECT_FALSE(a.AddPattern(e.components));
  EXPECT_EQ(a.states(), states);
  EXPECT_TRUE(a.Match(name));
  EXPECT_FALSE(a.Match(name + "x"));
  // a short pattern still fits into the rest
  PatternEntry small;
  ASSERT_EQ(ParsePatternEntry("ab", PatternOptions{}, &small), ParseStatus::kOk);
  EXPECT_TRUE(a.AddPattern(small.components));
  EXPECT_TRUE(a.Match("ab"));
}

// An empty automaton matches nothing.
TEST(WildAutomaton, EmptyMatchesNothing) {
  WildAutomaton a(true);
  bool partial = true;
  EXPECT_FALSE(a.Match("", &partial));
  EXPECT_FALSE(partial);
  EXPECT_FALSE(a.Match("x"));
}

}  // namespace
}  // namespace tvc
