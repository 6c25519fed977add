// Move jobs run by the whole engine on real trees, with both I/O back-ends: a source goes only
// after its copy is written and on the disk (or found the same at the destination), directories
// after their contents; a copy that fails (a write error, a full disk, a stopped job) keeps its
// source, and so do the directories that hold it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/tarvo.h"
#include "tests/engine/engine_run.h"
#include "tests/engine/fault_env.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"
#include "tests/helpers/tree_state_posix.h"

namespace tvc {
namespace {

using tvc::testing::Exists;
using tvc::testing::SetMtime;

namespace fs = std::filesystem;
using tvc::testing::CopyJob;
using tvc::testing::CopyResult;
using tvc::testing::ExpectSameTree;
using tvc::testing::FaultEnv;
using tvc::testing::Lines;
using tvc::testing::Pattern;
using tvc::testing::ReadFile;
using tvc::testing::RunCopy;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

class Move : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { setenv("TVC_IO", GetParam(), 1); }
  void TearDown() override { unsetenv("TVC_IO"); }
  std::string P(const std::string& rel) const { return t_ / rel; }
  // The copy path: these cases are about copies and the removal of their sources (a move
  // by renaming has its own cases, in move_rename_test.cpp).
  static CopyJob MoveJob(int overWrite = OW_ALWAYS, uint64_t flags = SERIAL_MOVE) {
    CopyJob job;
    job.mode = MODE_MOVE;
    job.overWrite = overWrite;
    job.flags = flags | MOVE_BY_COPY;
    return job;
  }
  // The files of `dir` with their contents (relative path -> content), links as "-> target".
  static std::map<std::string, std::string> Files(const std::string& dir) {
    std::map<std::string, std::string> m;
    if (!Exists(dir)) return m;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
      std::string rel = e.path().lexically_relative(dir);
      if (e.is_symlink())
        m[rel] = "-> " + fs::read_symlink(e.path()).string();
      else if (e.is_regular_file())
        m[rel] = ReadFile(e.path());
    }
    return m;
  }
  // Every file of the original tree is either still at the source or complete at the
  // destination: nothing is lost, whatever stopped the job.
  void ExpectNothingLost(const std::map<std::string, std::string>& original, const std::string& src,
                         const std::string& dst) {
    auto atSrc = Files(src), atDst = Files(dst);
    for (const auto& [rel, data] : original) {
      bool kept = atSrc.count(rel) && atSrc[rel] == data;
      bool moved = atDst.count(rel) && atDst[rel] == data;
      EXPECT_TRUE(kept || moved) << rel << " is neither at the source nor complete at the "
                                 << "destination";
    }
  }
  TempDir t_{"/var/tmp"};
};

