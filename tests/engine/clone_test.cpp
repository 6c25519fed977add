// Extent cloning through the whole engine: a file the volumes can clone travels as its record
// alone and the writer clones it from the source the open worker checked. The volumes and the
// clone are emulated by FaultEnv (a clone there copies the bytes without the engine reading
// them), so every path runs on any file system; the real clone on btrfs and xfs is shown by
// the end-to-end test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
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
using ::testing::HasSubstr;
using tvc::testing::CopyJob;
using tvc::testing::CopyResult;
using tvc::testing::FaultEnv;
using tvc::testing::Lines;
using tvc::testing::Pattern;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

constexpr int64_t kMiB = 1 << 20;

// Open descriptors of this process: a clone's source must be closed when the job ends.
size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class CloneTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { setenv("TVC_IO", GetParam(), 1); }
  void TearDown() override { unsetenv("TVC_IO"); }

  // Files of every size class (one read in place, several queued reads, a second directory),
  // an empty file and a link: four files to clone.
  void MakeTree() {
    WriteFile(t_ / "src/one", "1");
    WriteFile(t_ / "src/odd", Pattern(4097, 1));
    WriteFile(t_ / "src/large", Pattern(3 * kMiB + 5, 2));
    WriteFile(t_ / "src/empty", "");
    WriteFile(t_ / "src/sub/deep", Pattern(100000, 3));
    fs::create_symlink("one", t_ / "src/link");
  }
  CopyResult Copy(FaultEnv* env, CopyJob job = {}) {
    return RunCopy(t_ / "src", t_ / "dst", job, env);
  }
  int64_t SourceBytesRead(const FaultEnv& env) const {
    int64_t n = 0;
    for (const char* f : {"src/one", "src/odd", "src/large", "src/sub/deep"}) n += env.BytesRead(f);
    return n;
  }

  TempDir t_{"/var/tmp"};
};

// Every non-empty file is cloned, on one disk and on two: nothing of them is read by the
// engine, the tree arrives with its times and modes, the counts are those of a copy, and no
// source stays open.
TEST_P(CloneTest, FilesAreClonedNotRead) {
  MakeTree();
  for (uint64_t disks : {FIX_DIFFDISK, FIX_SAMEDISK}) {
    SCOPED_TRACE(disks == FIX_DIFFDISK ? "two disks" : "one disk");
    fs::remove_all(t_ / "dst");
    FaultEnv env;
    env.EmulateClone();
    CopyJob job;
    job.flags |= disks;
    size_t fdsBefore = OpenDescriptors();
    CopyResult r = Copy(&env, job);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(env.Fired("clone"), 4);
    EXPECT_EQ(SourceBytesRead(env), 0);
    EXPECT_EQ(r.ti.total.writeFiles, 6);
    EXPECT_EQ(r.ti.total.writeTrans, 1 + 4097 + 3 * kMiB + 5 + 100000);
    EXPECT_EQ(r.ti.total.readTrans, r.ti.total.writeTrans);
    tvc::testing::ExpectSameTree(t_ / "src", t_ / "dst");
    EXPECT_EQ(OpenDescriptors(), fdsBefore);
  }
}

// Volumes that turn out not to clone: the first file (the one tried) is copied by the writer
// from the source it was given, every later one is read as usual, and nothing is lost.
TEST_P(CloneTest, RefusedCloneIsTriedOnceAndCopied) {
  MakeTree();
  FaultEnv env;
  env.EmulateClone(ENOTSUP);
  CopyResult r = Copy(&env);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(env.Fired("clone"), 1);
  EXPECT_EQ(r.ti.total.errFiles, 0);
  EXPECT_EQ(r.ti.total.writeTrans, 1 + 4097 + 3 * kMiB + 5 + 100000);
  tvc::testing::ExpectSameTree(t_ / "src", t_ / "dst");
}

// A digest (verification, or the digest alone) needs the data read: nothing is cloned.
TEST_P(CloneTest, DigestMeansNoClone) {
  MakeTree();
  for (uint32_t verify : {VERIFY | VERIFY_XXH3, DIGEST_ONLY | VERIFY_XXH3}) {
    SCOPED_TRACE(verify);
    fs::remove_all(t_ / "dst");
    FaultEnv env;
    env.EmulateClone();
    CopyJob job;
    job.verifyFlags = verify;
    CopyResult r = Copy(&env, job);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(env.Fired("clone"), 0);
    EXPECT_GT(SourceBytesRead(env), 0);
    tvc::testing::ExpectSameTree(t_ / "src", t_ / "dst");
  }
}

// The option that gives every copy blocks of its own.
TEST_P(CloneTest, NoCloneFlagCopiesData) {
  MakeTree();
  FaultEnv env;
  env.EmulateClone();
  CopyJob job;
  job.flags |= NO_CLONE;
  CopyResult r = Copy(&env, job);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(env.Fired("clone"), 0);
  tvc::testing::ExpectSameTree(t_ / "src", t_ / "dst");
}

// A source written to while it is cloned: the copy is not taken (no destination entry), the
// file counts as failed, the rest of the job goes on.
TEST_P(CloneTest, SourceChangedWhileClonedFailsTheFile) {
  const std::string victim = t_ / "src/victim";
  WriteFile(victim, Pattern(200000, 4));
  WriteFile(t_ / "src/sub/other", "other");
  FaultEnv env;
  env.EmulateClone(0, [&] {
    if (fs::file_size(victim) == 200000) WriteFile(victim, Pattern(300000, 5));
  });
  CopyResult r = Copy(&env);
  EXPECT_THAT(r.errors, HasSubstr("ReadFile(file is modified) : " + (t_ / "dst/victim")));
  EXPECT_EQ(r.ti.total.errFiles, 1);
  EXPECT_FALSE(fs::exists(t_ / "dst/victim"));
  EXPECT_EQ(tvc::testing::ReadFile(t_ / "dst/sub/other"), "other");
}

// A clone that fails for another reason than the volumes (an I/O error): the file fails with
// the system's text and leaves nothing; the next file tries again.
TEST_P(CloneTest, FailedCloneFailsOnlyItsFile) {
  WriteFile(t_ / "src/a", Pattern(5000, 6));
  WriteFile(t_ / "src/b", Pattern(6000, 7));
  FaultEnv env;
  env.EmulateClone(EIO);
  CopyResult r = Copy(&env);
  EXPECT_THAT(r.errors, HasSubstr("DuplicateExtents("));
  EXPECT_EQ(env.Fired("clone"), 2) << Lines(r);
  EXPECT_EQ(r.ti.total.errFiles, 2);
  EXPECT_FALSE(fs::exists(t_ / "dst/a"));
  EXPECT_FALSE(fs::exists(t_ / "dst/b"));
}

INSTANTIATE_TEST_SUITE_P(IoBackends, CloneTest, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc
