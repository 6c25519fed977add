#include "path/path_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "path/path_case.h"

namespace tvc {
namespace {

std::vector<std::string> Entries(const PathArray& a) {
  std::vector<std::string> out;
  for (int i = 0; i < a.Num(); ++i) out.emplace_back(a.Path(i));
  return out;
}

// Restores the process-wide case switch after each test.
class PathArrayTest : public ::testing::Test {
 protected:
  void SetUp() override { SetPathCaseSensitive(false); }
  void TearDown() override { SetPathCaseSensitive(false); }
};

using Paths = std::vector<std::string>;

struct RegisterCase {
  const char* what;
  uint32_t flags;
  bool caseSensitive;
  Paths input;
  std::vector<int> results;  // RegisterPath return per input
  Paths entries;             // expected entries afterwards, in order
};

TEST_F(PathArrayTest, RegisterPathDedupAndOrder) {
  const RegisterCase cases[] = {
      // A duplicate differing in case replaces the text of the first entry in place.
      {"case duplicate", 0, false, {"C:\\Data", "x", "c:\\data"}, {1, 1, 0}, {"c:\\data", "x"}},
      // Case-sensitive mode keeps A and a apart.
      {"case sensitive", 0, true, {"A", "a", "A"}, {1, 1, 0}, {"A", "a"}},
      // TRIM_TRAIL_SEP: a final separator is not part of the key; the latest text wins.
      {"trim", PathArray::TRIM_TRAIL_SEP, false, {"C:\\Data\\", "C:\\Data"}, {1, 0}, {"C:\\Data"}},
      // Without TRIM_TRAIL_SEP the two forms are different entries.
      {"no trim", 0, false, {"C:\\Data\\", "C:\\Data"}, {1, 1}, {"C:\\Data\\", "C:\\Data"}},
      // "/" counts as final separator as well.
      {"trim slash", PathArray::TRIM_TRAIL_SEP, true, {"/srv/a/", "/srv/a"}, {1, 0}, {"/srv/a"}},
      // ALLOW_SAME keeps duplicates as separate entries.
      {"allow same", PathArray::ALLOW_SAME, false, {"a", "A", "a"}, {1, 1, 1}, {"a", "A", "a"}},
      // Empty strings are never registered.
      {"empty", 0, false, {"", "b", ""}, {0, 1, 0}, {"b"}},
      // Non-ASCII letters fold too: Latin-1, Greek and Cyrillic.
      {"unicode fold",
       0,
       false,
       {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "\xCE\xB1", "\xCE\x91", "\xD0\xB6", "\xD0\x96"},
       {1, 0, 1, 0, 1, 0},
       {"\xC3\x89T\xC3\x89", "\xCE\x91", "\xD0\x96"}},
      // Invalid UTF-8 bytes pass unchanged; only the ASCII letters around them fold.
      {"invalid bytes",
       0,
       false,
       {"a\xFF"
        "b",
        "A\xFF"
        "B",
        "a\xFE"
        "b"},
       {1, 0, 1},
       {"A\xFF"
        "B",
        "a\xFE"
        "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetPathCaseSensitive(c.caseSensitive);
    PathArray a(c.flags);
    std::vector<int> results;
    for (const auto& p : c.input) results.push_back(a.RegisterPath(p));
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(Entries(a), c.entries);
  }
}

// A null pointer is refused like an empty string.
TEST_F(PathArrayTest, NullPathIsRefused) {
  PathArray a;
  EXPECT_EQ(a.RegisterPath(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(a.Num(), 0);
}

// Accessors: in-range entries, null / 0 / empty out of range, directory marker.
TEST_F(PathArrayTest, Accessors) {
  PathArray a;
  a.RegisterPath("dir\\");
  a.RegisterPath("file");
  EXPECT_STREQ(a.Path(0), "dir\\");
  EXPECT_EQ(a.PathLen(1), 4);
  EXPECT_TRUE(a.IsDirStr(0));
  EXPECT_FALSE(a.IsDirStr(1));
  EXPECT_EQ(a.Path(a.Num()), nullptr);
  EXPECT_EQ(a.Path(-1), nullptr);
  EXPECT_EQ(a.PathLen(2), 0);
  EXPECT_TRUE(a.PathView(2).empty());
}

// The switch is read when an entry is built: entries built case-insensitively keep their
// upper-case key after the switch changes.
TEST_F(PathArrayTest, CaseSwitchReadAtBuildTime) {
  PathArray a;
  a.RegisterPath("abc");
  SetPathCaseSensitive(true);
  EXPECT_EQ(a.RegisterPath("ABC"), 0);  // key "ABC" equals the stored upper-case key
  EXPECT_EQ(a.RegisterPath("abc"), 1);  // key "abc" is new in case-sensitive mode
  EXPECT_EQ(Entries(a), (Paths{"ABC", "abc"}));
}

struct MultiCase {
  const char* what;
  uint32_t flags;
  const char* list;
  const char* seps;
  int added;
  Paths entries;
};

TEST_F(PathArrayTest, RegisterMultiPath) {
  const MultiCase cases[] = {
      // Quotes protect a separator and are removed; blanks around items are dropped.
      {"quoted item", 0, "a;\"b;c\" ; d", ";", 3, {"a", "b;c", "d"}},
      // NO_REMOVE_QUOTE keeps the quote characters in the entry.
      {"keep quotes", PathArray::NO_REMOVE_QUOTE, "a;\"b;c\" ; d", ";", 3, {"a", "\"b;c\"", "d"}},
      // Only separators, or nothing: no entries.
      {"only seps", 0, ";;", ";", 0, {}},
      {"empty list", 0, "", ";", 0, {}},
      // Line lists: CR LF and bare LF both split; duplicates count once.
      {"lines", 0, "/a\r\n/b\n\r\n/A\r\n", "\r\n", 2, {"/A", "/b"}},
      // A token of only quotes is empty and ignored.
      {"only quotes", 0, "\"\";x", ";", 1, {"x"}},
      // Tabs are not blanks: they stay part of the item.
      {"tab kept", 0, "a\t ;b", ";", 2, {"a\t", "b"}},
      // An unterminated quote runs to the end of the list.
      {"open quote", 0, "a;\"b;c", ";", 2, {"a", "b;c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PathArray a(c.flags);
    EXPECT_EQ(a.RegisterMultiPath(c.list, c.seps), c.added);
    EXPECT_EQ(Entries(a), c.entries);
  }
}

struct JoinCase {
  const char* what;
  Paths entries;
  const char* sep;
  const char* esc;
  bool endSep;
  std::string expected;
};

TEST_F(PathArrayTest, GetMultiPath) {
  const JoinCase cases[] = {
      // Items containing an escape character come out quoted.
      {"quoting", {"x", "a b"}, "; ", "; ", false, "x; \"a b\""},
      // No escape set: nothing is quoted.
      {"line list", {"a b", "c;d"}, "\r\n", "", false, "a b\r\nc;d"},
      // The end separator follows the last entry.
      {"end sep", {"a", "b"}, "\r\n", "", true, "a\r\nb\r\n"},
      // An empty array with the end separator yields just the separator.
      {"empty end sep", {}, ";", "", true, ";"},
      // An empty array without it yields nothing.
      {"empty", {}, ";", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PathArray a;
    for (const auto& p : c.entries) a.RegisterPath(p);
    EXPECT_EQ(a.GetMultiPath(c.sep, c.esc, c.endSep), c.expected);
    int need = a.GetMultiPathLen(c.sep, c.esc, c.endSep);
    EXPECT_EQ(need, static_cast<int>(c.expected.size()) + 1);
    // Exactly the reported size is enough ...
    std::vector<char> buf(need + 4, 'Z');
    EXPECT_EQ(a.GetMultiPath(buf.data(), need, c.sep, c.esc, c.endSep),
              static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::string(buf.data()), c.expected);
    EXPECT_EQ(buf[need], 'Z');  // nothing written past the buffer
    // ... and one byte less is too small.
    std::fill(buf.begin(), buf.end(), 'Z');
    EXPECT_EQ(a.GetMultiPath(buf.data(), need - 1, c.sep, c.esc, c.endSep), -1);
    EXPECT_EQ(buf[need - 1], 'Z');
  }
}

// A too-small buffer keeps the entries that fitted, terminated.
TEST_F(PathArrayTest, GetMultiPathTooSmallKeepsWhatFitted) {
  PathArray a;
  a.RegisterMultiPath("one;two;three", ";");
  char buf[10];
  EXPECT_EQ(a.GetMultiPath(buf, sizeof buf, ";", "", false), -1);
  EXPECT_STREQ(buf, "one;two");
  EXPECT_EQ(a.GetMultiPath(buf, 0, ";", "", false), -1);  // no room even for a terminator
}

// Sort orders by the compare key, so letter case does not matter when folding is on.
TEST_F(PathArrayTest, SortByKey) {
  PathArray a;
  a.RegisterMultiPath("b;C;a", ";");
  a.Sort();
  EXPECT_EQ(Entries(a), (Paths{"a", "b", "C"}));
  // Sorting does not break the index: duplicates are still found.
  EXPECT_EQ(a.RegisterPath("B"), 0);
  EXPECT_EQ(Entries(a), (Paths{"a", "B", "C"}));
}

// Copies are deep and independent, take the flags, and have a working index.
TEST_F(PathArrayTest, CopyAssignment) {
  PathArray src(PathArray::TRIM_TRAIL_SEP);
  src.RegisterMultiPath("x/;y", ";");
  PathArray dst;
  dst.RegisterPath("old");
  dst = src;
  EXPECT_EQ(Entries(dst), (Paths{"x/", "y"}));
  EXPECT_EQ(dst.Flags(), PathArray::TRIM_TRAIL_SEP);
  EXPECT_EQ(dst.RegisterPath("X"), 0);  // found through the copy's own index
  EXPECT_EQ(Entries(dst), (Paths{"X", "y"}));
  EXPECT_EQ(Entries(src), (Paths{"x/", "y"}));  // the source is untouched
  PathArray copy(src);
  src.Init();
  EXPECT_EQ(src.Num(), 0);
  EXPECT_EQ(Entries(copy), (Paths{"x/", "y"}));
  dst = dst;  // self-assignment keeps everything
  EXPECT_EQ(dst.Num(), 2);
}

// Init empties the array and the index; the array is reusable afterwards.
TEST_F(PathArrayTest, InitEmptiesIndex) {
  PathArray a;
  a.RegisterMultiPath("a;b", ";");
  a.Init();
  EXPECT_EQ(a.Num(), 0);
  EXPECT_EQ(a.GetRegisterNum(), 0);
  EXPECT_EQ(a.RegisterPath("a"), 1);
}

// Many entries: every one is kept once and in order (exercises chains in every bucket).
TEST_F(PathArrayTest, ManyEntries) {
  PathArray a;
  for (int i = 0; i < 30000; ++i) ASSERT_EQ(a.RegisterPath("/p/" + std::to_string(i)), 1);
  for (int i = 0; i < 30000; i += 7) ASSERT_EQ(a.RegisterPath("/P/" + std::to_string(i)), 0);
  ASSERT_EQ(a.Num(), 30000);
  EXPECT_STREQ(a.Path(29999), "/p/29999");
  EXPECT_STREQ(a.Path(7), "/P/7");
  EXPECT_EQ(a.GetRegisterNum(), 30000);
}

}  // namespace
}  // namespace tvc
