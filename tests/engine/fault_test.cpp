// The engine's recovery paths, reached by failing the real system calls on demand (FaultEnv):
// every case runs the whole engine on real files, with both I/O back-ends, and shows that its
// fault fired and what the user gets: the error text, the counters, the destination tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "engine/tarvo.h"
#include "platform/volume.h"
#include "tests/engine/engine_run.h"
#include "tests/engine/fault_env.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"

namespace tvc {
namespace {

namespace fs = std::filesystem;
using tvc::testing::CopyJob;
using tvc::testing::CopyResult;
using tvc::testing::FaultEnv;
using tvc::testing::Lines;
using tvc::testing::Pattern;
using tvc::testing::ReadFile;
using tvc::testing::RunCopy;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

constexpr int64_t kMiB = 1 << 20;

// A source with one file under test (`name`, `size` bytes) and a file in a subdirectory,
// which the traversal reaches only after the files of the top level.
class FaultTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { setenv("TVC_IO", GetParam(), 1); }
  void TearDown() override { unsetenv("TVC_IO"); }

  std::string MakeSource(const std::string& name, int64_t size) {
    data_ = Pattern(static_cast<size_t>(size), 7);
    WriteFile(t_ / ("src/" + name), data_);
    WriteFile(t_ / "src/sub/after", "after");
    return t_ / "src";
  }
  CopyResult Copy(FaultEnv* env, CopyJob job = {}) {
    job.flags |= FIX_DIFFDISK;
    return RunCopy(t_ / "src", t_ / "dst", job, env);
  }
  // The destination of `name` holds the whole source file.
  void ExpectCopied(const std::string& name) {
    EXPECT_TRUE(ReadFile(t_ / ("dst/" + name)) == data_) << name << " differs";
    EXPECT_EQ(ReadFile(t_ / "dst/sub/after"), "after");
  }
  bool Exists(const std::string& rel) const { return fs::exists(t_ / rel); }
  std::string Src(const std::string& name) const { return t_ / ("src/" + name); }
  std::string Dst(const std::string& name) const { return t_ / ("dst/" + name); }

