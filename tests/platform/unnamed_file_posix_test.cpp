// Files made without a name and named when complete (OpenWriteOptions::unnamed, File::LinkAs):
// nothing is visible before the name is given, a closed unnamed file leaves nothing behind, and
// naming never follows or writes through what it replaces.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"
#include "tests/helpers/temp_dir.h"

namespace tvc::platform {
namespace {

using tvc::testing::ReadFile;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

File MakeUnnamed(const PathAt& at, const std::string& content) {
  OpenWriteOptions opt;
  opt.unnamed = true;
  auto f = File::OpenWrite(at, opt);
  EXPECT_TRUE(f.ok()) << f.status().ToString();
  if (!f.ok()) return File();
  EXPECT_TRUE(f->WriteAt(content.data(), content.size(), 0).ok());
  return std::move(f.value());
}

// Until LinkAs the directory shows nothing; closed without a name, the file is gone.
TEST(UnnamedFile, InvisibleUntilNamedAndGoneWhenClosedUnnamed) {
  TempDir d;
  auto dir = Dir::Open(d.path(), false);
  ASSERT_TRUE(dir.ok());
  File f = MakeUnnamed(PathAt(*dir, "a"), "data");
  ASSERT_TRUE(f.valid());
  EXPECT_TRUE(Names(d.path()).empty());
  ASSERT_TRUE(f.Close().ok());
  EXPECT_TRUE(Names(d.path()).empty());

  File g = MakeUnnamed(PathAt(*dir, "a"), "data");
  ASSERT_TRUE(g.LinkAs(PathAt(*dir, "a"), false).ok());
  ASSERT_TRUE(g.Close().ok());
  EXPECT_EQ(Names(d.path()), std::vector<std::string>{"a"});
  EXPECT_EQ(ReadFile(d / "a"), "data");
}

// What naming does to an existing entry, with and without `replace`: each row proves one case.
TEST(UnnamedFile, NamingOverExistingEntries) {
  struct Case {
    const char* what;
    bool replace;
    bool ok;        // LinkAs succeeds
    bool replaced;  // the name now holds the new file
  } cases[] = {
      // Without replace an existing file is kept and the call fails as kExists.
      {"file", false, false, false},
      // With replace an existing file is replaced in one step.
      {"file", true, true, true},
      // A link is replaced itself: its target is never written.
      {"link", true, true, true},
      // A directory is never replaced.
      {"dir", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.replace ? " replace" : ""));
    TempDir d;
    WriteFile(d / "target", "target");
    if (std::string(c.what) == "file") WriteFile(d / "x", "old");
    if (std::string(c.what) == "link") {
      ASSERT_EQ(symlink("target", (d / "x").c_str()), 0);
    }
    if (std::string(c.what) == "dir") std::filesystem::create_directory(d / "x");
    auto dir = Dir::Open(d.path(), false);
    ASSERT_TRUE(dir.ok());
    File f = MakeUnnamed(PathAt(*dir, "x"), "new");
    Status s = f.LinkAs(PathAt(*dir, "x"), c.replace);
    EXPECT_EQ(s.ok(), c.ok) << s.ToString();
    if (!c.replace && !c.ok) {
      EXPECT_TRUE(IsError(s.code(), Err::kExists));
    }
    ASSERT_TRUE(f.Close().ok());
    struct stat st;
    ASSERT_EQ(lstat((d / "x").c_str(), &st), 0);
    if (c.replaced) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(ReadFile(d / "x"), "new");
    }
    EXPECT_EQ(ReadFile(d / "target"), "target");
    // No temporary name is left behind, whatever the outcome.
    EXPECT_EQ(Names(d.path()), (std::vector<std::string>{"target", "x"}));
  }
}

// A whole path names the file in its directory too.
TEST(UnnamedFile, WholePathIsNamedInItsDirectory) {
  TempDir d;
  WriteFile(d / "x", "old");
  std::string whole = d / "x";
  File f = MakeUnnamed(whole, "new");
  ASSERT_TRUE(f.LinkAs(whole, true).ok());
  ASSERT_TRUE(f.Close().ok());
  EXPECT_EQ(ReadFile(whole), "new");
  EXPECT_EQ(Names(d.path()), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace tvc::platform
