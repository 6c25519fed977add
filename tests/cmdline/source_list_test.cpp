#include "cmdline/source_list.h"

#include <gtest/gtest.h>

#include "tests/helpers/temp_dir.h"

namespace tvc::cmdline {
namespace {

std::string Utf16Le(std::u16string_view s, bool bom) {
  std::string out = bom ? "\xFF\xFE" : "";
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xff));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

TEST(DecodeSourceList, Table) {
  struct Case {
    std::string bytes;
    bool utf16;
    std::string text;
  };
  const Case cases[] = {
      // UTF-8 with byte-order mark: the mark is dropped
      {"\xEF\xBB\xBF/a\r\n", false, "/a\r\n"},
      // valid UTF-8 stays as it is
      {"/\xC3\xA9", false, "/\xC3\xA9"},
      // not UTF-8: Latin-1, each byte one character
      {"/caf\xE9", false, "/caf\xC3\xA9"},
      // the text ends at the first zero byte
      {std::string("/a\0/b", 5), false, "/a"},
      // UTF-16 with and without byte-order mark read the same
      {Utf16Le(u"/x\u00fc", true), true, "/x\xC3\xBC"},
      {Utf16Le(u"/x\u00fc", false), true, "/x\xC3\xBC"},
      // a lone byte after whole units is ignored
      {Utf16Le(u"/y", false) + "z", true, "/y"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeSourceList(c.bytes, c.utf16), c.text) << c.text;
}

// Lines become entries: empty lines vanish, trailing blanks go, quotes are removed, a
// trailing separator is kept; the result says whether anything new was added.
TEST(ReadSourceList, AddsLines) {
  testing::TempDir dir;
  testing::WriteFile(dir / "l.txt", "/a \r\n\r\n\"/b c\"\n/d/\n/a\n");
  PathArray list;
  ASSERT_TRUE(ReadSourceList(dir / "l.txt", &list, false));
  ASSERT_EQ(list.Num(), 3);
  EXPECT_EQ(list.PathView(0), "/a");
  EXPECT_EQ(list.PathView(1), "/b c");
  EXPECT_EQ(list.PathView(2), "/d/");
  // The same file again adds nothing and fails; so do an empty and a missing file.
  EXPECT_FALSE(ReadSourceList(dir / "l.txt", &list, false));
  testing::WriteFile(dir / "empty.txt", "");
  EXPECT_FALSE(ReadSourceList(dir / "empty.txt", &list, false));
  EXPECT_FALSE(ReadSourceList(dir / "missing.txt", &list, true));
}

}  // namespace
}  // namespace tvc::cmdline
