// The pattern parser: how an entry is classified (anchored, directory, components) and which
// entries are refused.
#include "filter/wild_pattern.h"

#include <gtest/gtest.h>

namespace tvc {
namespace {

struct ParseCase {
  const char* what;
  const char* text;
  bool windows;
  ParseStatus status;
  bool anchored, isDir;
  size_t components;
};

TEST(ParsePatternEntry, Classification) {
  const ParseStatus kOk = ParseStatus::kOk, kBad = ParseStatus::kBad;
  const ParseCase cases[] = {
      // a plain name pattern: any depth, files, one component
      {"name", "*.txt", false, kOk, false, false, 1},
      // a leading separator anchors, a trailing one makes a directory pattern
      {"anchored directory", "/temp/", false, kOk, true, true, 1},
      {"any-depth directory", "temp/", false, kOk, false, true, 1},
      // components are counted at separators
      {"two components", "a/*.log", false, kOk, false, false, 2},
      {"three anchored", "/a/b/c", false, kOk, true, false, 3},
      // repeated separators collapse; "." vanishes; ".." removes the component before it
      {"repeated separator", "a//b", false, kOk, false, false, 2},
      {"dot component", "a/./b", false, kOk, false, false, 2},
      {"dot-dot inside", "/a/x/../b/", false, kOk, true, true, 2},
      // a separator inside brackets does not count
      {"separator in set", "x[a/b]y", false, kOk, false, false, 1},
      // POSIX: "\" escapes, so it neither separates nor ends the pattern
      {"posix escape", "a\\b", false, kOk, false, false, 1},
      {"posix escaped star", "\\*", false, kOk, false, false, 1},
      // Windows: "\" separates like "/"
      {"windows backslash", "a\\b", true, kOk, false, false, 2},
      {"windows anchored directory", "\\temp\\", true, kOk, true, true, 1},
      {"windows escape inside set", "[\\]]", true, kOk, false, false, 1},
      // Windows: a drive path is absolute (and anchored once resolved)
      {"windows drive path", "C:\\src\\docs\\", true, kOk, true, true, 2},
      {"windows network path", "\\\\srv\\share\\x", true, kOk, true, false, 1},
      // refusals: nothing left, climbing above the source, malformed sets and escapes
      {"separator alone", "/", false, kBad, false, false, 0},
      {"two separators", "//", false, kBad, false, false, 0},
      {"dot-dot above the source", "/../etc/", false, kBad, false, false, 0},
      {"dot-dot first", "../x", false, kBad, false, false, 0},
      {"nothing left after dot-dot", "a/..", false, kBad, false, false, 0},
      {"only a dot", "./", false, kBad, false, false, 0},
      {"unterminated set", "[abc", false, kBad, false, false, 0},
      {"minus before close", "[a-]", false, kBad, false, false, 0},
      {"empty set", "[]", false, kBad, false, false, 0},
      {"empty negated set", "[!]", false, kBad, false, false, 0},
      {"reversed range", "[z-a]", false, kBad, false, false, 0},
      {"escape at the end", "abc\\", false, kBad, false, false, 0},
      {"escaped separator", "a\\/b", false, kBad, false, false, 0},
      {"escape at the end of a set", "[a\\", false, kBad, false, false, 0},
      {"network root alone", "\\\\srv\\share", true, kBad, false, false, 0},
  };
  for (const ParseCase& c : cases) {
    PatternEntry e;
    PatternOptions opt;
    opt.windowsSyntax = c.windows;
    ASSERT_EQ(ParsePatternEntry(c.text, opt, &e), c.status) << c.what;
    if (c.status != kOk) continue;
    EXPECT_EQ(e.anchored, c.anchored) << c.what;
    EXPECT_EQ(e.isDir, c.isDir) << c.what;
    EXPECT_EQ(e.components.size(), c.components) << c.what;
  }
}

// An empty entry is skipped, not refused.
TEST(ParsePatternEntry, EmptyEntryIsSkipped) {
  PatternEntry e;
  EXPECT_EQ(ParsePatternEntry("", PatternOptions{}, &e), ParseStatus::kEmpty);
}

// Set members and ranges come out as code points, escapes and negation included.
TEST(ParsePatternEntry, SetMembers) {
  PatternEntry e;
  ASSERT_EQ(ParsePatternEntry("[!a-c\\]\xC3\xA9-]x", PatternOptions{}, &e), ParseStatus::kBad);
  ASSERT_EQ(ParsePatternEntry("[!a-c\\]\xC3\xA9]", PatternOptions{}, &e), ParseStatus::kOk);
  ASSERT_EQ(e.components.size(), 1u);
  ASSERT_EQ(e.components[0].size(), 1u);
  const WildElem& set = e.components[0][0];
  EXPECT_EQ(set.kind, WildElem::kSet);
  EXPECT_TRUE(set.negated);
  using R = std::pair<char32_t, char32_t>;
  EXPECT_EQ(set.ranges, (std::vector<R>{{U'a', U'c'}, {U']', U']'}, {U'\u00e9', U'\u00e9'}}));
}

// Bytes that are not UTF-8 are single characters of their own; UTF-8 decodes to code points.
TEST(NextWildChar, DecodesAndKeepsRawBytes) {
  const std::string text = "a\xC3\xA9\xFF\xE2\x82";  // a, e acute, a stray byte, a cut sequence
  size_t i = 0;
  EXPECT_EQ(NextWildChar(text, &i), U'a');
  EXPECT_EQ(NextWildChar(text, &i), U'\u00e9');
  EXPECT_EQ(NextWildChar(text, &i), kRawByteBase + 0xFF);
  EXPECT_EQ(NextWildChar(text, &i), kRawByteBase + 0xE2);
  EXPECT_EQ(NextWildChar(text, &i), kRawByteBase + 0x82);
  EXPECT_EQ(i, text.size());
}

// Absolute Windows patterns become anchored below the source directory, or do not apply.
TEST(AnchorAbsolutePattern, BelowTheBase) {
  PatternOptions opt;
  opt.windowsSyntax = true;
  opt.caseSensitive = false;
  std::string out;
  // the base is removed up to its last separator, letter case aside
  ASSERT_TRUE(AnchorAbsolutePattern("c:/SRC\\docs\\", "C:\\src\\", opt, &out));
  EXPECT_EQ(out, "/docs\\");
  // another directory with the same beginning is not below the base
  EXPECT_FALSE(AnchorAbsolutePattern("C:\\srcx\\docs\\", "C:\\src\\", opt, &out));
  // another drive is not below the base
  EXPECT_FALSE(AnchorAbsolutePattern("D:\\other\\", "C:\\src\\", opt, &out));
}

}  // namespace
}  // namespace tvc
