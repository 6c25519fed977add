// Verification of copied files through the whole engine: every written file is read back from
// the device and compared by digest. Faults are injected between writing and reading back
// (FaultEnv), so each case shows what a bad or unprovable copy leaves behind: the error text,
// the counters, the outcome the move command would act on, and the destination file itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "digest/verify_info.h"
#include "engine/tarvo.h"
#include "engine/verify_types.h"
#include "platform/xattr.h"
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

std::string Xxh3Hex(const std::string& data) {
  TDigest d;
  uint8_t v[kMaxDigestSize];
  EXPECT_TRUE(d.Init(DigestType::XXH3) && d.Update(data.data(), data.size()) && d.GetVal(v));
  return DigestToHex(DigestType::XXH3, v);
}

// The outcome of every verified file, by destination path.
class OutcomeLog : public VerifyOutcomeSink {
 public:
  void OnVerifyOutcome(uint64_t, const std::string& dstPath, VerifyOutcome outcome) override {
    std::lock_guard<std::mutex> lk(mu_);
    outcomes_[dstPath] = outcome;
  }
  // -1 when the file was never reported.
  int Of(const std::string& path) {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = outcomes_.find(path);
    return it == outcomes_.end() ? -1 : static_cast<int>(it->second);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lk(mu_);
    return outcomes_.size();
  }

 private:
  std::mutex mu_;
  std::map<std::string, VerifyOutcome> outcomes_;
};