  TempDir t_{"/var/tmp"};
  std::string data_;
};

using FaultRead = FaultTest;
using FaultWrite = FaultTest;
using FaultDiskFull = FaultTest;

// ------------------------------------------------------------------------------ reading

// A volume that refuses the alignment of a read (EINVAL) gets the file read again from the
// start with a doubled sector size; the copy is complete and nothing is reported.
TEST_P(FaultRead, UnalignedReadIsRetriedWithDoubledSector) {
  MakeSource("odd", 10000);  // one read of 12288 bytes: a multiple of 4 KiB, not of 8 KiB
  FaultEnv env;
  env.RequireReadAlignment("src/odd", 8192);
  CopyResult r = Copy(&env);
  EXPECT_EQ(r.errors, "");
  EXPECT_GE(env.Fired("align"), 1);
  ExpectCopied("odd");
}

// A kernel that refuses large read submissions (ENOMEM, EAGAIN) gets smaller reads: the
// largest read shrinks in 1 MiB steps until it is taken, noted once, and nothing fails.
TEST_P(FaultRead, RefusedSubmissionReducesMaxIo) {
  for (int err : {ENOMEM, EAGAIN}) {
    SCOPED_TRACE(err);
    fs::remove_all(t_ / "dst");
    MakeSource("big", 12 * kMiB);  // read in pieces of 2 MiB (12 MiB / 4, to a power of two)
    FaultEnv env;
    env.LimitSubmission(false, kMiB + kMiB / 2, err);
    CopyJob job;
    job.maxOvlSize = 4 * kMiB;
    job.bufSize = 48 << 20;
    CopyResult r = Copy(&env, job);
    EXPECT_EQ(r.errors, "Reduce MaxIO(R) size (4MB -> 1MB)\r\n");
    EXPECT_GE(env.Fired("submit"), 1);
    EXPECT_EQ(r.ti.total.errFiles, 0);
    ExpectCopied("big");
  }
}

// A read that fails (EIO) fails its file: reported with the system text, counted with the
// listed size, and no partial destination stays, whether the failing read is the first of a
// small file or a later one of a large file whose first part already reached the writer.
TEST_P(FaultRead, FailedReadFailsOnlyItsFile) {
  struct Case {
    const char* name;
    int64_t size;
    int failingRead;
    int writerErrors;  // the writer counts a file it had begun as failed too
  } cases[] = {
      {"small", 100000, 1, 0},    // read in place: nothing was sent yet
      {"large", 3 * kMiB, 2, 1},  // queued reads: the first chunk was already sent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(t_ / "dst");
    MakeSource(c.name, c.size);
    FaultEnv env;
    env.FailNthRead(std::string("src/") + c.name, c.failingRead, EIO);
    CopyJob job;
    job.maxOvlSize = 256 << 10;
    CopyResult r = Copy(&env, job);
    EXPECT_EQ(r.errors, "ReadFile(Input/output error5) : " + Src(c.name) + "\r\n");
    EXPECT_EQ(env.Fired("read"), 1);
    EXPECT_EQ(r.ti.total.rErrFiles, 1);
    EXPECT_EQ(r.ti.total.rErrTrans, c.size);
    EXPECT_EQ(r.ti.total.wErrFiles, c.writerErrors);
    EXPECT_FALSE(Exists(std::string("dst/") + c.name)) << "partial file left behind";
    EXPECT_EQ(ReadFile(t_ / "dst/sub/after"), "after");
  }
}

// A file that grows or shrinks between its listing and its reading is discarded and reported
// as modified, small or large.
TEST_P(FaultRead, FileChangingSizeIsDiscarded) {
  struct Case {
    const char* what;
    int64_t size, newSize;
  } cases[] = {
      {"small grows", 100000, 150000},
      {"small shrinks", 100000, 50000},
      {"large grows", 3 * kMiB, 3 * kMiB + 100000},
      {"large shrinks", 3 * kMiB, kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(t_ / "dst");
    MakeSource("f", c.size);
    FaultEnv env;
    env.ResizeBeforeFirstRead("src/f", c.newSize);
    CopyJob job;
    job.maxOvlSize = 256 << 10;
    CopyResult r = Copy(&env, job);
    EXPECT_EQ(r.errors, "ReadFile(file is modified) : " + Src("f") + "\r\n");
    EXPECT_EQ(env.Fired("resize"), 1);
    EXPECT_EQ(r.ti.total.rErrFiles, 1);
    EXPECT_FALSE(Exists("dst/f")) << "partial file left behind";
    EXPECT_EQ(ReadFile(t_ / "dst/sub/after"), "after");
  }
}

// Files below the volume's non-buffered minimum are read through the cache (a direct read
// would cost a device round trip even for a cached file), larger ones directly; with the
// read cache setting, every file goes through the cache.
TEST_P(FaultRead, SmallFilesAreReadThroughTheCache) {
  auto vol = platform::QueryVolume(t_.path());
  if (!vol.ok() || !vol->directIo) GTEST_SKIP() << "no direct I/O on " << t_.path();
  struct Case {
    const char* what;
    uint64_t flags;
    int smallDirect, largeDirect;
  } cases[] = {
      {"default", 0, 0, 1},
      {"read cache setting", USE_OS_READ_CACHE, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(t_ / "dst");
    MakeSource("small", 4096);
    MakeSource("large", kMiB + 5);  // above the minimum of every local file system
    FaultEnv env;
    CopyJob job;
    job.flags |= c.flags;
    CopyResult r = Copy(&env, job);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(env.ReadOpenedDirect("src/small"), c.smallDirect);
    EXPECT_EQ(env.ReadOpenedDirect("src/large"), c.largeDirect);
    for (const char* name : {"small", "large"})
      EXPECT_TRUE(ReadFile(Dst(name)) == ReadFile(Src(name))) << name << " differs";
  }
}

// A file that cannot be opened for direct I/O (EINVAL) is read and written through the cache
// instead, without an error.
TEST_P(FaultRead, DirectIoRefusedFallsBackToBuffered) {
  auto vol = platform::QueryVolume(t_.path());
  if (!vol.ok() || !vol->directIo) GTEST_SKIP() << "no direct I/O on " << t_.path();
  MakeSource("big", 3 * kMiB + 5);
  FaultEnv env;
  env.RefuseDirectOpen("/big");
  CopyResult r = Copy(&env);
  EXPECT_EQ(r.errors, "");
  EXPECT_GE(env.Fired("direct"), 2) << "both the source and the destination were refused";
  ExpectCopied("big");
}

// ------------------------------------------------------------------------------ writing

// A kernel that refuses large write submissions gets the chunk in smaller pieces: the largest
// write shrinks in 1 MiB steps, noted once, and the file is complete.
TEST_P(FaultWrite, RefusedSubmissionReducesMaxIo) {
  for (int err : {ENOMEM, EAGAIN}) {
    SCOPED_TRACE(err);
    fs::remove_all(t_ / "dst");
    MakeSource("big", 12 * kMiB);  // written in chunks of 2 MiB
    FaultEnv env;
    env.LimitSubmission(true, kMiB + kMiB / 2, err);
    CopyJob job;
    job.maxOvlSize = 4 * kMiB;
    job.bufSize = 48 << 20;
    CopyResult r = Copy(&env, job);
    EXPECT_EQ(r.errors, "Reduce MaxIO(W) size (4MB -> 1MB)\r\n");
    EXPECT_GE(env.Fired("submit"), 1);
    EXPECT_EQ(r.ti.total.writeTrans, 12 * kMiB + 5);
    ExpectCopied("big");
  }
}

// A write that moves only part of its bytes is resumed where it stopped: the file is
// complete, nothing is reported, and the bytes are counted once.
TEST_P(FaultWrite, ShortWriteIsResumed) {
  int64_t size = 3 * kMiB + 4096;
  MakeSource("big", size);
  FaultEnv env;
  env.ShortenNthWrite("dst/big", 1);
  env.ShortenNthWrite("dst/big", 3);
  CopyResult r = Copy(&env);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(env.Fired("short"), 2);
  EXPECT_EQ(r.ti.total.writeTrans, size + 5);
  ExpectCopied("big");
}

// A file whose writing fails (EIO) is reported once, its partial destination is removed, and
// the reader stops reading it (the writer marks it failed): far less than the file is read.
TEST_P(FaultWrite, FailedFileIsRemovedAndNoLongerRead) {
  int64_t size = 64 * kMiB;
  MakeSource("big", size);
  FaultEnv env;
  env.FailWritesFrom("dst/big", kMiB, EIO);
  CopyJob job;
  job.bufSize = 4 << 20;
  job.maxOvlSize = 256 << 10;
  CopyResult r = Copy(&env, job);
  EXPECT_EQ(r.errors, "WriteFile(Input/output error5) : " + Dst("big") + "\r\n");
  EXPECT_EQ(r.ti.total.wErrFiles, 1);
  EXPECT_EQ(r.ti.total.wErrTrans, size);
  EXPECT_EQ(r.ti.total.rErrFiles, 0);
  EXPECT_FALSE(Exists("dst/big")) << "partial file left behind";
  EXPECT_LT(env.BytesRead("src/big"), size / 2) << "the rest of the file was still read";
  EXPECT_EQ(ReadFile(t_ / "dst/sub/after"), "after");
}

// A close that fails may have lost data written to it (a network volume reports a failed
// write-back only there): the file fails, is counted, and no copy of it stays.
TEST_P(FaultWrite, FailedCloseFailsTheFile) {
  for (int err : {EIO, ENOSPC, EDQUOT}) {
    SCOPED_TRACE(err);
    fs::remove_all(t_ / "dst");
    MakeSource("victim", 200000);
    FaultEnv env;
    env.FailClose("dst/victim", err);
    CopyResult r = Copy(&env);
    EXPECT_EQ(r.errors.rfind("CloseHandle(", 0), 0u) << Lines(r);
    EXPECT_NE(r.errors.find(" : " + Dst("victim") + "\r\n"), std::string::npos) << Lines(r);
    EXPECT_GE(env.Fired("close"), 1);
    EXPECT_EQ(r.ti.total.wErrFiles, 1);
    EXPECT_EQ(r.ti.total.writeFiles, 1);  // sub/after only
    EXPECT_FALSE(Exists("dst/victim")) << "a file reported as failed was left behind";
    EXPECT_EQ(ReadFile(t_ / "dst/sub/after"), "after");
  }
}

// A completely written file whose times or mode the volume refuses (vfat, some FUSE mounts)
// is kept and counted as written; the refusal is named in the error text (once per kind, as a
// note that does not fail the job) and in the per-file records.
TEST_P(FaultWrite, RefusedTimesOrModeKeepTheCopy) {
  MakeSource("victim", 200000);
  FaultEnv env;
  env.FailSetMeta("dst/victim", EPERM);
  CopyJob job;
  CopyResult r = Copy(&env, job);
  EXPECT_GE(env.Fired("meta"), 2);  // the times and the mode
  EXPECT_EQ(r.errors, "SetFileTime(Operation not permitted1) : " + Dst("victim") +
                          "\r\nSetFileAttributes(Operation not permitted1) : " + Dst("victim") +
                          "\r\n");
  EXPECT_EQ(r.ti.total.wErrFiles, 0);
  EXPECT_EQ(r.ti.total.errFiles, 0);
  EXPECT_EQ(r.ti.total.writeFiles, 2);
  ExpectCopied("victim");
  EXPECT_NE(r.listing.find("SetFileAttributes(Operation not permitted1) : " + Dst("victim")),
            std::string::npos)
      << r.listing;
}

// A volume that cannot make unnamed files (vfat, network volumes): files are written in place.
class NoUnnamedFilesEnv : public FaultEnv {
 public:
  Result<platform::File> OpenWrite(const platform::PathAt& path,
                                   const platform::OpenWriteOptions& opt) override {
    if (opt.unnamed) return Status::Error(EOPNOTSUPP, "open unnamed");
    return FaultEnv::OpenWrite(path, opt);
  }
};

// Without write_truncate the unaligned tail of a file written in place with direct I/O goes
// through a second, buffered descriptor. Its page overlaps the last direct write, so it is
// written only once every queued write of the file completed; the copy is exact.
TEST_P(FaultWrite, BufferedTailWaitsForTheDirectWrites) {
  auto vol = platform::QueryVolume(t_.path());
  if (!vol.ok() || !vol->directIo) GTEST_SKIP() << "the test volume has no direct I/O";
  MakeSource("tail", 3 * kMiB + 100);
  NoUnnamedFilesEnv env;
  CopyJob job;
  job.writeTruncate = false;
  CopyResult r = Copy(&env, job);
  EXPECT_EQ(r.errors, "");
  EXPECT_GE(env.Fired("after-queued"), 1) << "the tail was not written through the buffered path";
  EXPECT_EQ(env.Fired("overtake"), 0) << "the tail was written while a direct write was in flight";
  ExpectCopied("tail");
}

// Written in place, a destination file with further names would change them as well: its name
// gets a new file instead, and the other name keeps the old content and mode.
TEST_P(FaultWrite, InPlaceOverwriteLeavesOtherNamesAlone) {
  MakeSource("shared", 5000);
  WriteFile(t_ / "dst/shared", "old content");
  WriteFile(t_ / "dst/sub/after", "after");
  ASSERT_EQ(chmod(Dst("shared").c_str(), 0640), 0);
  std::string other = t_ / "outside";
  ASSERT_EQ(link(Dst("shared").c_str(), other.c_str()), 0);
  NoUnnamedFilesEnv env;
  CopyResult r = Copy(&env);  // sizes differ: replaced
  EXPECT_EQ(r.errors, "");
  ExpectCopied("shared");
  EXPECT_EQ(ReadFile(other), "old content");
  struct stat st {};
  ASSERT_EQ(stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_nlink, 1u);
}

// ------------------------------------------------------------------------------ disk full

// A full disk, met while reserving the file's blocks or while writing it: below allowContFsize
// the job stops (the next files would fail the same way), above it only that file fails. No
// partial file stays either way.
TEST_P(FaultDiskFull, StopsBelowAllowContFsizeOnlyTheFileAbove) {
  struct Case {
    const char* what;
    uint64_t flags;
    const char* message;
    int64_t allowContFsize;
    bool stops;
  } cases[] = {
      {"reserving, small file", 0, "SetEndOfFile", 8 * kMiB, true},
      {"reserving, large file", 0, "SetEndOfFile", kMiB, false},
      {"writing, small file", PREALLOC_NOLOCAL | PREALLOC_NONET, "WriteFile", 8 * kMiB, true},
      {"writing, large file", PREALLOC_NOLOCAL | PREALLOC_NONET, "WriteFile", kMiB, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(t_ / "dst");
    MakeSource("big", 3 * kMiB);
    FaultEnv env;
    env.FailWritesFrom("dst/big", kMiB, ENOSPC);
    CopyJob job;
    job.flags = c.flags;
    job.allowContFsize = c.allowContFsize;
    CopyResult r = Copy(&env, job);
    EXPECT_EQ(r.errors.find(std::string(c.message) + "(No space left on device28) : " + Dst("big")),
              0u)
        << Lines(r);
    EXPECT_GE(env.Fired("write"), 1);
    EXPECT_EQ(r.ti.total.wErrFiles, 1);
    EXPECT_FALSE(Exists("dst/big")) << "partial file left behind";
    EXPECT_EQ(r.ti.total.abortErrs, c.stops ? 1 : 0);
    EXPECT_EQ(Exists("dst/sub/after"), !c.stops) << "the job went on after the full disk";
  }
}

INSTANTIATE_TEST_SUITE_P(IoBackends, FaultRead, ::testing::Values("uring", "sync"));
INSTANTIATE_TEST_SUITE_P(IoBackends, FaultWrite, ::testing::Values("uring", "sync"));
INSTANTIATE_TEST_SUITE_P(IoBackends, FaultDiskFull, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc
