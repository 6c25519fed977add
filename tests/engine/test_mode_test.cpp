// The test write mode on real files: the write test makes its tree through the normal writer
// (direct I/O for large files, the same path as a copy), the read test reads it back, and a
// write test that does not complete leaves nothing half-made. Every case runs with both I/O
// back-ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/tarvo.h"
#include "engine/test_pattern.h"
#include "engine/test_plan.h"
#include "platform/volume.h"
#include "support/res_str.h"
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

constexpr int64_t kKiB = 1024, kMiB = 1 << 20;

// FaultEnv that also remembers whether each file was opened for direct (non-buffered) I/O.
class DirectRecorder : public FaultEnv {
 public:
  Result<platform::File> OpenWrite(const platform::PathAt& path,
                                   const platform::OpenWriteOptions& opt) override {
    auto f = FaultEnv::OpenWrite(path, opt);
    // The file itself, not the second (buffered) descriptor for its tail.
    if (f.ok() && (opt.createNew || opt.truncate)) Note(&written_, WholePath(path), f->direct());
    return f;
  }
  Result<platform::File> OpenRead(const platform::PathAt& path,
                                  const platform::OpenReadOptions& opt) override {
    auto f = FaultEnv::OpenRead(path, opt);
    if (f.ok()) Note(&read_, WholePath(path), f->direct());
    return f;
  }
  std::map<std::string, bool> written() const {
    std::lock_guard<std::mutex> lk(mu_);
    return written_;
  }
  std::map<std::string, bool> read() const {
    std::lock_guard<std::mutex> lk(mu_);
    return read_;
  }

 private:
  void Note(std::map<std::string, bool>* m, const std::string& path, bool direct) {
    std::lock_guard<std::mutex> lk(mu_);
    (*m)[path] = direct;
  }
  mutable std::mutex mu_;
  std::map<std::string, bool> written_, read_;
};

// The tree below `dir`: "d/" for a directory, "d/f SIZE" for a file, sorted.
std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_directory())
      out.push_back(rel + "/");
    else
      out.push_back(rel + " " + std::to_string(e.file_size()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The tree a write test of nDirs x nFiles files of `size` bytes makes.
std::vector<std::string> TestTree(int nDirs, int nFiles, int64_t size) {
  std::vector<std::string> out;
  for (int d = 0; d < nDirs; ++d) {
    std::string dir = "dname_" + std::to_string(d);
    out.push_back(dir + "/");
    for (int f = 0; f < nFiles; ++f)
      out.push_back(dir + "/fname_" + std::to_string(f) + " " + std::to_string(size));
  }
  std::sort(out.begin(), out.end());
  return out;
}

uint64_t UnitAt(const std::string& b, int64_t off) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[off + i]);
  return v;
}

// The unit at `off` holds its own file offset, tagged.
bool HoldsOffset(const std::string& data, int64_t off) {
  uint64_t u = static_cast<uint64_t>(off);
  return UnitAt(data, off) == ((((u >> 32) | kTestOffsetTag) << 32) | (u & 0xffffffffu));
}

class TestModeTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { setenv("TVC_IO", GetParam(), 1); }
  void TearDown() override { unsetenv("TVC_IO"); }

  CopyResult RunTest(const std::string& plan, FaultEnv* env = nullptr, CopyJob job = {}) {
    job.mode = MODE_TEST;
    job.flags |= FIX_DIFFDISK;
    return RunCopy(plan, Dst(), job, env);
  }
  std::string Dst(const std::string& rel = "") const { return t_ / ("dst" + rel); }
  bool VolumeDirectIo() {
    auto v = platform::QueryVolume(t_.path());
    return v.ok() && v->directIo;
  }

  TempDir t_{"/var/tmp"};
};

// ------------------------------------------------------------------------------ write test

