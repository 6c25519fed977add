// Copy jobs run by the real tvc binary on real trees: every copy command against every state
// of the destination, tree shapes, metadata, errors, a full disk and an interrupted job. Each
// test runs with both I/O back-ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"
#include "tests/helpers/tree_state_posix.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

class Copy : public ::testing::TestWithParam<const char*> {
 protected:
  RunResult Tvc(const std::vector<std::string>& args) {
    return home_.Run(args, {.io = GetParam()});
  }
  TvcHome home_;
};

// Every copy command against each state of an existing destination file: whether the file
// is replaced.
TEST_P(Copy, CommandsAgainstDestinationStates) {
  const time_t T = 1600000000;
  enum State { kMissing, kIdentical, kOlder, kNewer, kOtherSize };
  const char* stateName[] = {"missing", "identical", "older", "newer", "other size"};
  struct Case {
    const char* cmd;
    bool copies[5];  // by State
  } cases[] = {
      {"noexist_only", {true, false, false, false, false}},
      {"diff", {true, false, true, true, true}},
      {"update", {true, false, true, false, false}},
      {"force_copy", {true, true, true, true, true}},
      {"exist_diff", {false, false, true, true, true}},
      {"exist_update", {false, false, true, false, false}},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (int s = kMissing; s <= kOtherSize; ++s) {
      std::string src = home_ / ("c" + std::to_string(n) + "/src");
      std::string dst = home_ / ("c" + std::to_string(n++) + "/dst");
      WriteFile(src + "/f", "new content");  // 11 bytes
      SetMtime(src + "/f", T);
      fs::create_directories(dst);
      std::string old = s == kOtherSize ? "old" : "old content";
      if (s != kMissing) {
        WriteFile(dst + "/f", old);
        SetMtime(dst + "/f", s == kOlder ? T - 100 : s == kNewer ? T + 100 : T);
      }
      RunResult r = Tvc({"--cmd=" + std::string(c.cmd), src, "--to=" + dst});
      ASSERT_EQ(r.status, 0) << c.cmd << " / " << stateName[s] << ": " << r.err;
      std::string now = ReadFile(dst + "/f");
      if (c.copies[s]) {
        EXPECT_EQ(now, "new content") << c.cmd << " / " << stateName[s];
        struct stat st;
        ASSERT_EQ(stat((dst + "/f").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, T) << c.cmd << " / " << stateName[s];
      } else {
        EXPECT_EQ(now, s == kMissing ? "" : old) << c.cmd << " / " << stateName[s];
        if (s == kMissing) {
          EXPECT_FALSE(fs::exists(dst + "/f"));
        }
      }
    }
  }
}

// A destination with a trailing separator receives the source directory itself; without it,
// the directory's contents.
TEST_P(Copy, TrailingSeparatorSemantics) {
  WriteFile(home_ / "src/a.txt", "a");
  ASSERT_EQ(Tvc({"--cmd=diff", home_ / "src", "--to=" + (home_ / "d1/")}).status, 0);
  EXPECT_TRUE(fs::exists(home_ / "d1/src/a.txt"));
  ASSERT_EQ(Tvc({"--cmd=diff", home_ / "src", "--to=" + (home_ / "d2")}).status, 0);
  EXPECT_TRUE(fs::exists(home_ / "d2/a.txt"));
  EXPECT_FALSE(fs::exists(home_ / "d2/src"));
}

// A mixed tree is copied exactly: sizes around alignment and buffer boundaries (one exactly
// the ring size, one larger), empty files and directories, modes, links, directory times.
TEST_P(Copy, TreeIsCopiedExactly) {
  std::string src = home_ / "src";
  const size_t ring = 17u << 20;  // --bufsize=17 below
  const size_t sizes[] = {0, 1, 511, 4096, 65537, 1 << 20, ring, ring + 4097, 3 * ring + 5};
  int i = 0;
  for (size_t n : sizes) WriteFile(src + "/data/f" + std::to_string(n), Pattern(n, i++));
  WriteFile(src + "/deep/a/b/c/leaf.txt", "leaf");
  fs::create_directories(src + "/empty/inner");
  ASSERT_EQ(chmod((src + "/data/f1").c_str(), 0400), 0);
  ASSERT_EQ(chmod((src + "/data/f511").c_str(), 0751), 0);
  ASSERT_EQ(symlink("data/f1", (src + "/file-link").c_str()), 0);
  ASSERT_EQ(symlink("deep", (src + "/dir-link").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/target", (src + "/dangling").c_str()), 0);
  SetMtime(src + "/deep/a/b", 1234567890, 123456700);
  SetMtime(src + "/empty", 1000000000);
  ASSERT_EQ(chmod((src + "/deep/a").c_str(), 0705), 0);
  RunResult r = Tvc({"--cmd=diff", "--bufsize=17", src, "--to=" + (home_ / "dst")});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectSameTree(src, home_ / "dst");
}

// 10,000 small files in 100 directories arrive intact.
TEST_P(Copy, ManySmallFiles) {
  std::string src = home_ / "src";
  for (int d = 0; d < 100; ++d) {
    fs::create_directories(src + "/d" + std::to_string(d));
    for (int f = 0; f < 100; ++f) {
      std::string p = src + "/d" + std::to_string(d) + "/f" + std::to_string(f);
      int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      std::string data = Pattern(static_cast<size_t>(100 + f * 37), d * 100 + f);
      ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
      close(fd);
    }
  }
  RunResult r = Tvc({"--cmd=force_copy", src, "--to=" + (home_ / "dst")});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectSameTree(src, home_ / "dst");
}

// Runs `tvc` as the unprivileged user "nobody", since root passes every permission check.
class CopyAsNobody : public Copy {
 protected:
  void SetUp() override {
    if (getuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "needs root and setpriv to switch to an unprivileged user";
  }
  RunResult TvcAsNobody(const std::vector<std::string>& args) {
    return home_.Run(args, {.io = GetParam(),
                            .wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                        "--clear-groups"}});
  }
  static void GiveToNobody(const std::string& path) {
    for (auto& e : fs::recursive_directory_iterator(path)) lchown(e.path().c_str(), 65534, 65534);
    lchown(path.c_str(), 65534, 65534);
  }
};

// An unreadable source file is an error (exit 255, reported in the error text between the
// header and the result block), and the rest is copied.
TEST_P(CopyAsNobody, UnreadableSourceIsCountedAndTheRestCopied) {
  WriteFile(home_ / "work/src/ok.txt", "fine");
  WriteFile(home_ / "work/src/secret.txt", "hidden");
  fs::create_directories(home_.Home());
  GiveToNobody(home_ / "work");
  GiveToNobody(home_.Home());
  ASSERT_EQ(chmod((home_ / "work/src/secret.txt").c_str(), 0000), 0);
  RunResult r = TvcAsNobody({"--cmd=diff", home_ / "work/src", "--to=" + (home_ / "work/dst")});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("OpenFile(Permission denied13) : " + (home_ / "work/src/secret.txt")),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Result : (ErrFiles : 1 / ErrDirs : 0)"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(home_ / "work/dst/ok.txt"), "fine");
  EXPECT_FALSE(fs::exists(home_ / "work/dst/secret.txt"));
}

// A read-only destination file is replaced (its owner write bit is set for the write).
TEST_P(CopyAsNobody, ReadOnlyDestinationIsOverwritten) {
  WriteFile(home_ / "work/src/f", "new");
  WriteFile(home_ / "work/dst/f", "old!");
  fs::create_directories(home_.Home());
  GiveToNobody(home_ / "work");
  GiveToNobody(home_.Home());
  ASSERT_EQ(chmod((home_ / "work/dst/f").c_str(), 0444), 0);
  RunResult r =
      TvcAsNobody({"--cmd=force_copy", home_ / "work/src", "--to=" + (home_ / "work/dst")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(home_ / "work/dst/f"), "new");
}

// A full destination disk: the error is reported, the status is 255 and no partial file is
// left behind.
TEST_P(Copy, DiskFullLeavesNoPartialFile) {
  std::string mnt = home_ / "small";
  fs::create_directories(mnt);
  if (mount("tvc-test", mnt.c_str(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  WriteFile(home_ / "src/a-small", "fits");
  WriteFile(home_ / "src/b-big", Pattern(3 << 20, 1));
  RunResult r = Tvc({"--cmd=diff", home_ / "src", "--to=" + mnt + "/dst"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("(No space left on device28) : " + mnt + "/dst/b-big"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(mnt + "/dst/a-small"), "fits");
  EXPECT_FALSE(fs::exists(mnt + "/dst/b-big")) << "partial file left behind";
  umount2(mnt.c_str(), MNT_DETACH);
}

// SIGINT in the middle of a copy ends the job cleanly with status 255; a second run with
// "diff" completes the tree.
TEST_P(Copy, InterruptedCopyCompletesOnSecondRun) {
  std::string src = home_ / "src";
  for (int i = 0; i < 40; ++i) WriteFile(src + "/f" + std::to_string(i), Pattern(4 << 20, i));
  pid_t pid =
      home_.Start({"--cmd=diff", "--speed=5", src, "--to=" + (home_ / "dst")}, {.io = GetParam()});
  // Wait until the copy is under way, then interrupt it.
  for (int i = 0; i < 500 && !fs::exists(home_ / "dst/f0"); ++i) usleep(10000);
  kill(pid, SIGINT);
  RunResult first = home_.Wait(pid);
  EXPECT_EQ(first.status, 255) << first.err;
  RunResult second = Tvc({"--cmd=diff", src, "--to=" + (home_ / "dst")});
  ASSERT_EQ(second.status, 0) << second.err;
  ExpectSameTree(src, home_ / "dst");
}

INSTANTIATE_TEST_SUITE_P(IoBackends, Copy, ::testing::Values("uring", "sync"));
INSTANTIATE_TEST_SUITE_P(IoBackends, CopyAsNobody, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc::testing

namespace tvc::testing {
namespace {

// A FIFO in the source is left out with a note instead of blocking the copy; the per-file
// records of the job are in the file log, one line per directory and file, between the
// header and the result block.
TEST(CopyLog, FifoSkippedAndPerFileRecordsWritten) {
  TvcHome home;
  WriteFile(home / "src/a.txt", std::string(1234, 'a'));
  ASSERT_EQ(mkfifo((home / "src/pipe").c_str(), 0644), 0);
  SetMtime(home / "src/a.txt", 1700000000);
  RunResult r =
      home.Run({"--cmd=diff", "--filelog=job.log", home / "src", "--to=" + (home / "dst")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Skip (not a regular file) : " + (home / "src/pipe")), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(home / "dst/pipe"));
  std::string log = ReadFile(home.StateDir() + "/Log/job.log");
  std::string records = "-------------------------------------------------\r\n+ " + (home / "dst") +
                        "/\r\n+ " + (home / "dst/a.txt") + "   <20231114-221320 1,234>\r\n\r\n";
  EXPECT_NE(log.find(records), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nResult : (ErrFiles : 0 / ErrDirs : 0) at "), std::string::npos) << log;
}

}  // namespace
}  // namespace tvc::testing

namespace tvc::testing {
namespace {

// With --estimate the tree is listed once to count it, then copied; the file log holds only
// the records of the copy.
TEST(CopyEstimate, EstimatePassThenCopy) {
  TvcHome home;
  WriteFile(home / "src/a", "hi");
  WriteFile(home / "src/d/b", Pattern(700000, 1));
  RunResult r = home.Run(
      {"--cmd=diff", "--estimate", "--filelog=est.log", home / "src", "--to=" + (home / "dst")});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectSameTree(home / "src", home / "dst");
  std::string log = ReadFile(home.StateDir() + "/Log/est.log");
  size_t records = 0;
  for (size_t at = log.find("\n+ "); at != std::string::npos; at = log.find("\n+ ", at + 1))
    ++records;
  EXPECT_EQ(records, 4u) << log;  // the base, a, d/ and d/b: once each
}

}  // namespace
}  // namespace tvc::testing

namespace tvc::testing {
namespace {

// Two sources whose names differ only in letter case are two sources on Linux: both copied.
TEST(CopySources, CaseDifferentSourcesAreBothCopied) {
  TvcHome home;
  WriteFile(home / "X/a", "upper");
  WriteFile(home / "x/b", "lower");
  RunResult r = home.Run({"--cmd=diff", home / "X", home / "x", "--to=" + (home / "dst/")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(home / "dst/X/a"), "upper");
  EXPECT_EQ(ReadFile(home / "dst/x/b"), "lower");
}

}  // namespace
}  // namespace tvc::testing