int64_t MtimeSec(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

constexpr int64_t k1980_01_01 = 315532800;  // seconds since 1970 (UTC)
constexpr int64_t kSourceTime = 1600000000;

// A source with the file under test ("victim.bin") and two good files beside it.
class VerifyTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { setenv("TVC_IO", GetParam(), 1); }
  void TearDown() override { unsetenv("TVC_IO"); }

  void MakeSource(int64_t size) {
    fs::remove_all(t_ / "src");
    fs::remove_all(t_ / "dst");
    data_ = Pattern(static_cast<size_t>(size), 3);
    WriteFile(Src("victim.bin"), data_);
    WriteFile(Src("good.txt"), "good");
    WriteFile(Src("sub/more"), Pattern(70000, 4));
    for (const char* f : {"victim.bin", "good.txt", "sub/more"}) {
      struct timespec ts[2] = {{kSourceTime, 0}, {kSourceTime, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, Src(f).c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
    }
  }
  CopyResult Copy(FaultEnv* env, uint32_t verifyFlags, OutcomeLog* outcomes, uint64_t flags = 0) {
    CopyJob job;
    job.flags |= FIX_DIFFDISK | flags;
    job.verifyFlags = verifyFlags | VERIFY_XXH3;
    job.verifySink = outcomes;
    return RunCopy(t_ / "src", t_ / "dst", job, env);
  }
  // Flips one byte of the destination just before it is read back, once.
  void CorruptCopyBeforeReread(FaultEnv* env, int64_t at) {
    std::string path = Dst("victim.bin");
    env->OnOpenRead("dst/victim.bin", [path, at, done = std::make_shared<std::atomic<bool>>()] {
      if (done->exchange(true)) return;
      std::string d = ReadFile(path);
      d[static_cast<size_t>(at)] ^= 0x5a;
      WriteFile(path, d);
    });
  }
  std::string Src(const std::string& rel) const { return t_ / ("src/" + rel); }
  std::string Dst(const std::string& rel) const { return t_ / ("dst/" + rel); }

  TempDir t_{"/var/tmp"};
  std::string data_;
};

// A clean copy is proven file by file, with either verification: every file counts as
// verified, its record carries the digest of its data, and its outcome is "verified".
TEST_P(VerifyTest, CleanCopyIsVerified) {
  for (uint32_t mode : {VERIFY, VERIFY_FULL}) {
    SCOPED_TRACE(mode == VERIFY ? "conventional" : "full");
    MakeSource(3 * kMiB + 17);
    FaultEnv env;
    OutcomeLog outcomes;
    CopyResult r = Copy(&env, mode, &outcomes);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.ti.total.verifyFiles, 3);
    EXPECT_EQ(r.ti.total.errFiles, 0);
    // Full verification reads the sources back as well.
    int64_t bytes = static_cast<int64_t>(data_.size()) + 4 + 70000;
    EXPECT_EQ(r.ti.total.verifyTrans, mode == VERIFY_FULL ? 2 * bytes : bytes);
    EXPECT_NE(r.listing.find(Dst("victim.bin") + "   <20200913-"), std::string::npos) << r.listing;
    EXPECT_NE(r.listing.find("xxh3=" + Xxh3Hex(data_) + ">"), std::string::npos) << r.listing;
    EXPECT_EQ(outcomes.Of(Dst("victim.bin")), static_cast<int>(VerifyOutcome::kVerified));
    EXPECT_EQ(outcomes.Count(), 3u);
    EXPECT_TRUE(ReadFile(Dst("victim.bin")) == data_);
  }
}

// A copy changed after writing is caught when read back, whichever verification runs; the
// setting's action runs on it, so that no later "diff" run takes it for a good copy: renamed
// (the default), deleted, or kept with the oldest time (also when the action is to leave it).
TEST_P(VerifyTest, CorruptedCopyIsDetectedAndActedOn) {
  struct Case {
    const char* what;
    uint32_t flags;
    const char* suffix;  // of the error message
    bool renamed, kept;  // where the bad copy is afterwards
  } cases[] = {
      // The default renames the bad copy out of the way.
      {"rename", VERIFY, "in and it was renamed (.tv_verify_err)", true, false},
      // Full verification compares with the source read back; same outcome.
      {"rename/full", VERIFY_FULL, "in and it was renamed (.tv_verify_err)", true, false},
      // Setting 1 deletes it.
      {"delete", VERIFY | VERIFY_REMOVE_1, "and it was deleted", false, false},
      // Setting 2 keeps it with 1980-01-01 as its time.
      {"old time", VERIFY | VERIFY_REMOVE_2, "and the timestamp was changed to 1980-01-01", false,
       true},
      // Setting 3 leaves it, still with a time that no source has.
      {"leave", VERIFY_FULL | VERIFY_REMOVE_3, "and the timestamp was changed to 1980-01-01", false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeSource(2 * kMiB + 5);
    FaultEnv env;
    CorruptCopyBeforeReread(&env, kMiB + 3);
    OutcomeLog outcomes;
    CopyResult r = Copy(&env, c.flags, &outcomes);
    std::string bad = data_;
    bad[kMiB + 3] ^= 0x5a;
    std::string head = "Verify Error src:" + Xxh3Hex(data_) + " dst:" + Xxh3Hex(bad) + " ";
    EXPECT_NE(r.errors.find(head + c.suffix), std::string::npos) << Lines(r);
    EXPECT_NE(r.errors.find(Dst("victim.bin")), std::string::npos) << Lines(r);
    EXPECT_EQ(r.ti.total.rErrFiles, 1);
    EXPECT_EQ(r.ti.total.errFiles, 1);
    EXPECT_EQ(r.ti.total.verifyFiles, 2);  // the good files
    EXPECT_EQ(outcomes.Of(Dst("victim.bin")), static_cast<int>(VerifyOutcome::kMismatch));
    EXPECT_EQ(fs::exists(Dst("victim.bin.tv_verify_err")), c.renamed);
    EXPECT_EQ(fs::exists(Dst("victim.bin")), c.kept);
    if (c.kept) {
      EXPECT_EQ(MtimeSec(Dst("victim.bin")), k1980_01_01);
    }
    // The per-file record marks the file and shows the digest found.
    EXPECT_NE(r.listing.find("xxh3=" + Xxh3Hex(bad)), std::string::npos) << r.listing;
    EXPECT_EQ(ReadFile(Dst("good.txt")), "good");
  }
}

// A copy that cannot be read back is not proven: an error with the system text and the
// "read error" report, never counted as verified, and its outcome is not "verified" (the move
// command keeps its source).
TEST_P(VerifyTest, FailedRereadIsAnErrorNotAVerification) {
  MakeSource(3 * kMiB);
  FaultEnv env;
  env.FailNthRead("dst/victim.bin", 2, EIO);
  OutcomeLog outcomes;
  CopyResult r = Copy(&env, VERIFY, &outcomes);
  EXPECT_GE(env.Fired("read"), 1);
  EXPECT_NE(r.errors.find("ReadFile(dst_digest2)"), std::string::npos) << Lines(r);
  EXPECT_NE(r.errors.find("Verify dst read error in and it was renamed (.tv_verify_err)"),
            std::string::npos)
      << Lines(r);
  EXPECT_EQ(r.ti.total.verifyFiles, 2);
  EXPECT_EQ(r.ti.total.rErrFiles, 1);
  EXPECT_EQ(outcomes.Of(Dst("victim.bin")), static_cast<int>(VerifyOutcome::kCouldNotVerify));
}

// A copy that changed size before it was read back is a failed verification.
TEST_P(VerifyTest, SizeChangedBeforeReread) {
  MakeSource(100000);
  FaultEnv env;
  std::string path = Dst("victim.bin");
  env.OnOpenRead("dst/victim.bin", [path] { truncate(path.c_str(), 5000); });
  OutcomeLog outcomes;
  CopyResult r = Copy(&env, VERIFY | VERIFY_REMOVE_3, &outcomes);
  EXPECT_NE(r.errors.find("Size is changed(dst_digest)"), std::string::npos) << Lines(r);
  EXPECT_EQ(r.ti.total.rErrFiles, 1);
  EXPECT_EQ(outcomes.Of(path), static_cast<int>(VerifyOutcome::kCouldNotVerify));
}

// Where the volume refuses direct I/O the copy is read back through the cache after its
// cached pages were dropped; its per-file record says so, and it is still proven.
TEST_P(VerifyTest, BufferedRereadIsNoted) {
  MakeSource(kMiB + 1);
  FaultEnv env;
  env.RefuseDirectOpen("dst/victim.bin");
  OutcomeLog outcomes;
  CopyResult r = Copy(&env, VERIFY, &outcomes);
  EXPECT_EQ(r.errors, "");
  EXPECT_GE(env.Fired("direct"), 1);
  EXPECT_EQ(r.ti.total.verifyFiles, 3);
  EXPECT_NE(r.listing.find(Xxh3Hex(data_) + "> (re-read buffered)"), std::string::npos)
      << r.listing;
  // Only the file whose volume refused direct I/O.
  size_t first = r.listing.find("(re-read buffered)");
  EXPECT_EQ(r.listing.find("(re-read buffered)", first + 1), std::string::npos) << r.listing;
}

// Before a batch of copies is read back, the destination volume is written back once, so that
// the device gets the batch's writes together rather than one per re-read; a batch of a few
// files is left to its re-reads. It proves nothing by itself: whether it fails or the system
// has none, every file is still read back and judged, and a bad copy is still caught.
TEST_P(VerifyTest, VolumeIsWrittenBackBeforeTheRereads) {
  struct Case {
    const char* what;
    int extraFiles;  // small files beside the three of the source
    int err;         // what the write-back fails with (0: it works)
    bool corrupt;    // the copy under test changes before it is read back
    int writeBacks;  // write-backs asked for
  } cases[] = {
      // A batch of many files: one write-back, before the first re-read.
      {"many files", 20, 0, false, 1},
      // A failed write-back is ignored: the copies are proven by their re-reads all the same.
      {"write-back fails", 20, EIO, false, 1},
      // A system without the request.
      {"no such request", 20, ENOTSUP, false, 1},
      // With a failed write-back, a copy changed in the cache is still read back and caught.
      {"write-back fails, bad copy", 20, EIO, true, 1},
      // Three files are written back by their own re-reads.
      {"few files", 0, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeSource(5000);  // small: written through the cache
    for (int i = 0; i < c.extraFiles; ++i) WriteFile(Src("many/f" + std::to_string(i)), "small");
    FaultEnv env;
    env.SetLogPrefix(t_.path() + "/");
    if (c.err) env.FailWriteBack("", c.err);
    if (c.corrupt) CorruptCopyBeforeReread(&env, 100);
    OutcomeLog outcomes;
    CopyResult r = Copy(&env, VERIFY, &outcomes);
    EXPECT_EQ(env.Fired("writeback"), c.err ? c.writeBacks : 0);
    int writeBacks = 0;
    bool rereadSeen = false;
    for (const std::string& line : env.Log()) {
      if (line.rfind("read dst/", 0) == 0) rereadSeen = true;
      if (line.rfind("writeback dst/", 0) != 0) continue;
      EXPECT_FALSE(rereadSeen) << line << " came after a re-read";
      ++writeBacks;
    }
    EXPECT_EQ(writeBacks, c.writeBacks);
    EXPECT_TRUE(rereadSeen);
    const int files = 3 + c.extraFiles;
    EXPECT_EQ(r.ti.total.verifyFiles, c.corrupt ? files - 1 : files);
    EXPECT_EQ(r.ti.total.rErrFiles, c.corrupt ? 1 : 0);
    EXPECT_EQ(outcomes.Of(Dst("victim.bin")),
              static_cast<int>(c.corrupt ? VerifyOutcome::kMismatch : VerifyOutcome::kVerified));
    if (!c.corrupt) {
      EXPECT_EQ(r.errors, "");
    }
  }
}

// Full verification reads the source again after the copy: a source changed after it was
// read (same size) is caught, which conventional verification cannot see (the copy equals
// what was read).
TEST_P(VerifyTest, FullVerificationCatchesSourceChangedAfterReading) {
  for (uint32_t mode : {VERIFY_FULL, VERIFY}) {
    SCOPED_TRACE(mode == VERIFY ? "conventional" : "full");
    MakeSource(200000);
    FaultEnv env;
    std::string src = Src("victim.bin");
    // The first opening for reading is the copy's; the source changes before any later one
    // (the copy or the source read back, whichever comes first).
    // The hook runs on whichever thread opens the file, and the copy and the source may be
    // opened for reading back at the same time: every opening waits until the change is
    // written, so none of them can see the source half-changed or unchanged.
    struct Opens {
      std::mutex mu;
      int count = 0;
    };
    env.OnOpenRead("victim.bin", [src, opens = std::make_shared<Opens>()] {
      std::lock_guard<std::mutex> lk(opens->mu);
      if (++opens->count != 2) return;
      std::string d = ReadFile(src);
      d[10] ^= 1;
      WriteFile(src, d);
    });
    OutcomeLog outcomes;
    CopyResult r = Copy(&env, mode | VERIFY_REMOVE_3, &outcomes);
    if (mode == VERIFY_FULL) {
      EXPECT_NE(r.errors.find("Verify Error src:"), std::string::npos) << Lines(r);
      EXPECT_EQ(outcomes.Of(Dst("victim.bin")), static_cast<int>(VerifyOutcome::kMismatch));
    } else {
      EXPECT_EQ(r.errors, "");
      EXPECT_EQ(outcomes.Of(Dst("victim.bin")), static_cast<int>(VerifyOutcome::kVerified));
    }
  }
}

// With the provisional time, a copy shows 1980-01-02 until it is proven, then the source's
// time; a copy that failed keeps a time no source has.
TEST_P(VerifyTest, ProvisionalTimeIsRestoredOnlyWhenProven) {
  MakeSource(300000);
  FaultEnv env;
  CorruptCopyBeforeReread(&env, 7);
  OutcomeLog outcomes;
  CopyResult r = Copy(&env, VERIFY | VERIFY_TIMESTAMP | VERIFY_REMOVE_3, &outcomes);
  EXPECT_EQ(r.ti.total.rErrFiles, 1) << Lines(r);
  EXPECT_EQ(MtimeSec(Dst("good.txt")), kSourceTime);
  EXPECT_EQ(MtimeSec(Dst("sub/more")), kSourceTime);
  EXPECT_LT(MtimeSec(Dst("victim.bin")), k1980_01_01 + 2 * 86400);
}

// A copy whose verification never finished still has the provisional time: with
// VERIFY_RECOPY_SKIP it is verified again instead of copied again (and never removed first,
// even when the job recreates files). A good copy gets its real time; a bad one is caught.
TEST_P(VerifyTest, UnfinishedCopyIsVerifiedAgainNotCopied) {
  struct Case {
    const char* what;
    bool intact;
  } cases[] = {
      // The earlier copy is good: proven now, nothing written.
      {"intact", true},
      // The earlier copy is bad (same size): the mismatch is found and acted on.
      {"damaged", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeSource(600000);
    std::string copy = data_;
    if (!c.intact) copy[99] ^= 1;
    WriteFile(Dst("victim.bin"), copy);
    const int64_t provisional = k1980_01_01 + 86400;
    struct timespec ts[2] = {{provisional, 0}, {provisional, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Dst("victim.bin").c_str(), ts, 0), 0);
    FaultEnv env;
    OutcomeLog outcomes;
    CopyResult r =
        Copy(&env, VERIFY_FULL | VERIFY_RECOPY_SKIP | VERIFY_TIMESTAMP, &outcomes, RECREATE);
    EXPECT_EQ(env.Writes("dst/victim.bin"), 0);
    if (c.intact) {
      EXPECT_EQ(r.errors, "");
      EXPECT_EQ(outcomes.Of(Dst("victim.bin")), static_cast<int>(VerifyOutcome::kVerified));
      EXPECT_EQ(MtimeSec(Dst("victim.bin")), kSourceTime);
      EXPECT_EQ(r.ti.total.verifyFiles, 3);
    } else {
      EXPECT_NE(r.errors.find("Verify Error src:" + Xxh3Hex(data_) + " dst:" + Xxh3Hex(copy)),
                std::string::npos)
          << Lines(r);
      EXPECT_EQ(outcomes.Of(Dst("victim.bin")), static_cast<int>(VerifyOutcome::kMismatch));
      EXPECT_TRUE(fs::exists(Dst("victim.bin.tv_verify_err")));
    }
  }
}

// The verification record is stored with each verified copy: "done" with its digest; a copy
// that failed gets an "error" record with both digests, which later checks refuse.
TEST_P(VerifyTest, VerificationRecordIsStored) {
  MakeSource(5);
  FaultEnv env;
  CorruptCopyBeforeReread(&env, 1);
  OutcomeLog outcomes;
  CopyResult r = Copy(&env, VERIFY | VERIFY_INFO | VERIFY_REMOVE_3, &outcomes);
  std::string good, bad;
  ASSERT_TRUE(platform::GetXattr(Dst("good.txt"), kVerifyInfoAttr, &good).ok()) << Lines(r);
  ASSERT_TRUE(platform::GetXattr(Dst("victim.bin"), kVerifyInfoAttr, &bad).ok()) << Lines(r);
  VerifyInfo vi;
  ASSERT_TRUE(ParseVerifyInfo(good, &vi)) << good;
  EXPECT_EQ(vi.size, 4);
  EXPECT_EQ(vi.type, DigestType::XXH3);
  EXPECT_NE(good.find(", xxh3=" + Xxh3Hex("good") + "}"), std::string::npos) << good;
  EXPECT_EQ(bad.rfind("{error=", 0), 0u) << bad;
  std::string corrupted = data_;
  corrupted[1] ^= 0x5a;
  EXPECT_NE(bad.find("(src=" + Xxh3Hex(data_) + ", dst=" + Xxh3Hex(corrupted) + ")}"),
            std::string::npos)
      << bad;
  EXPECT_FALSE(ParseVerifyInfo(bad, &vi));
}

INSTANTIATE_TEST_SUITE_P(IoBackends, VerifyTest, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc
