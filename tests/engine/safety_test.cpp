// Entries that are not what the listing said when the engine reaches them: a source file or
// directory replaced between listing and opening (by a link to something outside the tree, a
// FIFO, another file), and names whose kind differs between source and destination.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/tarvo.h"
#include "tests/engine/engine_run.h"
#include "tests/engine/fault_env.h"
#include "tests/helpers/temp_dir.h"

namespace tvc {
namespace {

namespace fs = std::filesystem;
using tvc::testing::CopyJob;
using tvc::testing::CopyResult;
using tvc::testing::FaultEnv;
using tvc::testing::Lines;
using tvc::testing::ReadFile;
using tvc::testing::RunCopy;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

class SourceSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(t_ / "src/victim", "listed content");
    WriteFile(t_ / "src/sub/after", "after");
    WriteFile(t_ / "outside/secret", "outside secret");
    WriteFile(t_ / "outside/dir/inner", "outside inner");
  }
  // Replaces `rel` (below the test directory) by what `make` creates at its path.
  std::function<void()> Swap(const std::string& rel, std::function<void(const std::string&)> make) {
    std::string path = t_ / rel;
    std::string aside = t_ / "aside";
    return [path, aside, make] {
      ASSERT_EQ(std::rename(path.c_str(), aside.c_str()), 0) << path;
      make(path);
    };
  }
  CopyResult Copy(FaultEnv* env) {
    CopyJob job;
    job.flags = FIX_DIFFDISK;
    return RunCopy(t_ / "src", t_ / "dst", job, env);
  }
  TempDir t_{"/var/tmp"};
};

