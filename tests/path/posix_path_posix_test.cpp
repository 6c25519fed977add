/*
 * Tests the POSIX path helpers on plain strings: joining, parent and base name, and trailing
 * separators. It also tests directory creation and writability probing on a real temporary
 * directory. Only '/' is a separator here.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "path/posix_path.h"
#include "platform/fs.h"
#include "tests/helpers/temp_dir.h"

namespace tvc {
namespace {

// dir and name are joined with exactly one '/' between them, whatever separators either side
// already carries.
struct JoinCase {
  const char* dir;
  const char* name;
  const char* out;
  const char* what;
};

TEST(PosixPath, JoinPath) {
  const JoinCase cases[] = {
      {"/a", "b", "/a/b", "separator added"},
      {"/a/", "b", "/a/b", "no second separator"},
      {"/a//", "/b", "/a/b", "separators on both sides merged"},
      {"/", "b", "/b", "root"},
      {"", "b", "b", "empty directory"},
      {"a\\", "b", "a\\/b", "backslash is an ordinary byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.dir, c.name), c.out) << c.what;
}

struct ParentCase {
  const char* in;
  bool ok;
  const char* out;
  const char* what;
};

TEST(PosixPath, ParentDir) {
  const ParentCase cases[] = {
      {"/a/b", true, "/a", "two levels"},
      {"/a", true, "/", "below the root"},
      {"/", false, "/", "the root has no parent"},
      {"/a/b/", true, "/a", "trailing separator ignored"},
      {"/a//b", true, "/a", "repeated separators collapse"},
      {"a/b", true, "a", "relative"},
      {"a", false, "a", "single relative component"},
      {"", false, "", "empty"},
  };
  for (const auto& c : cases) {
    // out is pre-filled with junk so that a ParentDir leaving it untouched is caught. On false it
    // must hold the input itself, e.g. "a" stays "a" and "/" stays "/".
    std::string out = "garbage";
    EXPECT_EQ(ParentDir(c.in, out), c.ok) << c.what;
    EXPECT_EQ(out, c.out) << c.what;
  }
}

TEST(PosixPath, TrailingSeparators) {
  EXPECT_TRUE(HasTrailingSep("/a/"));
  EXPECT_FALSE(HasTrailingSep("/a"));
  EXPECT_FALSE(HasTrailingSep(""));
  EXPECT_EQ(StripTrailingSep("/a//"), "/a");
  // Stripping stops at the root, so "//" also collapses to "/", not "".
  EXPECT_EQ(StripTrailingSep("/"), "/");  // never strips the root itself
  EXPECT_EQ(StripTrailingSep("//"), "/");
  EXPECT_EQ(StripTrailingSep("a"), "a");
  EXPECT_EQ(WithTrailingSep("/a"), "/a/");
  EXPECT_EQ(WithTrailingSep("/a/"), "/a/");  // never a second one
  EXPECT_EQ(WithTrailingSep("/"), "/");
  // An empty path gets no separator, so it is not turned into the root.
  EXPECT_EQ(WithTrailingSep(""), "");
}

TEST(PosixPath, BaseName) {
  // ParentCase is reused here; its ok column is not read.
  const ParentCase cases[] = {
      {"/a/b", true, "b", "last component"},
      {"/a/b//", true, "b", "trailing separators ignored"},
      {"a", true, "a", "single relative component"},
      {"/", true, "/", "the root names itself"},
      {"", true, "", "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(BaseName(c.in), c.out) << c.what;
}

// Three missing levels are all created; an existing directory is fine; a file in the way
// fails.
TEST(PosixPath, ForceCreateDir) {
  testing::TempDir tmp;
  std::string deep = tmp / "x/y/z";
  // All three missing levels x, y and z are created in one call.
  EXPECT_TRUE(ForceCreateDir(deep).ok());
  EXPECT_TRUE(platform::IsDirectory(deep));
  // A second call on an existing directory still succeeds.
  EXPECT_TRUE(ForceCreateDir(deep).ok());
  testing::WriteFile(tmp / "file", "data");
  // A regular file where a directory is needed makes creation fail.
  EXPECT_FALSE(ForceCreateDir(tmp / "file/sub").ok());
}

// Counts entries other than "." and ".."; returns -1 when the directory cannot be opened, which
// the expected 0 then catches.
int CountEntries(const std::string& dir) {
  int n = 0;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d)) {
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
  }
  closedir(d);
  return n;
}

// A writable directory answers true and the probe file is gone afterwards; a missing
// directory and a regular file answer false.
TEST(PosixPath, IsDirWritable) {
  testing::TempDir tmp;
  EXPECT_TRUE(IsDirWritable(tmp.path()));
  // Zero entries shows that the probe file IsDirWritable creates was removed again.
  EXPECT_EQ(CountEntries(tmp.path()), 0);
  EXPECT_FALSE(IsDirWritable(tmp / "missing"));
  testing::WriteFile(tmp / "file", "data");
  // A regular file is refused even though it exists and is writable.
  EXPECT_FALSE(IsDirWritable(tmp / "file"));
}

}  // namespace
}  // namespace tvc