// The write test makes n-dirs directories of n-files files of file-size bytes, every loop over
// the same names; the files that span several requests arrive whole.
TEST_P(TestModeTest, WriteTestMakesTheTree) {
  struct Case {
    const char* plan;
    int nDirs, nFiles;
    int64_t size;
    int64_t writeFiles;
  } cases[] = {
      {"w=300K,2,3", 2, 3, 300 * kKiB, 6},        // one request per file
      {"w=5M+1,1,2,0,2", 1, 2, 5 * kMiB + 1, 4},  // many requests per file, written twice
      {"w=0,2,1", 2, 1, 0, 2},                    // empty files
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    fs::remove_all(Dst());
    CopyResult r = RunTest(c.plan);
    ASSERT_TRUE(r.started) << Lines(r);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(Tree(Dst()), TestTree(c.nDirs, c.nFiles, c.size));
    EXPECT_EQ(r.ti.total.writeFiles, c.writeFiles);
    EXPECT_EQ(r.ti.total.writeTrans, c.writeFiles * c.size);
    EXPECT_EQ(r.ti.total.writeDirs, c.nDirs + 1);  // and the destination root
    EXPECT_EQ(r.ti.total.readTrans, 0);            // the rate is the write rate
    EXPECT_EQ(r.ti.total.errFiles + r.ti.total.errDirs, 0);
  }
}

// The writer receives the tree as a copy's: each directory is made, its files are created in
// order, and its times are set after them; large files go through direct I/O where the volume
// allows it.
TEST_P(TestModeTest, WriterReceivesTheTreeLikeACopy) {
  DirectRecorder env;
  env.SetLogPrefix(Dst("/"));
  CopyResult r = RunTest("w=300K,2,2", &env);
  ASSERT_EQ(r.errors, "");
  std::vector<std::string> want = {
      "mkdir dname_0", "create dname_0/fname_0", "create dname_0/fname_1", "times dname_0",
      "mkdir dname_1", "create dname_1/fname_0", "create dname_1/fname_1", "times dname_1"};
  EXPECT_EQ(env.Log(), want);
  auto written = env.written();
  EXPECT_EQ(written.size(), 4u);
  if (VolumeDirectIo()) {
    for (const auto& [path, direct] : written) EXPECT_TRUE(direct) << path;
  }
}

// The data carries the pattern: markers naming the file at the start of every chunk, every 800
// bytes and at its end, the file offset in every other unit (checked in a later chunk too).
TEST_P(TestModeTest, DataCarriesThePattern) {
  CopyResult r = RunTest("w=3M,1,1");
  ASSERT_EQ(r.errors, "");
  std::string data = ReadFile(Dst("/dname_0/fname_0"));
  ASSERT_EQ(static_cast<int64_t>(data.size()), 3 * kMiB);
  uint64_t first = UnitAt(data, 0);
  EXPECT_EQ(first & 0xffff, kTestMarkStart);
  uint64_t id = first >> 16;
  EXPECT_NE(id, 0u);
  EXPECT_EQ(UnitAt(data, 800), (id << 16) | kTestMarkMiddle);
  EXPECT_EQ(UnitAt(data, 3 * kMiB - 8), (id << 16) | kTestMarkEnd);
  for (int64_t off : {int64_t{8}, int64_t{808}, 2 * kMiB + 8, 3 * kMiB - 16})
    EXPECT_TRUE(HoldsOffset(data, off)) << off;
}