// A source file replaced after it was listed is reported as changed and counted, nothing of
// what now holds its name is read or copied, the job ends, and the other files are copied.
TEST_F(SourceSwap, FileReplacedBeforeOpeningIsReportedAsChanged) {
  std::string outside = t_ / "outside/secret";
  std::string other = t_ / "other";
  WriteFile(other, "another file");
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      // a link to a file outside the tree
      {"link", [&](const std::string& p) { ASSERT_EQ(symlink(outside.c_str(), p.c_str()), 0); }},
      // a FIFO nobody writes to: opening it must not wait
      {"fifo", [&](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      // another regular file moved into its place
      {"file", [&](const std::string& p) { ASSERT_EQ(link(other.c_str(), p.c_str()), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(t_ / "dst");
    fs::remove(t_ / "src/victim");
    WriteFile(t_ / "src/victim", "listed content");
    FaultEnv env;
    env.BeforeFirstOpen("src/victim", Swap("src/victim", c.make));
    CopyResult r = Copy(&env);
    EXPECT_EQ(env.Fired("open"), 1);
    EXPECT_EQ(r.errors, "OpenFile(file is modified) : " + (t_ / "src/victim") + "\r\n");
    EXPECT_EQ(r.ti.total.rErrFiles, 1);
    EXPECT_EQ(env.BytesRead("outside/secret"), 0);
    EXPECT_EQ(env.BytesRead("src/victim"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(t_ / "dst/victim")));
    EXPECT_EQ(ReadFile(t_ / "dst/sub/after"), "after");
    fs::remove(t_ / "aside");
  }
}

// A source directory replaced by a link to a directory outside the tree after it was listed is
// not entered: reported as changed, counted, and nothing of the outside directory is copied.
TEST_F(SourceSwap, DirectoryReplacedByALinkIsNotEntered) {
  std::string outside = t_ / "outside/dir";
  FaultEnv env;
  env.BeforeFirstOpen("src/sub", Swap("src/sub", [&](const std::string& p) {
                        ASSERT_EQ(symlink(outside.c_str(), p.c_str()), 0);
                      }));
  CopyResult r = Copy(&env);
  EXPECT_EQ(env.Fired("open"), 1);
  EXPECT_EQ(r.errors, "FindFirstFileEx(file is modified) : " + (t_ / "src/sub/") + "\r\n");
  EXPECT_EQ(r.ti.total.rErrDirs, 1);
  EXPECT_EQ(env.BytesRead("outside/dir/inner"), 0);
  EXPECT_FALSE(fs::exists(t_ / "dst/sub/inner"));
  EXPECT_EQ(ReadFile(t_ / "dst/victim"), "listed content");
}

// ------------------------------------------------------------------------------ type conflicts

time_t Mtime(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// A name that is a directory on one side and a file on the other: the destination entry is
// left exactly as it is, the conflict is reported once (not once per entry below it) and
// counted, and the rest of the tree is copied. With and without a listing of the destination.
TEST(TypeConflict, DestinationEntryOfTheOtherKindIsLeftAndReportedOnce) {
  struct Mode {
    const char* name;
    int overWrite;
    // The file "f", and with force_copy (no listing of the destination) the two files below
    // "d", which were sent before the conflict was found and count as failed files.
    int errFiles;
  } modes[] = {{"diff", OW_DIFF, 1}, {"force_copy", OW_ALWAYS, 3}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    TempDir t;
    // The source has a directory "d" (with a subtree) and a file "f"; the destination a file
    // "d" and a directory "f".
    WriteFile(t / "src/d/one", "1");
    WriteFile(t / "src/d/deeper/two", "2");
    WriteFile(t / "src/f", "source file");
    WriteFile(t / "src/ok", "ok");
    WriteFile(t / "dst/d", "a file named d");
    WriteFile(t / "dst/f/kept", "kept");
    ASSERT_EQ(chmod((t / "dst/d").c_str(), 0640), 0);
    struct timespec ts[2] = {{1400000000, 0}, {1400000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (t / "dst/d").c_str(), ts, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, (t / "dst/f").c_str(), ts, 0), 0);
    CopyJob job;
    job.flags = FIX_DIFFDISK;
    job.overWrite = m.overWrite;
    CopyResult r = RunCopy(t / "src", t / "dst", job);
    EXPECT_NE(r.errors.find("CreateDirectory(Not a directory20) : " + (t / "dst/d") + "\r\n"),
              std::string::npos)
        << Lines(r);
    EXPECT_NE(r.errors.find("CreateFile(Is a directory21) : " + (t / "dst/f") + "\r\n"),
              std::string::npos)
        << Lines(r);
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 2) << Lines(r);
    EXPECT_EQ(r.ti.total.wErrDirs, 1);
    EXPECT_EQ(r.ti.total.wErrFiles, m.errFiles);
    // The file "d" keeps its content, mode and time; the directory "f" its content and time.
    EXPECT_EQ(ReadFile(t / "dst/d"), "a file named d");
    struct stat st;
    ASSERT_EQ(stat((t / "dst/d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Mtime(t / "dst/d"), 1400000000);
    EXPECT_EQ(ReadFile(t / "dst/f/kept"), "kept");
    EXPECT_EQ(Mtime(t / "dst/f"), 1400000000);
    EXPECT_EQ(ReadFile(t / "dst/ok"), "ok");
  }
}

// A further name of a multiply linked file is linked to its first copy through the directories
// as they were opened, never through a link put in the destination meanwhile: swapping the
// first copy's directory for a link to a file of the same name outside leaves that file alone.
TEST(HardLinkSafety, LinkIsNotRedirectedByALinkPutInTheDestination) {
  TempDir t{"/var/tmp"};
  WriteFile(t / "src/a/f", "data");
  fs::create_directories(t / "src/b");
  fs::create_hard_link(t / "src/a/f", t / "src/b/g");
  WriteFile(t / "outside/f", "outside");
  FaultEnv env;
  env.OnHardLink([&t] {
    fs::rename(t / "dst/a", t / "dst/a.moved");
    fs::create_directory_symlink(t / "outside", t / "dst/a");
  });
  CopyJob job;
  job.flags |= RESTORE_HARDLINK;
  CopyResult r = RunCopy(t / "src", t / "dst", job, &env);
  EXPECT_EQ(r.errors, "") << Lines(r);
  struct stat outside, first, further;
  ASSERT_EQ(stat((t / "outside/f").c_str(), &outside), 0);
  EXPECT_EQ(outside.st_nlink, 1u) << "the outside file was linked into the destination";
  EXPECT_EQ(ReadFile(t / "outside/f"), "outside");
  // The link went to the first copy, in the directory that was opened before the swap.
  ASSERT_EQ(stat((t / "dst/a.moved/f").c_str(), &first), 0);
  ASSERT_EQ(lstat((t / "dst/b/g").c_str(), &further), 0);
  EXPECT_EQ(further.st_ino, first.st_ino);
  EXPECT_EQ(ReadFile(t / "dst/b/g"), "data");
}

}  // namespace
}  // namespace tvc
