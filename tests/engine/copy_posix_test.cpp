// The whole engine (reader and writer) copying real trees, without the controller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "engine/tarvo.h"
#include "tests/engine/engine_run.h"
#include "tests/engine/fault_env.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"

namespace tvc {
namespace {

namespace fs = std::filesystem;
using tvc::testing::CopyJob;
using tvc::testing::CopyResult;
using tvc::testing::ExpectSameTree;
using tvc::testing::FaultEnv;
using tvc::testing::Pattern;
using tvc::testing::ReadFile;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

CopyResult RunCopy(const std::string& src, const std::string& dst, int overWrite, uint64_t flags,
                   uint32_t bufSize = 16 << 20, uint32_t maxOvlSize = 1 << 20, Env* env = nullptr) {
  CopyJob job;
  job.overWrite = overWrite;
  job.flags = flags;
  job.bufSize = bufSize;
  job.maxOvlSize = maxOvlSize;
  return tvc::testing::RunCopy(src, dst, job, env);
}

class EngineCopy : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { setenv("TVC_IO", GetParam(), 1); }
  void TearDown() override { unsetenv("TVC_IO"); }
};

// A tree with the sizes where alignment and chunking change, an empty directory, links and
// read-only modes is copied exactly, on one disk and on "two".
TEST_P(EngineCopy, CopiesTreeExactly) {
  TempDir t("/var/tmp");
  const size_t sizes[] = {0, 1, 4095, 4096, 4097, 65535, 65536, 65537, (1 << 20) + 1, 9 << 20};
  int i = 0;
  for (size_t n : sizes) WriteFile(t / ("src/d/f" + std::to_string(n)), Pattern(n, i++));
  ASSERT_EQ(mkdir((t / "src/empty").c_str(), 0750), 0);
  ASSERT_EQ(symlink("d/f1", (t / "src/link").c_str()), 0);
  ASSERT_EQ(symlink("d", (t / "src/dirlink").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (t / "src/dangling").c_str()), 0);
  ASSERT_EQ(chmod((t / "src/d/f1").c_str(), 0444), 0);
  for (uint64_t disk : {uint64_t{FIX_DIFFDISK}, uint64_t{FIX_SAMEDISK}}) {
    std::string dst = t / (disk == FIX_DIFFDISK ? "dst1" : "dst2");
    CopyResult r = RunCopy(t / "src", dst, OW_DIFF, disk);
    ASSERT_TRUE(r.registered) << r.errors;
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.ti.total.writeFiles, 12);  // 10 files and 2 file links
    EXPECT_EQ(r.ti.total.writeDirs, 4);    // the base, d, empty, and the directory link
    EXPECT_EQ(r.ti.total.errFiles, 0);
    ExpectSameTree(t / "src", dst);
  }
}

// A second run with "diff" over an identical tree copies nothing; a changed file is copied.
TEST_P(EngineCopy, DiffRunSkipsUnchangedFiles) {
  TempDir t("/var/tmp");
  WriteFile(t / "src/a", "one");
  WriteFile(t / "src/b", Pattern(300000, 1));
  CopyResult first = RunCopy(t / "src", t / "dst", OW_DIFF, FIX_DIFFDISK);
  ASSERT_EQ(first.ti.total.writeFiles, 2) << first.errors;
  CopyResult again = RunCopy(t / "src", t / "dst", OW_DIFF, FIX_DIFFDISK);
  EXPECT_EQ(again.ti.total.writeFiles, 0);
  EXPECT_EQ(again.ti.total.skipFiles, 2);
  WriteFile(t / "src/a", "two!");
  CopyResult third = RunCopy(t / "src", t / "dst", OW_DIFF, FIX_DIFFDISK);
  EXPECT_EQ(third.ti.total.writeFiles, 1);
  EXPECT_EQ(ReadFile(t / "dst/a"), "two!");
}

// Directory times are those of the source even though files were written into them later.
TEST_P(EngineCopy, DirectoryTimesSurviveTheirContents) {
  TempDir t("/var/tmp");
  WriteFile(t / "src/sub/x", "x");
  struct timespec ts[2] = {{1000000000, 0}, {1000000000, 123456700}};
  ASSERT_EQ(utimensat(AT_FDCWD, (t / "src/sub").c_str(), ts, 0), 0);
  CopyResult r = RunCopy(t / "src", t / "dst", OW_DIFF, FIX_DIFFDISK);
  ASSERT_EQ(r.errors, "");
  struct stat st;
  ASSERT_EQ(stat((t / "dst/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
}

// A file larger than the whole ring is copied through many continuation requests, on two
// disks (pieces flow one by one) and on one (the ring is filled, then emptied, in turns).
TEST_P(EngineCopy, FileLargerThanRing) {
  TempDir t("/var/tmp");
  std::string big = Pattern((9 << 20) + 3, 9);
  WriteFile(t / "src/big", big);
  for (uint64_t disk : {uint64_t{FIX_DIFFDISK}, uint64_t{FIX_SAMEDISK}}) {
    FaultEnv env;
    std::string dst = t / (disk == FIX_DIFFDISK ? "dst1" : "dst2");
    CopyResult r = RunCopy(t / "src", dst, OW_ALWAYS, disk, 4 << 20, 256 << 10, &env);
    ASSERT_EQ(r.errors, "");
    EXPECT_TRUE(ReadFile(dst + "/big") == big);
    EXPECT_GE(env.Writes("/big"), 36) << "9 MiB in pieces of at most 256 KiB";
  }
}

// Per-file records: one line per created directory and written file, in the documented shape.
TEST_P(EngineCopy, PerFileRecords) {
  TempDir t("/var/tmp");
  WriteFile(t / "src/a.txt", std::string(1234, 'a'));
  struct timespec ts[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (t / "src/a.txt").c_str(), ts, 0), 0);
  setenv("TZ", "UTC", 1);
  tzset();
  CopyResult r = RunCopy(t / "src", t / "dst", OW_DIFF, FIX_DIFFDISK);
  EXPECT_EQ(r.listing, "+ " + t.path() + "/dst/\r\n+ " + t.path() +
                           "/dst/a.txt   <20231114-221320 1,234>\r\n");
}

INSTANTIATE_TEST_SUITE_P(IoBackends, EngineCopy, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc

namespace tvc {
namespace {

// Following links (FOLLOW_REPARSE): a link to a directory on its own path is reported and not
// entered again, so the copy ends; a link to a file elsewhere is copied as the file it names.
TEST(EngineFollow, LinkLoopIsNotEntered) {
  TempDir t("/var/tmp");
  WriteFile(t / "src/sub/x", "x");
  WriteFile(t / "other/f", "target data");
  ASSERT_EQ(symlink("..", (t / "src/sub/up").c_str()), 0);
  ASSERT_EQ(symlink((t / "other/f").c_str(), (t / "src/flink").c_str()), 0);
  CopyResult r = RunCopy(t / "src", t / "dst", OW_DIFF, FIX_DIFFDISK | FOLLOW_REPARSE);
  ASSERT_TRUE(r.registered) << r.errors;
  EXPECT_NE(
      r.errors.find("Skip (link to a directory on its own path) : " + t.path() + "/src/sub/up"),
      std::string::npos)
      << r.errors;
  EXPECT_EQ(ReadFile(t / "dst/sub/x"), "x");
  EXPECT_EQ(ReadFile(t / "dst/flink"), "target data");
  struct stat st;
  ASSERT_EQ(lstat((t / "dst/flink").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

}  // namespace
}  // namespace tvc