// Option bits: 0x1 leaves the data unfilled, 0x2 writes every chunk from one fixed (zeroed)
// buffer, 0x4 leaves nothing behind: the files vanish, each directory goes after them, and so
// does the root the test made.
TEST_P(TestModeTest, OptionBits) {
  auto allZero = [](const std::string& d) {
    return std::all_of(d.begin(), d.end(), [](char c) { return c == 0; });
  };
  // Unfilled data: no pattern at the start of the file.
  CopyResult r1 = RunTest("w=300K,1,1,1");
  ASSERT_EQ(r1.errors, "");
  std::string d1 = ReadFile(Dst("/dname_0/fname_0"));
  ASSERT_EQ(d1.size(), 300 * kKiB);
  EXPECT_NE(UnitAt(d1, 0) & 0xffff, kTestMarkStart);

  // The fixed buffer: every byte of a multi-request file comes from the zeroed buffer.
  fs::remove_all(Dst());
  CopyResult r2 = RunTest("w=3M+100,1,2,2");
  ASSERT_EQ(r2.errors, "");
  EXPECT_EQ(Tree(Dst()), TestTree(1, 2, 3 * kMiB + 100));
  EXPECT_TRUE(allZero(ReadFile(Dst("/dname_0/fname_1"))));

  // Delete on close: counted as written, nothing left, the directories counted as deleted.
  fs::remove_all(Dst());
  CopyResult r4 = RunTest("w=1M+1,3,2,4,2");
  ASSERT_EQ(r4.errors, "");
  EXPECT_FALSE(fs::exists(Dst())) << "the test left " << Tree(Dst()).size() << " entries";
  EXPECT_EQ(r4.ti.total.writeFiles, 12);
  EXPECT_EQ(r4.ti.total.writeTrans, 12 * (kMiB + 1));
  EXPECT_EQ(r4.ti.total.deleteDirs, 6);

  // Delete on close into an existing destination: the destination stays, nothing in it.
  fs::create_directories(Dst());
  WriteFile(Dst("/mine.txt"), "keep");
  CopyResult r5 = RunTest("w=4K,2,2,4");
  ASSERT_EQ(r5.errors, "");
  EXPECT_EQ(Tree(Dst()), std::vector<std::string>{"mine.txt 4"});
}

// A malformed plan stops the job before anything is made.
TEST_P(TestModeTest, MalformedPlanIsRefused) {
  for (const char* plan : {"w=1K,0,1", "w=1K,1", "q=", "w=1K,1,1,9"}) {
    SCOPED_TRACE(plan);
    CopyResult r = RunTest(plan);
    EXPECT_FALSE(r.registered);
    EXPECT_EQ(r.errors, std::string(LoadStr(IDS_TEST_FORMAT_ERR)) + " : \r\n");
    EXPECT_FALSE(fs::exists(Dst()));
  }
}

// ------------------------------------------------------------------------------ read test

// The read test reads every file of the tree, loop times, with direct reads where the volume
// allows them, counts what it read and changes nothing.
TEST_P(TestModeTest, ReadTestReadsTheTree) {
  ASSERT_EQ(RunTest("w=600K,2,3").errors, "");
  std::vector<std::string> tree = Tree(Dst());
  DirectRecorder env;
  CopyResult r = RunTest("r=0,2", &env);
  ASSERT_EQ(r.errors, "");
  EXPECT_EQ(r.ti.total.readFiles, 12);
  EXPECT_EQ(r.ti.total.readDirs, 4);
  EXPECT_EQ(r.ti.total.readTrans, 12 * 600 * kKiB);
  EXPECT_EQ(r.ti.total.writeFiles, 0);
  EXPECT_EQ(r.ti.total.writeTrans, 0);
  EXPECT_EQ(Tree(Dst()), tree);
  auto read = env.read();
  EXPECT_EQ(read.size(), 6u);
  if (VolumeDirectIo()) {
    for (const auto& [path, direct] : read) EXPECT_TRUE(direct) << path;
  }
}

// The read test stops at the first gap: a missing directory ends the tree, a missing file ends
// its directory.
TEST_P(TestModeTest, ReadTestStopsAtGaps) {
  ASSERT_EQ(RunTest("w=8K,3,3").errors, "");
  fs::remove(Dst("/dname_0/fname_1"));  // dname_0 ends after fname_0
  fs::remove_all(Dst("/dname_2"));      // the tree ends after dname_1
  CopyResult r = RunTest("r=");
  ASSERT_EQ(r.errors, "");
  EXPECT_EQ(r.ti.total.readFiles, 4);
  EXPECT_EQ(r.ti.total.readTrans, 4 * 8 * kKiB);
}

// Without a tree there is nothing to measure: an error, not a rate of zero.
TEST_P(TestModeTest, ReadTestWithoutTreeFails) {
  fs::create_directories(Dst());
  CopyResult r = RunTest("r=");
  EXPECT_EQ(r.errors, "Test tree not found : " + Dst("/dname_0") + "\r\n");
  EXPECT_EQ(r.ti.total.rErrDirs, 1);
  EXPECT_EQ(r.ti.total.readTrans, 0);
}

