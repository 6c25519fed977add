// Hard links restored by the real tvc binary (--linkdest): further names of a file become
// hard links to its first copy, also across directories and runs; without the option every
// name is a copy of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_state_posix.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

ino_t Inode(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}
nlink_t Links(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_nlink : 0;
}
void Link(const std::string& from, const std::string& to) {
  ASSERT_EQ(link(from.c_str(), to.c_str()), 0) << to;
}

class HardLinks : public ::testing::TestWithParam<const char*> {
 protected:
  RunResult Tvc(const std::vector<std::string>& args) {
    return home_.Run(args, {.io = GetParam()});
  }
  TvcHome home_;
};

// A file with three names (two directories) is copied once; the other two names are hard
// links to that copy, logged with " =>" and counted as links.
TEST_P(HardLinks, FurtherNamesBecomeLinks) {
  std::string src = home_ / "src", dst = home_ / "dst";
  WriteFile(src + "/a", "shared content");
  WriteFile(src + "/single", "alone");
  fs::create_directories(src + "/sub");
  Link(src + "/a", src + "/b");
  Link(src + "/a", src + "/sub/c");
  RunResult r = Tvc({"--cmd=diff", "--linkdest", "--filelog", src, "--to=" + dst});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(dst + "/a"), "shared content");
  EXPECT_EQ(Inode(dst + "/a"), Inode(dst + "/b"));
  EXPECT_EQ(Inode(dst + "/a"), Inode(dst + "/sub/c"));
  EXPECT_EQ(Links(dst + "/a"), 3u);
  EXPECT_EQ(Links(dst + "/single"), 1u);
  EXPECT_NE(r.out.find("TotalFiles = 2/2 "), std::string::npos) << r.out;
}

// A file whose second name lies outside the copied tree is copied once, as a plain file.
TEST_P(HardLinks, NameOutsideTheTreeIsAPlainCopy) {
  std::string src = home_ / "src", dst = home_ / "dst";
  WriteFile(src + "/in", "x");
  Link(src + "/in", home_ / "outside");
  RunResult r = Tvc({"--cmd=diff", "--linkdest", src, "--to=" + dst});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(dst + "/in"), "x");
  EXPECT_EQ(Links(dst + "/in"), 1u);
  EXPECT_NE(r.out.find("TotalFiles = 1/0 "), std::string::npos) << r.out;
}

// A name added to a file copied by an earlier run links to that copy (skipped as identical, it
// is still the target), so a second diff run keeps the group.
TEST_P(HardLinks, NewNameOfAnEarlierCopyLinksToIt) {
  std::string src = home_ / "src", dst = home_ / "dst";
  WriteFile(src + "/first", "kept");
  Link(src + "/first", src + "/second");
  ASSERT_EQ(Tvc({"--cmd=diff", "--linkdest", src, "--to=" + dst}).status, 0);
  Link(src + "/first", src + "/third");
  RunResult r = Tvc({"--cmd=diff", "--linkdest", src, "--to=" + dst});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Inode(dst + "/third"), Inode(dst + "/first"));
  EXPECT_EQ(Links(dst + "/first"), 3u);
}

// The first name of a file, kept at the destination because the rule keeps what is there (a
// newer file for update, any file for the no-overwrite rules), holds other data: the further
// names are not linked to it but get the source's content, and a move removes no source
// whose content is not at the destination.
TEST_P(HardLinks, KeptFirstNameWithOtherDataIsNoLinkTarget) {
  struct Case {
    const char* cmd;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"--cmd=update", {}},
      {"--cmd=noexist_only", {}},
      {"--cmd=move_noexist", {}},
      {"--cmd=move_noexist", {"TVC_MOVE=copy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + (c.env.empty() ? "" : " " + c.env[0]));
    std::string src = home_ / "src", dst = home_ / "dst";
    fs::remove_all(src);
    fs::remove_all(dst);
    WriteFile(src + "/a", "the source's content");
    fs::create_directories(src + "/sub");
    Link(src + "/a", src + "/sub/b");
    WriteFile(dst + "/a", "newer, other data at the destination");
    // The destination's file is newer than the source's.
    const auto t = fs::last_write_time(src + "/a");
    fs::last_write_time(dst + "/a", t + std::chrono::hours(24));
    RunResult r =
        home_.Run({c.cmd, "--linkdest", src, "--to=" + dst}, {.env = c.env, .io = GetParam()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(dst + "/a"), "newer, other data at the destination");
    EXPECT_EQ(ReadFile(dst + "/sub/b"), "the source's content");
    EXPECT_NE(Inode(dst + "/sub/b"), Inode(dst + "/a"));
    if (std::string(c.cmd).find("move") != std::string::npos) {
      // The kept name keeps its source; the other name went, its content arrived.
      EXPECT_EQ(ReadFile(src + "/a"), "the source's content");
      EXPECT_FALSE(fs::exists(src + "/sub/b"));
    }
  }
}

// Without the option every name is a copy of its own.
TEST_P(HardLinks, WithoutTheOptionNamesAreCopies) {
  std::string src = home_ / "src", dst = home_ / "dst";
  WriteFile(src + "/a", "content");
  Link(src + "/a", src + "/b");
  RunResult r = Tvc({"--cmd=diff", src, "--to=" + dst});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(dst + "/b"), "content");
  EXPECT_NE(Inode(dst + "/a"), Inode(dst + "/b"));
}

// Verified copies keep the links and end: each further name is paired with its source for the
// verification (its data is proven under the first name), in both verification modes, for a
// copy and for a move.
TEST_P(HardLinks, VerifiedJobWithLinksEnds) {
  struct Case {
    const char* what;
    const char* cmd;
    const char* verifyMode;
  } cases[] = {
      {"copy, full verification", "diff", "1"},
      {"copy, conventional verification", "diff", "0"},
      {"move, full verification", "move", "1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string src = home_ / ("src" + std::to_string(n)),
                dst = home_ / ("dst" + std::to_string(n));
    ++n;
    WriteFile(src + "/a", "shared content");
    WriteFile(src + "/z", "after the links");
    fs::create_directories(src + "/sub");
    Link(src + "/a", src + "/b");
    Link(src + "/a", src + "/sub/c");
    WriteFile(home_.IniPath(),
              std::string("[main]\r\nini_version=2\r\nverifyMode=") + c.verifyMode + "\r\n");
    // A move copies here (TVC_MOVE=copy): within one file system it would rename the files,
    // and a renamed file has no copy to verify.
    RunResult r = home_.RunWithin(
        60, {"--cmd=" + std::string(c.cmd), "--linkdest", "--verify", src, "--to=" + dst},
        {.env = {"TVC_MOVE=copy"}, .io = GetParam()});
    ASSERT_FALSE(r.hung) << "the job never ended";
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(dst + "/a"), "shared content");
    EXPECT_EQ(ReadFile(dst + "/z"), "after the links");
    EXPECT_EQ(Inode(dst + "/a"), Inode(dst + "/b"));
    EXPECT_EQ(Inode(dst + "/a"), Inode(dst + "/sub/c"));
    EXPECT_NE(r.out.find("VerifyFiles= 2\n"), std::string::npos) << r.out;
    // (A move without a trailing separator on the destination leaves the emptied root.)
    for (const char* rel : {"/a", "/b", "/sub/c", "/z"})
      EXPECT_EQ(Exists(src + rel), std::string(c.cmd) != "move") << rel;
  }
}

INSTANTIATE_TEST_SUITE_P(IoBackends, HardLinks, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc::testing
