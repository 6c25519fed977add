/*
 * Tests the Windows path helpers on byte strings: finding a path's root, the length of its
 * long-path prefix, joining a directory and a name under a size limit without splitting a UTF-8
 * character, cutting off the last component, and adding or removing the long-path prefix. Most
 * tests are tables whose rows carry a description that is streamed into each failure message.
 * Output strings start as "garbage", so a helper that leaves its output unchanged or appends to it
 * fails the expected value.
 */
#include "path/win_path.h"

#include <gtest/gtest.h>

#include <string>

namespace tvc {
namespace {

struct Pair {
  const char* in;
  const char* out;
  const char* what;
};

// Every root ends in a separator, including a bare server or share, except a bare drive such as
// "C:", which is returned as given.
TEST(WinPath, GetRootDirW) {
  const Pair cases[] = {
      {"C:\\dir\\file", "C:\\", "drive path"},
      {"C:", "C:", "drive alone: nothing appended"},
      {"\\\\?\\C:\\x\\y", "\\\\?\\C:\\", "prefixed drive path"},
      {"\\\\server\\share\\dir\\file", "\\\\server\\share\\", "network path"},
      {"\\\\server\\share", "\\\\server\\share\\", "share without final separator"},
      {"\\\\server", "\\\\server\\", "server alone"},
      {"\\\\?\\UNC\\server\\share\\dir", "\\\\?\\UNC\\server\\share\\", "prefixed network"},
      {"\\\\?\\unc\\srv\\sh\\x", "\\\\?\\unc\\srv\\sh\\", "lower-case unc"},
      {"\\\\?\\UNC\\srv", "\\\\?\\UNC\\srv\\", "prefixed server alone"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetRootDirW(c.in), c.out) << c.what;
}

TEST(WinPath, LongPathPrefixLen) {
  // The drive form counts only the 4 bytes of the prefix; the network form adds "UNC" and its
  // separator for 7.
  EXPECT_EQ(LongPathPrefixLen("C:\\x"), 0u);              // no prefix
  EXPECT_EQ(LongPathPrefixLen("\\\\?\\C:\\x"), 4u);       // drive form
  EXPECT_EQ(LongPathPrefixLen("\\\\?\\UnC\\s\\h"), 7u);   // network form, any case
  EXPECT_EQ(LongPathPrefixLen("\\\\?\\UNCX\\s"), 4u);     // "UNC" must end at a separator
  EXPECT_EQ(LongPathPrefixLen("\\\\server\\share"), 0u);  // plain network path
}

// max bounds the output; the two rows with max 8 leave 7 bytes, of which "C:\d" plus the added
// separator take 5, so 2 remain for the name.
struct MakeCase {
  const char* dir;
  const char* name;
  size_t max;
  const char* out;
  const char* what;
};

TEST(WinPath, MakePathW) {
  const MakeCase cases[] = {
      {"C:\\", "a", 260, "C:\\a", "root keeps its single separator"},
      {"C:\\d", "a", 260, "C:\\d\\a", "separator added"},
      {"", "a", 260, "a", "empty directory gives the name"},
      {"C:/d", "a", 260, "C:/d\\a", "slash is not a separator here"},
      {"C:\\d", "abcdef", 8, "C:\\d\\ab", "name cut to max - 1 bytes in total"},
      {"C:\\d", "abc", 5, "C:\\d\\", "no room: nothing of the name"},
      {"C:\\d", "\xC3\xA9\xC3\xA9", 8, "C:\\d\\\xC3\xA9", "cut never splits a character"},
      {"C:\\d\xC3", "a", 260, "C:\\d\\a", "incomplete final character of dir dropped"},
      {"C:\\d\xC3\xA9", "a", 260, "C:\\d\xC3\xA9\\a", "complete final character kept"},
  };
  for (const auto& c : cases) {
    std::string buf = "garbage";
    // The returned count is the length of the output, so it is checked against the expected string
    // rather than a number.
    EXPECT_EQ(MakePathW(buf, c.dir, c.name, c.max), std::string(c.out).size()) << c.what;
    EXPECT_EQ(buf, c.out) << c.what;
  }
  // The buffer may hold the directory itself.
  std::string buf = "C:\\x";
  // The same string is passed as output and as directory, so the join must read the directory
  // before overwriting the buffer.
  MakePathW(buf, buf, "y", 260);
  EXPECT_EQ(buf, "C:\\x\\y");
  // The two-argument form returns the joined string and takes no limit.
  EXPECT_EQ(MakePathW("\\\\s\\h\\", "f"), "\\\\s\\h\\f");  // unbounded form
}

// ok tells whether a last component was cut off; when it is false, out is expected to hold the
// input unchanged.
struct ParentCase {
  const char* in;
  bool ok;
  const char* out;
  const char* what;
};

// A parent that is a drive root keeps its separator, while deeper parents and shares do not gain
// one.
TEST(WinPath, GetParentDirW) {
  const ParentCase cases[] = {
      {"C:\\dir", true, "C:\\", "below the drive root keeps its separator"},
      {"C:\\a\\b", true, "C:\\a", "deeper path cut at the separator"},
      {"C:\\", false, "C:\\", "root has no last component"},
      {"C:\\a\\", false, "C:\\a\\", "final separator: no last component"},
      {"C:", false, "C:", "no separator at all"},
      {"\\\\?\\C:\\dir", true, "\\\\?\\C:\\", "prefixed drive root"},
      {"\\\\srv\\sh\\dir", true, "\\\\srv\\sh", "below a share"},
      {"\\\\srv\\sh", false, "\\\\srv\\sh", "a share is a root"},
      {"\\\\srv", false, "\\\\srv", "a server is no directory"},
  };
  for (const auto& c : cases) {
    std::string out = "garbage";
    EXPECT_EQ(GetParentDirW(c.in, out), c.ok) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
  }
}

// len is the prefix length the helpers return: 7 for the network form although the string grows by
// only 6, because one of the two leading backslashes of "\\server" is reused after "\\?\UNC".
struct PrefixCase {
  const char* plain;
  const char* prefixed;
  int len;
  const char* what;
};

// Add and remove are inverse, in place and between strings.
TEST(WinPath, LongPathPrefixRoundTrip) {
  const PrefixCase cases[] = {
      {"C:\\x\\y", "\\\\?\\C:\\x\\y", 4, "drive form"},
      {"\\\\server\\share\\d", "\\\\?\\UNC\\server\\share\\d", 7, "network form"},
      {"C:", "\\\\?\\C:", 4, "drive alone"},
  };
  for (const auto& c : cases) {
    std::string dst;
    EXPECT_EQ(AddLongPathPrefix(c.plain, dst), c.len) << c.what;
    EXPECT_EQ(dst, c.prefixed) << c.what;
    std::string back;
    EXPECT_EQ(RemoveLongPathPrefix(dst, back), c.len) << c.what;
    EXPECT_EQ(back, c.plain) << c.what;
    std::string inPlace = c.plain;
    // Source and destination are the same string here, covering in-place use in both directions.
    EXPECT_EQ(AddLongPathPrefix(inPlace, inPlace), c.len) << c.what;
    EXPECT_EQ(inPlace, c.prefixed) << c.what;
    EXPECT_EQ(RemoveLongPathPrefix(inPlace, inPlace), c.len) << c.what;
    EXPECT_EQ(inPlace, c.plain) << c.what;
  }
}

TEST(WinPath, PrefixEdgeCases) {
  std::string out;
  // Already prefixed: copied, 0.
  EXPECT_EQ(AddLongPathPrefix("\\\\?\\C:\\x", out), 0);
  EXPECT_EQ(out, "\\\\?\\C:\\x");
  // No prefix to remove: copied, 0.
  EXPECT_EQ(RemoveLongPathPrefix("C:\\x", out), 0);
  EXPECT_EQ(out, "C:\\x");
  // Lower-case unc is the network form too.
  EXPECT_EQ(RemoveLongPathPrefix("\\\\?\\unc\\s\\h", out), 7);
  EXPECT_EQ(out, "\\\\s\\h");
  // A short prefixed path is never read past its end.
  EXPECT_EQ(RemoveLongPathPrefix("\\\\?\\UN", out), 4);
  EXPECT_EQ(out, "UN");
  EXPECT_EQ(RemoveLongPathPrefix("\\\\?\\", out), 4);
  EXPECT_EQ(out, "");
  // A long path is never truncated.
  std::string longPath = "C:\\" + std::string(40000, 'a');
  // The result is expected to grow by exactly the 4 prefix bytes, with nothing cut from the
  // 40003-byte input.
  EXPECT_EQ(AddLongPathPrefix(longPath, out), 4);
  EXPECT_EQ(out.size(), longPath.size() + 4);
}

}  // namespace
}  // namespace tvc