// A read that fails is reported and counted, and ends its directory; the next one is read.
TEST_P(TestModeTest, FaultReadErrorEndsTheDirectory) {
  ASSERT_EQ(RunTest("w=64K,2,2").errors, "");
  FaultEnv env;
  env.FailNthRead("dname_0/fname_0", 1, EIO);
  CopyResult r = RunTest("r=", &env);
  EXPECT_GE(env.Fired("read"), 1);
  EXPECT_EQ(r.errors.find("ReadFile(Input/output error5) : " + Dst("/dname_0/fname_0")), 0u)
      << Lines(r);
  EXPECT_EQ(r.ti.total.rErrFiles, 1);
  EXPECT_EQ(r.ti.total.readFiles, 2);  // dname_1 only
  EXPECT_EQ(r.ti.total.readTrans, 2 * 64 * kKiB);
}

// ------------------------------------------------------------------------------ failures

// A full disk stops the write test (below allowContFsize) or fails the file (above it); either
// way the counters say what happened and the unfinished tree is removed: the files and
// directories the test made, not what else lives there.
TEST_P(TestModeTest, FaultDiskFullRemovesTheUnfinishedTree) {
  struct Case {
    const char* what;
    int64_t allowContFsize;
    int64_t writeFiles;
    bool stops;
  } cases[] = {
      {"the job stops", 8 * kMiB, 4, true},
      {"only the file fails", kKiB, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Dst());
    FaultEnv env;
    env.FailWritesFrom("dname_1/fname_1", 0, ENOSPC);
    CopyJob job;
    job.allowContFsize = c.allowContFsize;
    CopyResult r = RunTest("w=300K,2,3", &env, job);
    EXPECT_GE(env.Fired("write"), 1);
    EXPECT_EQ(r.errors.find("WriteFile(No space left on device28) : " + Dst("/dname_1/fname_1")),
              0u)
        << Lines(r);
    EXPECT_NE(r.errors.find("Incomplete test tree removed : " + Dst("/") + "\r\n"),
              std::string::npos)
        << Lines(r);
    EXPECT_EQ(r.ti.total.wErrFiles, 1);
    EXPECT_EQ(r.ti.total.writeFiles, c.writeFiles);
    EXPECT_EQ(r.ti.total.abortErrs, c.stops ? 1 : 0);
    EXPECT_FALSE(fs::exists(Dst())) << "left behind: " << Tree(Dst()).size() << " entries";
  }
}

// What the user kept in the destination survives the removal: a directory of the test that
// holds a file of theirs stays, with that file, and the note says the removal was incomplete.
TEST_P(TestModeTest, FaultRemovalKeepsForeignEntries) {
  WriteFile(Dst("/dname_0/mine.txt"), "mine");
  WriteFile(Dst("/keep.txt"), "keep");
  FaultEnv env;
  env.FailWritesFrom("dname_1/fname_0", 0, ENOSPC);
  CopyResult r = RunTest("w=16K,2,2", &env);
  EXPECT_GE(env.Fired("write"), 1);
  EXPECT_NE(r.errors.find("Incomplete test tree not removed completely : " + Dst("/")),
            std::string::npos)
      << Lines(r);
  EXPECT_EQ(Tree(Dst()),
            (std::vector<std::string>{"dname_0/", "dname_0/mine.txt 4", "keep.txt 4"}));
}

// An abort ends the write test at once and removes what it made so far.
TEST_P(TestModeTest, AbortRemovesTheUnfinishedTree) {
  CopyJob job;
  job.whileRunning = [this](Tarvo& e) {
    for (int i = 0; i < 3000 && !fs::exists(Dst("/dname_0/fname_2")); ++i) usleep(10000);
    e.Aborting(false);
  };
  CopyResult r = RunTest("w=1M,100,100", nullptr, job);
  ASSERT_TRUE(r.started);
  EXPECT_GE(r.ti.total.writeFiles, 2);
  EXPECT_LT(r.ti.total.writeFiles, 10000);
  EXPECT_FALSE(fs::exists(Dst())) << "left behind: " << Tree(Dst()).size() << " entries";
}

INSTANTIATE_TEST_SUITE_P(IoBackends, TestModeTest, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc
