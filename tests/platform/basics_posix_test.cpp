// Platform pieces tested on POSIX only: path forms and per-user directories as POSIX has them,
// and a fault on uncommitted memory (a death test, which Wine cannot carry through).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/path_style.h"
#include "tests/helpers/env.h"

namespace tvc::platform {
namespace {

TEST(Fs, AbsolutePathNormalises) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a/b/../c", "/a/c"}, {"/a//b/./c/", "/a/b/c/"}, {"/..", "/"}, {"/", "/"}, {"/a/b/..", "/a"},
      {"/x/", "/x/"},
  };
  for (const auto& c : cases) {
    auto r = AbsolutePath(c.in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), c.out) << c.in;
  }
  auto rel = AbsolutePath("rel/x");
  ASSERT_TRUE(rel.ok());
  EXPECT_EQ(rel.value(), CurrentDir() + "/rel/x");
}

TEST(Memory, TouchingUncommittedPageFaults) {
  size_t page = PageSize();
  auto* p = static_cast<volatile char*>(ReserveMemory(4 * page));
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(CommitMemory(const_cast<char*>(p), page));
  EXPECT_DEATH(p[page] = 1, "");
  ReleaseMemory(const_cast<char*>(p), 4 * page);
}

// Only a leading "/" is a root; "\\" is an ordinary byte of a name.
TEST(PathStyle, RootsArePlainSlashes) {
  struct Case {
    const char* path;
    size_t root;
  } cases[] = {{"/", 1}, {"/a/b", 1}, {"a/b", 0}, {"", 0}, {"C:\\x", 0}, {"\\\\srv\\s", 0}};
  for (const auto& c : cases) EXPECT_EQ(PathRootLength(c.path), c.root) << c.path;
  EXPECT_EQ(StripTrailingSeps("/a/b//"), "/a/b");
  EXPECT_EQ(StripTrailingSeps("/"), "/");
  EXPECT_EQ(AppendPath("/a/", "b"), "/a/b");
  EXPECT_FALSE(HasDirPart("a\\b"));
}

TEST(Dirs, FollowXdgVariables) {
  std::string saved = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
  tvc::testing::SetEnv("XDG_CONFIG_HOME", "/tmp/xdgtest");
  EXPECT_EQ(UserConfigDir(), "/tmp/xdgtest/tvc");
  tvc::testing::SetEnv("XDG_CONFIG_HOME", "relative");  // not absolute: ignored
  EXPECT_EQ(UserConfigDir(), std::string(getenv("HOME")) + "/.config/tvc");
  tvc::testing::SetEnv("XDG_CONFIG_HOME", saved.c_str());
}

}  // namespace
}  // namespace tvc::platform