// A whole tree is moved: the destination holds what the source held (links as links), the
// source is gone, each removal is counted and recorded after the copy it depends on.
TEST_P(Move, TreeIsMovedAndTheSourceRemoved) {
  struct Case {
    const char* what;
    uint64_t flags;
  } cases[] = {
      {"each source as soon as its copy is done", SERIAL_MOVE},
      {"sources in a batch at the end", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(P("src"));
    fs::remove_all(P("dst"));
    fs::remove_all(P("orig"));
    WriteFile(P("src/a.txt"), "alpha");
    WriteFile(P("src/d/big"), Pattern(3 << 20, 1));
    WriteFile(P("src/d/e/empty"), "");
    fs::create_directories(P("src/emptydir"));
    fs::create_symlink("a.txt", P("src/link"));
    fs::create_directory_symlink("/etc", P("src/d/dirlink"));
    ASSERT_EQ(system(("cp -a '" + P("src") + "' '" + P("orig") + "'").c_str()), 0);
    CopyResult r = RunCopy(P("src"), P("dst/"), MoveJob(OW_ALWAYS, c.flags));
    ASSERT_TRUE(r.started) << Lines(r);
    EXPECT_EQ(r.errors, "");
    EXPECT_FALSE(Exists(P("src")));
    ExpectSameTree(P("orig"), P("dst/src"));
    EXPECT_TRUE(fs::exists("/etc/hostname") || fs::exists("/etc/passwd"));  // never entered
    // Files: a.txt, big, empty, link; directories: src, d, e, emptydir, dirlink.
    EXPECT_EQ(r.ti.total.deleteFiles, 4);
    EXPECT_EQ(r.ti.total.deleteDirs, 5);
    EXPECT_EQ(r.ti.total.deleteTrans, 5 + (3 << 20));  // a link counts no bytes
    const std::string& l = r.listing;
    // A source's removal comes after its copy; a directory's after its contents'.
    EXPECT_LT(l.find("+ " + P("dst/src/d/big")), l.find("- " + P("src/d/big")));
    EXPECT_LT(l.find("- " + P("src/d/big")), l.find("- " + P("src/d/   ")));
    EXPECT_LT(l.find("- " + P("src/d/   ")), l.find("- " + P("src/   ")));
  }
}

// A copy whose write fails keeps its source, and the directories that hold it stay without an
// error of their own; everything else is moved.
TEST_P(Move, FailedCopyKeepsItsSource) {
  const std::string bad = Pattern(200000, 2);
  WriteFile(P("src/ok1"), "1");
  WriteFile(P("src/d/bad"), bad);
  WriteFile(P("src/d/ok2"), "2");
  WriteFile(P("src/e/ok3"), "3");
  FaultEnv env;
  env.FailWritesFrom("dst/src/d/bad", 0, EIO);
  CopyResult r = RunCopy(P("src"), P("dst/"), MoveJob(), &env);
  EXPECT_GE(env.Fired("write"), 1);
  EXPECT_EQ(r.errors, "WriteFile(Input/output error5) : " + P("dst/src/d/bad") + "\r\n");
  EXPECT_EQ(ReadFile(P("src/d/bad")), bad);
  for (const char* gone : {"src/ok1", "src/d/ok2", "src/e"}) EXPECT_FALSE(Exists(P(gone))) << gone;
  EXPECT_FALSE(Exists(P("dst/src/d/bad")));
  EXPECT_EQ(ReadFile(P("dst/src/d/ok2")), "2");
  EXPECT_EQ(r.ti.total.deleteFiles, 3);
  EXPECT_EQ(r.ti.total.deleteDirs, 1);  // e; d and src hold what stays
  EXPECT_EQ(r.ti.total.dErrDirs, 0);
}

// A full disk midway stops the job: every source whose copy was not complete is still there,
// with its data, and nothing is lost.
TEST_P(Move, DiskFullMidwayKeepsEveryUncopiedSource) {
  std::map<std::string, std::string> original;
  for (int i = 0; i < 12; ++i) {
    std::string rel = "d" + std::to_string(i % 3) + "/f" + std::to_string(i);
    original[rel] = Pattern(100000 + i, i);
    WriteFile(P("src/" + rel), original[rel]);
  }
  FaultEnv env;
  env.FailWritesFrom("dst/src/d1/f7", 5000, ENOSPC);
  CopyResult r = RunCopy(P("src"), P("dst/"), MoveJob(), &env);
  EXPECT_GE(env.Fired("write"), 1);
  EXPECT_NE(r.errors.find("WriteFile(No space left on device28) : " + P("dst/src/d1/f7")),
            std::string::npos)
      << r.errors;
  EXPECT_EQ(ReadFile(P("src/d1/f7")), original["d1/f7"]);
  EXPECT_FALSE(Exists(P("dst/src/d1/f7")));
  ExpectNothingLost(original, P("src"), P("dst/src"));
  // The job stopped at the full disk: what came after the failed file was not copied.
  EXPECT_LT(r.ti.total.deleteFiles + r.ti.total.moveKeeps, 11);
}

// A job stopped midway removes nothing more: every source is at its place or complete at the
// destination, and a second run moves the rest.
TEST_P(Move, StoppedJobLosesNothingAndASecondRunFinishes) {
  std::map<std::string, std::string> original;
  for (int d = 0; d < 10; ++d)
    for (int f = 0; f < 20; ++f) {
      std::string rel = "d" + std::to_string(d) + "/f" + std::to_string(f);
      original[rel] = Pattern(30000, d * 20 + f);
      WriteFile(P("src/" + rel), original[rel]);
    }
  // The job is stopped when the writer reaches the sixth directory, once the first sources
  // are gone: the reader may have read the whole tree long before and remove the sources of
  // the copies that are complete only while the writer goes on, so the writer waits here.
  FaultEnv env;
  std::atomic<Tarvo*> running{nullptr};
  std::atomic<bool> stopped{false};
  const std::string firstSource = P("src/d0/f0");
  env.OnWrite("dst/src/d5/f0", [&] {
    // The writer may get here before the test's thread has the engine.
    for (int i = 0; i < 5000 && !running.load(); ++i) usleep(1000);
    for (int i = 0; i < 5000 && Exists(firstSource); ++i) usleep(1000);
    if (running.load() && !stopped.exchange(true)) running.load()->Aborting(false);
  });
  CopyJob job = MoveJob();
  job.whileRunning = [&](Tarvo& engine) { running = &engine; };
  CopyResult first = RunCopy(P("src"), P("dst/"), job, &env);
  ASSERT_TRUE(first.started);
  EXPECT_TRUE(Exists(P("src"))) << "the job was not stopped before it ended";
  EXPECT_GT(first.ti.total.deleteFiles, 0);
  ExpectNothingLost(original, P("src"), P("dst/src"));
  CopyResult second = RunCopy(P("src"), P("dst/"), MoveJob(OW_DIFF));
  EXPECT_EQ(second.errors, "");
  EXPECT_FALSE(Exists(P("src")));
  EXPECT_EQ(Files(P("dst/src")), original);
}

// A file the overwrite rule skips is removed only when its content is known to be at the
// destination: move_noexist keeps every source whose name exists there (even one that looks the
// same), and a verified move removes a source found present (same size and time) only when the
// two compared equal by digest; otherwise it is kept and reported.
TEST_P(Move, SkippedFileGoesOnlyWhenItsContentIsAtTheDestination) {
  struct Case {
    const char* what;
    int overWrite;
    uint32_t verifyFlags;
    const char* dstData;
    time_t dstTime;
    bool sourceStays;
    int keeps;      // moveKeeps
    bool reported;  // an error names the file
    const char* dstAfter;
  } cases[] = {
      // Nothing is copied over an existing name; the source stays whatever that file holds.
      {"noexist, the same file", OW_NEVER, 0, "same", 1600000000, true, 1, false, "same"},
      {"noexist, same size and time, other content", OW_NEVER, 0, "SAME", 1600000000, true, 1,
       false, "SAME"},
      {"noexist, verified, other content", OW_NEVER, VERIFY_FULL | VERIFY_XXH3, "SAME", 1600000000,
       true, 1, false, "SAME"},
      {"noexist, another file", OW_NEVER, 0, "other content", 1600000000, true, 1, false,
       "other content"},
      // Only an older time: diff copies it, and then the source goes.
      {"diff, older", OW_DIFF, 0, "same", 1500000000, false, 0, false, "same"},
      // Present with the same size and time: verification compares the contents first.
      {"diff, verified, the same content", OW_DIFF, VERIFY | VERIFY_XXH3, "same", 1600000000, false,
       0, false, "same"},
      {"diff, verified, other content", OW_DIFF, VERIFY | VERIFY_XXH3, "SAME", 1600000000, true, 0,
       true, "SAME"},
      {"diff, fully verified, other content", OW_DIFF, VERIFY_FULL | VERIFY_XXH3, "SAME",
       1600000000, true, 0, true, "SAME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(P("src"));
    fs::remove_all(P("dst"));
    WriteFile(P("src/f"), "same");
    SetMtime(P("src/f"), 1600000000);
    WriteFile(P("dst/src/f"), c.dstData);
    SetMtime(P("dst/src/f"), c.dstTime);
    CopyJob job = MoveJob(c.overWrite);
    job.verifyFlags = c.verifyFlags;
    CopyResult r = RunCopy(P("src"), P("dst/"), job);
    ASSERT_TRUE(r.started) << Lines(r);
    if (c.reported) {
      EXPECT_NE(r.errors.find("Verify Error src:"), std::string::npos) << Lines(r);
      EXPECT_NE(r.errors.find("(the source is kept)"), std::string::npos) << Lines(r);
      EXPECT_EQ(r.ti.total.rErrFiles, 1);
    } else {
      EXPECT_EQ(r.errors, "");
    }
    EXPECT_EQ(Exists(P("src/f")) ? ReadFile(P("src/f")) : "(gone)",
              c.sourceStays ? "same" : "(gone)");
    EXPECT_EQ(Exists(P("src")), c.sourceStays);
    EXPECT_EQ(ReadFile(P("dst/src/f")), c.dstAfter);
    EXPECT_EQ(r.ti.total.moveKeeps, c.keeps);
  }
}

// A source that changes after it was copied (here while its copy is forced to the disk) is
// kept and reported: removing it would lose what was written to it since.
TEST_P(Move, SourceChangedAfterItsCopyIsKept) {
  WriteFile(P("src/f"), "first version");
  FaultEnv env;
  env.OnSync("dst/src/f",
             [&](const platform::File&) { WriteFile(P("src/f"), "second, longer version"); });
  CopyResult r = RunCopy(P("src"), P("dst/"), MoveJob(), &env);
  EXPECT_EQ(r.errors, "DeleteFile(move)(changed after it was copied) : " + P("src/f") + "\r\n");
  EXPECT_EQ(ReadFile(P("src/f")), "second, longer version");
  EXPECT_EQ(ReadFile(P("dst/src/f")), "first version");
  EXPECT_EQ(r.ti.total.dErrFiles, 1);
}

// The copy of each file reaches the disk before its source goes.
TEST_P(Move, CopyIsForcedToTheDiskBeforeTheSourceGoes) {
  WriteFile(P("src/f"), Pattern(100000, 9));
  FaultEnv env;
  bool sourceThereAtSync = false;
  env.OnSync("dst/src/f", [&](const platform::File&) { sourceThereAtSync = Exists(P("src/f")); });
  CopyResult r = RunCopy(P("src"), P("dst/"), MoveJob(), &env);
  EXPECT_EQ(r.errors, "");
  EXPECT_TRUE(sourceThereAtSync);
  EXPECT_FALSE(Exists(P("src/f")));
}

// With verification a source goes only after its copy was read back and proven: every copy is
// read back while its source still exists, and the sources are gone afterwards, links included.
TEST_P(Move, WithVerificationSourcesGoOnlyAfterTheProof) {
  for (uint32_t mode : {uint32_t{VERIFY}, uint32_t{VERIFY_FULL}}) {
    for (uint64_t serial : {uint64_t{SERIAL_MOVE}, uint64_t{0}}) {
      SCOPED_TRACE(std::string(mode == VERIFY ? "verify" : "full verify") +
                   (serial ? ", each source at once" : ", sources in a batch"));
      fs::remove_all(P("src"));
      fs::remove_all(P("dst"));
      fs::remove_all(P("orig"));
      WriteFile(P("src/a"), Pattern(300000, 3));
      WriteFile(P("src/d/b"), Pattern(5000, 4));
      WriteFile(P("src/d/empty"), "");
      fs::create_symlink("a", P("src/link"));
      ASSERT_EQ(system(("cp -a '" + P("src") + "' '" + P("orig") + "'").c_str()), 0);
      FaultEnv env;
      std::atomic<int> readBacks{0}, sourceMissing{0};
      // (An empty copy has nothing to read back.)
      for (const char* rel : {"a", "d/b"}) {
        const std::string src = P(std::string("src/") + rel);
        env.OnOpenRead(std::string("dst/src/") + rel, [&, src] {
          ++readBacks;
          if (!Exists(src)) ++sourceMissing;
        });
      }
      CopyJob job = MoveJob(OW_ALWAYS, serial);
      job.verifyFlags = mode | VERIFY_XXH3;
      CopyResult r = RunCopy(P("src"), P("dst/"), job, &env);
      ASSERT_TRUE(r.started) << Lines(r);
      EXPECT_EQ(r.errors, "");
      EXPECT_GE(readBacks.load(), 2);
      EXPECT_EQ(sourceMissing.load(), 0) << "a source went before its copy was read back";
      EXPECT_FALSE(Exists(P("src")));
      ExpectSameTree(P("orig"), P("dst/src"));
      EXPECT_EQ(r.ti.total.verifyFiles, 3);
      EXPECT_EQ(r.ti.total.deleteFiles, 4);  // a, b, empty, link
      EXPECT_EQ(r.ti.total.deleteDirs, 2);   // d, src
    }
  }
}

// A copy that fails its verification keeps its source (and the directories that hold it);
// the proven ones are moved.
TEST_P(Move, CopyThatFailsVerificationKeepsItsSource) {
  for (uint32_t mode : {uint32_t{VERIFY}, uint32_t{VERIFY_FULL}}) {
    SCOPED_TRACE(mode == VERIFY ? "verify" : "full verify");
    fs::remove_all(P("src"));
    fs::remove_all(P("dst"));
    const std::string victim = Pattern(200000, 5);
    WriteFile(P("src/ok"), "fine");
    WriteFile(P("src/d/victim"), victim);
    WriteFile(P("src/e/ok2"), "fine too");
    FaultEnv env;
    const std::string copy = P("dst/src/d/victim");
    // One byte of the copy changes just before it is read back.
    env.OnOpenRead("dst/src/d/victim", [copy, done = std::make_shared<std::atomic<bool>>()] {
      if (done->exchange(true)) return;
      std::string d = ReadFile(copy);
      d[100] ^= 0x5a;
      WriteFile(copy, d);
    });
    CopyJob job = MoveJob();
    job.verifyFlags = mode | VERIFY_XXH3 | VERIFY_REMOVE_3;  // a bad copy stays as it is
    CopyResult r = RunCopy(P("src"), P("dst/"), job, &env);
    ASSERT_TRUE(r.started) << Lines(r);
    EXPECT_NE(r.errors.find("Verify Error src:"), std::string::npos) << Lines(r);
    EXPECT_EQ(ReadFile(P("src/d/victim")), victim);
    EXPECT_FALSE(Exists(P("src/ok")));
    EXPECT_FALSE(Exists(P("src/e")));
    EXPECT_EQ(ReadFile(P("dst/src/e/ok2")), "fine too");
    EXPECT_EQ(r.ti.total.deleteFiles, 2);  // ok, e/ok2
    EXPECT_EQ(r.ti.total.deleteDirs, 1);   // e; d and src hold the kept source
  }
}

// A copy that cannot be read back is not proven: its source stays.
TEST_P(Move, CopyThatCannotBeReadBackKeepsItsSource) {
  const std::string data = Pattern(100000, 6);
  WriteFile(P("src/f"), data);
  FaultEnv env;
  env.FailNthRead("dst/src/f", 1, EIO);
  CopyJob job = MoveJob();
  job.verifyFlags = VERIFY | VERIFY_XXH3 | VERIFY_REMOVE_3;
  CopyResult r = RunCopy(P("src"), P("dst/"), job, &env);
  ASSERT_TRUE(r.started) << Lines(r);
  EXPECT_GE(env.Fired("read"), 1);
  EXPECT_EQ(ReadFile(P("src/f")), data);
  EXPECT_EQ(r.ti.total.deleteFiles, 0);
}

// Every source goes only once its copy is durable: its data, the directory holding its name and
// each directory the job made on the way (here the whole destination) were synced before, in
// every kind of move: each source at once or in batches, verified conventionally or fully,
// serially verified, and a move that finds some copies already present.
TEST_P(Move, SourcesGoOnlyAfterTheirCopiesAreDurable) {
  struct Case {
    const char* what;
    int overWrite;
    uint64_t flags;
    uint32_t verifyFlags;
    bool present;  // a copy of a.txt and of d/e/f is at the destination before
  } cases[] = {
      {"each source at once", OW_ALWAYS, SERIAL_MOVE, 0, false},
      {"sources in batches", OW_ALWAYS, 0, 0, false},
      {"verified", OW_ALWAYS, SERIAL_MOVE, VERIFY | VERIFY_XXH3, false},
      {"fully verified, serially", OW_ALWAYS, SERIAL_MOVE | SERIAL_VERIFY_MOVE,
       VERIFY_FULL | VERIFY_XXH3, false},
      {"copies already present", OW_DIFF, SERIAL_MOVE, 0, true},
      {"copies already present, verified", OW_DIFF, 0, VERIFY | VERIFY_XXH3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(P("src"));
    fs::remove_all(P("dst"));
    fs::remove_all(P("orig"));
    WriteFile(P("src/a.txt"), "alpha");
    WriteFile(P("src/big"), Pattern(1 << 20, 2));
    WriteFile(P("src/d/e/f"), Pattern(5000, 3));
    WriteFile(P("src/d/g"), "");
    fs::create_directories(P("src/emptydir"));
    fs::create_symlink("a.txt", P("src/link"));
    ASSERT_EQ(system(("cp -a '" + P("src") + "' '" + P("orig") + "'").c_str()), 0);
    if (c.present) {
      ASSERT_EQ(
          system(("mkdir -p '" + P("dst/src/d/e") + "' && cp -a '" + P("src/a.txt") + "' '" +
                  P("dst/src/") + "' && cp -a '" + P("src/d/e/f") + "' '" + P("dst/src/d/e/") + "'")
                     .c_str()),
          0);
    }
    FaultEnv env;
    CopyJob job = MoveJob(c.overWrite, c.flags);
    job.verifyFlags = c.verifyFlags;
    // Without copies there before, the whole destination is made by the job.
    CopyResult r = RunCopy(P("src"), c.present ? P("dst/") : P("dst/deeper/"), job, &env);
    ASSERT_TRUE(r.started) << Lines(r);
    EXPECT_EQ(r.errors, "");
    EXPECT_FALSE(Exists(P("src")));
    const std::string copy = c.present ? P("dst/src") : P("dst/deeper/src");
    ExpectSameTree(P("orig"), copy);
    EXPECT_EQ(env.MoveOrderFaults(P("src"), copy), std::vector<std::string>{});
  }
}

// A directory that cannot be synced keeps the sources whose copies it holds (and the
// directories above them), reported as a failure; the rest is moved.
TEST_P(Move, DirectoryThatCannotBeSyncedKeepsItsSources) {
  WriteFile(P("src/a"), "moved");
  WriteFile(P("src/d/b"), "kept");
  FaultEnv env;
  env.FailSyncDir("dst/src/d", EIO);
  CopyResult r = RunCopy(P("src"), P("dst/"), MoveJob(), &env);
  ASSERT_TRUE(r.started) << Lines(r);
  EXPECT_NE(r.errors.find("FlushFileBuffers(dir)("), std::string::npos) << Lines(r);
  EXPECT_NE(r.errors.find(" : " + P("dst/src/d") + "\r\n"), std::string::npos) << Lines(r);
  EXPECT_GE(env.Fired("syncdir"), 1);
  EXPECT_FALSE(Exists(P("src/a")));
  EXPECT_EQ(ReadFile(P("src/d/b")), "kept");
  EXPECT_EQ(ReadFile(P("dst/src/d/b")), "kept");
  EXPECT_GE(r.ti.total.errDirs, 1);
  EXPECT_EQ(env.MoveOrderFaults(P("src"), P("dst/src")), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(IoBackends, Move, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc
