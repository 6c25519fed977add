// Sync jobs run by the whole engine on real trees: destination entries without a source go
// (after the copy, or before it with the deletion pass first), entries of another kind are
// replaced, what the filter excludes stays, links are removed as links and never followed, and
// nothing is removed on the strength of a source that could not be read, above the
// destination, or after the job was stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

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
using tvc::testing::Tree;

namespace fs = std::filesystem;
using tvc::testing::CopyJob;
using tvc::testing::CopyResult;
using tvc::testing::FaultEnv;
using tvc::testing::Lines;
using tvc::testing::ReadFile;
using tvc::testing::RunCopy;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

class Sync : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { setenv("TVC_IO", GetParam(), 1); }
  void TearDown() override {
    unsetenv("TVC_IO");
    // Read-only directories left by a test must not stop the clean-up.
    if (Exists(t_.path())) {
      for (auto& e : fs::recursive_directory_iterator(t_.path()))
        if (e.is_directory() && !e.is_symlink()) chmod(e.path().c_str(), 0755);
    }
  }
  std::string P(const std::string& rel) const { return t_ / rel; }
  static CopyJob SyncJob(uint64_t flags = 0, int overWrite = OW_DIFF) {
    CopyJob job;
    job.mode = MODE_SYNC;
    job.overWrite = overWrite;
    job.flags = flags;
    return job;
  }
  // A source tree and a destination that differs from it in every way a sync repairs.
  void MakeTrees() {
    WriteFile(P("src/a"), "new a");
    WriteFile(P("src/d/b"), "bbb");
    WriteFile(P("src/d/deep/c"), "c");
    WriteFile(P("dst/a"), "old");
    WriteFile(P("dst/x"), std::string(100, 'x'));
    WriteFile(P("dst/d/b"), "bbb");
    SetMtime(P("dst/d/b"), 1600000000);
    SetMtime(P("src/d/b"), 1600000000);
    WriteFile(P("dst/d/extra"), std::string(10, 'e'));
    // A nested destination-only tree with read-only entries.
    WriteFile(P("dst/gone/f1"), std::string(20, 'f'));
    WriteFile(P("dst/gone/sub/f2"), std::string(30, 'g'));
    chmod(P("dst/gone/sub/f2").c_str(), 0444);
    chmod(P("dst/gone/sub").c_str(), 0555);
  }
  TempDir t_{"/var/tmp"};
};

// After a sync the destination is the source, whichever pass removes, on one disk or two; the
// removals are counted and recorded; a second run changes nothing.
TEST_P(Sync, DestinationBecomesTheSourceAndASecondRunChangesNothing) {
  struct Case {
    const char* what;
    uint64_t flags;
  } cases[] = {
      // removals after each level is copied, reader and writer on different disks
      {"after, two disks", FIX_DIFFDISK},
      // the same on one disk
      {"after, one disk", FIX_SAMEDISK},
      // the deletion pass first
      {"first", FIX_DIFFDISK | DEL_SYNC_FIRST},
      // the deletion pass first, both passes estimated before they run
      {"first, estimated", FIX_SAMEDISK | DEL_SYNC_FIRST | PRE_ESTIMATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(t_.path() + "/src");
    if (Exists(P("dst/gone/sub"))) chmod(P("dst/gone/sub").c_str(), 0755);
    fs::remove_all(t_.path() + "/dst");
    MakeTrees();
    CopyResult r = RunCopy(P("src"), P("dst"), SyncJob(c.flags));
    ASSERT_TRUE(r.started) << Lines(r);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(Tree(P("dst")), Tree(P("src")));
    // x, d/extra, gone/f1, gone/sub/f2 (100 + 10 + 20 + 30 bytes); the deletion pass first
    // also removes the old "a" (3 bytes) that the copy pass replaces.
    const bool first = c.flags & DEL_SYNC_FIRST;
    EXPECT_EQ(r.ti.total.deleteFiles, first ? 5 : 4);
    EXPECT_EQ(r.ti.total.deleteTrans, first ? 163 : 160);
    EXPECT_EQ(r.ti.total.deleteDirs, 2);  // gone/sub, gone
    EXPECT_EQ(r.ti.total.writeFiles, 2);  // a, d/deep/c
    if (c.flags & PRE_ESTIMATE) {
      EXPECT_EQ(r.ti.preTotal.deleteFiles, r.ti.total.deleteFiles) << r.listing;
      EXPECT_EQ(r.ti.preTotal.deleteDirs, 2);
    }
    EXPECT_NE(r.listing.find("- " + P("dst/x") + "   <"), std::string::npos) << r.listing;
    EXPECT_NE(r.listing.find("- " + P("dst/gone/") + "   <"), std::string::npos) << r.listing;

    CopyResult again = RunCopy(P("src"), P("dst"), SyncJob(c.flags));
    EXPECT_EQ(again.errors, "");
    EXPECT_EQ(again.ti.total.deleteFiles + again.ti.total.deleteDirs, 0);
    EXPECT_EQ(again.ti.total.writeFiles, 0);
    EXPECT_EQ(Tree(P("dst")), Tree(P("src")));
  }
}

// An entry of another kind at a name the source uses is replaced, both ways, and a link in the
// place of a file goes as a link: its target outside the tree keeps everything.
TEST_P(Sync, EntriesOfAnotherKindAreReplaced) {
  for (uint64_t flags : {uint64_t{0}, uint64_t{DEL_SYNC_FIRST}}) {
    SCOPED_TRACE(flags ? "deletion pass first" : "removals after copying");
    fs::remove_all(t_.path());
    fs::create_directories(t_.path());
    WriteFile(P("outside/target"), "outside");
    WriteFile(P("outside/dir/inner"), "inner");
    WriteFile(P("src/fileThere"), "file");       // a directory at the destination
    WriteFile(P("src/dirThere/in"), "in");       // a file at the destination
    WriteFile(P("src/linkThere"), "real");       // a link to a file outside
    WriteFile(P("src/dirLinkThere"), "real 2");  // a link to a directory outside
    WriteFile(P("src/dirOverLink/in"), "in 2");  // a directory: a link to one outside there
    WriteFile(P("dst/fileThere/inside/deep"), "d");
    WriteFile(P("dst/dirThere"), "a file");
    fs::create_symlink(P("outside/target"), P("dst/linkThere"));
    fs::create_symlink(P("outside/dir"), P("dst/dirLinkThere"));
    fs::create_symlink(P("outside/dir"), P("dst/dirOverLink"));
    // Links of the source, copied as links, where the destination has real directories.
    fs::create_symlink(P("outside/dir"), P("src/linkOverDir"));
    fs::create_symlink(P("outside/target"), P("src/fileLinkOverDir"));
    WriteFile(P("dst/linkOverDir/stuff"), "s");
    WriteFile(P("dst/fileLinkOverDir/stuff"), "s");
    CopyResult r = RunCopy(P("src"), P("dst"), SyncJob(flags));
    ASSERT_TRUE(r.started) << Lines(r);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(Tree(P("dst")), Tree(P("src")));
    EXPECT_EQ(Tree(P("outside")),
              (std::map<std::string, std::string>{
                  {"target", "outside"}, {"dir", "<dir>"}, {"dir/inner", "inner"}}));
  }
}

// Destination-only links go as links, wherever they point; nothing they lead to is entered,
// also when the job follows links (the listing then sees the targets of file links).
TEST_P(Sync, ExtraLinksAreRemovedNeverFollowed) {
  for (uint64_t follow : {uint64_t{0}, uint64_t{FOLLOW_REPARSE}}) {
    SCOPED_TRACE(follow ? "links followed" : "links copied as links");
    fs::remove_all(t_.path());
    fs::create_directories(t_.path());
    WriteFile(P("outside/file"), "keep me");
    WriteFile(P("outside/dir/inner"), "keep me too");
    WriteFile(P("src/a"), "a");
    WriteFile(P("dst/a"), "a");
    SetMtime(P("dst/a"), 1600000000);
    SetMtime(P("src/a"), 1600000000);
    fs::create_directories(P("dst/real"));
    fs::create_symlink(P("outside/file"), P("dst/toFile"));
    fs::create_symlink(P("outside/dir"), P("dst/toDir"));
    fs::create_symlink("a", P("dst/toInside"));
    fs::create_symlink(P("nowhere"), P("dst/dangling"));
    fs::create_symlink(P("outside/dir"), P("dst/real/toDirDeeper"));
    CopyResult r = RunCopy(P("src"), P("dst"), SyncJob(FIX_DIFFDISK | follow));
    ASSERT_TRUE(r.started) << Lines(r);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(Tree(P("dst")), Tree(P("src")));
    EXPECT_EQ(Tree(P("outside")),
              (std::map<std::string, std::string>{
                  {"file", "keep me"}, {"dir", "<dir>"}, {"dir/inner", "keep me too"}}));
    EXPECT_EQ(r.ti.total.deleteDirs, 3);   // toDir and real/toDirDeeper (links), real
    EXPECT_EQ(r.ti.total.deleteFiles, 3);  // toFile, toInside, dangling
  }
}

// What the filter excludes stays at the destination (and keeps the directories that hold it);
// a source entry left out by a date limit is not "missing at the source" either.
TEST_P(Sync, ExcludedEntriesStay) {
  WriteFile(P("src/a"), "a");
  WriteFile(P("src/old"), "old source");
  SetMtime(P("src/old"), 1000000000);  // 2001: outside the date limit below
  WriteFile(P("dst/x.keep"), "kept by pattern");
  WriteFile(P("dst/keepdir/y"), "kept with its directory");
  WriteFile(P("dst/mixed/y.keep"), "kept");
  WriteFile(P("dst/mixed/z"), "goes");
  WriteFile(P("dst/old"), "older copy of a file the limit leaves out");
  WriteFile(P("dst/gone"), "goes");
  CopyJob job = SyncJob(FIX_DIFFDISK);
  job.exclude = {"*.keep", "keepdir/"};
  job.editInfo = [](Info& info) {
    info.fromDateFilter = 1262304000LL * 10000000 + 116444736000000000LL;
  };
  CopyResult r = RunCopy(P("src"), P("dst"), job);
  ASSERT_TRUE(r.started) << Lines(r);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(Tree(P("dst")), (std::map<std::string, std::string>{
                                {"a", "a"},
                                {"x.keep", "kept by pattern"},
                                {"keepdir", "<dir>"},
                                {"keepdir/y", "kept with its directory"},
                                {"mixed", "<dir>"},
                                {"mixed/y.keep", "kept"},
                                {"old", "older copy of a file the limit leaves out"},
                            }));
  EXPECT_EQ(r.ti.total.deleteFiles, 2);  // mixed/z, gone
  EXPECT_EQ(r.ti.total.deleteDirs, 0);
  EXPECT_EQ(r.ti.total.filterDelSkips, 3);  // x.keep, keepdir, old
}

// Directories made only when something goes into them (a filter with SKIP_EMPTYDIR): the
// extras inside an existing directory still go, whether the source's counterpart is empty or
// holds only filtered files, and in either pass order.
TEST_P(Sync, ExtrasGoInsideDirectoriesThatAreNotAnnounced) {
  for (uint64_t flags : {uint64_t{SKIP_EMPTYDIR}, uint64_t{SKIP_EMPTYDIR | DEL_SYNC_FIRST}}) {
    SCOPED_TRACE(flags & DEL_SYNC_FIRST ? "deletion pass first" : "removals after copying");
    fs::remove_all(t_.path());
    fs::create_directories(P("src/empty/deeper"));
    WriteFile(P("src/filtered/only.tmp"), "t");
    WriteFile(P("src/newdir/only.tmp"), "t");
    WriteFile(P("dst/empty/deeper/junk"), "j");
    WriteFile(P("dst/empty/junk2"), "j");
    WriteFile(P("dst/filtered/junk3"), "j");
    CopyJob job = SyncJob(FIX_DIFFDISK | flags);
    job.exclude = {"*.tmp"};
    CopyResult r = RunCopy(P("src"), P("dst"), job);
    ASSERT_TRUE(r.started) << Lines(r);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(Tree(P("dst")),
              (std::map<std::string, std::string>{
                  {"empty", "<dir>"}, {"empty/deeper", "<dir>"}, {"filtered", "<dir>"}}));
    EXPECT_EQ(r.ti.total.deleteFiles, 3);
    EXPECT_FALSE(Exists(P("dst/newdir"))) << "a directory that would stay empty is not made";
  }
}

// A source directory that cannot be listed, and a missing source, never make the destination
// look extra: the error is counted and the destination stays as it was.
TEST_P(Sync, UnreadableSourceKeepsItsDestination) {
  WriteFile(P("src/a"), "a");
  WriteFile(P("src/locked/s"), "s");
  WriteFile(P("dst/locked/s"), "s");
  WriteFile(P("dst/locked/onlyHere"), "still needed?");
  WriteFile(P("dst/extra"), "goes");
  FaultEnv env;
  env.FailOpenDir("src/locked", EACCES);
  CopyResult r = RunCopy(P("src"), P("dst"), SyncJob(FIX_DIFFDISK | DEL_SYNC_FIRST), &env);
  ASSERT_TRUE(r.started) << Lines(r);
  EXPECT_GE(env.Fired("opendir"), 1);
  EXPECT_NE(r.errors.find("FindFirstFileEx"), std::string::npos) << Lines(r);
  EXPECT_GE(r.ti.total.rErrDirs, 1);
  EXPECT_EQ(ReadFile(P("dst/locked/onlyHere")), "still needed?");
  EXPECT_EQ(ReadFile(P("dst/locked/s")), "s");
  EXPECT_FALSE(Exists(P("dst/extra")));

  // The whole source is gone: nothing at the destination is touched.
  CopyResult missing = RunCopy(P("nosuch"), P("dst"), SyncJob(FIX_DIFFDISK));
  EXPECT_NE(missing.errors, "");
  EXPECT_EQ(ReadFile(P("dst/a")), "a");
  EXPECT_EQ(ReadFile(P("dst/locked/onlyHere")), "still needed?");
}

// A destination reached through a link is the link's target for the whole job: removals
// happen inside it, never beside or above it; a link changed to point elsewhere after the job
// was registered removes nothing where it now points.
TEST_P(Sync, DestinationThroughALinkIsResolvedOnce) {
  WriteFile(P("src/a"), "a");
  WriteFile(P("real/extra"), "goes");
  WriteFile(P("beside"), "stays");
  WriteFile(P("other/precious"), "stays");
  fs::create_symlink(P("real"), P("dstlink"));
  CopyResult r = RunCopy(P("src"), P("dstlink"), SyncJob(FIX_DIFFDISK));
  ASSERT_TRUE(r.started) << Lines(r);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(Tree(P("real")), Tree(P("src")));
  EXPECT_TRUE(fs::is_symlink(P("dstlink")));
  EXPECT_EQ(ReadFile(P("beside")), "stays");

  // The link is turned to another directory between registration and the first listing.
  FaultEnv env;
  env.BeforeFirstOpen("/dstlink", [this] {
    fs::remove(P("dstlink"));
    fs::create_symlink(P("other"), P("dstlink"));
  });
  CopyResult swapped = RunCopy(P("src"), P("dstlink"), SyncJob(FIX_SAMEDISK), &env);
  EXPECT_EQ(env.Fired("open"), 1);
  EXPECT_EQ(ReadFile(P("other/precious")), "stays");
  EXPECT_NE(swapped.errors.find("(file is modified)"), std::string::npos) << Lines(swapped);
}

// A destination that holds the source (the source lies inside it) never loses the source.
TEST_P(Sync, SourceInsideTheDestinationStays) {
  WriteFile(P("top/src/a"), "a");
  WriteFile(P("top/extra"), "goes");
  CopyResult r = RunCopy(P("top/src"), P("top"), SyncJob(FIX_DIFFDISK));
  EXPECT_EQ(ReadFile(P("top/src/a")), "a") << Lines(r);
}

// sync_update copies only newer sources: a newer destination file is neither overwritten nor
// removed; extras still go.
TEST_P(Sync, SyncUpdateKeepsANewerDestination) {
  WriteFile(P("src/a"), "source");
  SetMtime(P("src/a"), 1600000000);
  WriteFile(P("dst/a"), "newer at the destination");
  SetMtime(P("dst/a"), 1700000000);
  WriteFile(P("dst/extra"), "goes");
  CopyResult r = RunCopy(P("src"), P("dst"), SyncJob(FIX_DIFFDISK, OW_NEWER));
  ASSERT_TRUE(r.started) << Lines(r);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(ReadFile(P("dst/a")), "newer at the destination");
  EXPECT_FALSE(Exists(P("dst/extra")));
  EXPECT_EQ(r.ti.total.skipFiles, 1);
}

// A removal that fails is counted and reported; the rest goes on.
TEST_P(Sync, FailedRemovalIsCounted) {
  WriteFile(P("src/a"), "a");
  WriteFile(P("dst/stuck"), std::string(7, 's'));
  WriteFile(P("dst/free"), "goes");
  FaultEnv env;
  env.FailRemove("stuck", EIO);
  CopyResult r = RunCopy(P("src"), P("dst"), SyncJob(FIX_DIFFDISK), &env);
  ASSERT_TRUE(r.started) << Lines(r);
  EXPECT_GE(env.Fired("remove"), 1);
  EXPECT_TRUE(Exists(P("dst/stuck")));
  EXPECT_FALSE(Exists(P("dst/free")));
  EXPECT_EQ(r.ti.total.dErrFiles, 1);
  EXPECT_EQ(r.ti.total.dErrTrans, 7);
  EXPECT_NE(r.errors.find("DeleteFile"), std::string::npos) << Lines(r);
}

// A stopped job stops removing: after the abort no further entry goes.
TEST_P(Sync, AbortStopsRemoving) {
  WriteFile(P("src/a"), "a");
  for (int i = 0; i < 300; ++i) WriteFile(P("dst/extra/f" + std::to_string(i)), "x");
  FaultEnv env;
  std::atomic<int> removals{0};
  std::atomic<bool> aborted{false};
  env.OnRemove([&] {
    ++removals;
    // The first removal waits until the job was stopped.
    for (int i = 0; i < 1000 && !aborted; ++i) usleep(10000);
  });
  CopyJob job = SyncJob(FIX_DIFFDISK);
  job.whileRunning = [&](Tarvo& engine) {
    for (int i = 0; i < 1000 && removals == 0; ++i) usleep(10000);
    engine.Aborting(false);
    aborted = true;
  };
  CopyResult r = RunCopy(P("src"), P("dst"), job, &env);
  ASSERT_TRUE(r.started) << Lines(r);
  ASSERT_GE(removals.load(), 1);
  // The removals already handed to the workers may finish; nothing is started afterwards.
  EXPECT_LE(removals.load(), 64 + 10);
  EXPECT_GE(Tree(P("dst/extra")).size(), 300u - 64 - 10);
  EXPECT_TRUE(Exists(P("dst/extra")));
}

INSTANTIATE_TEST_SUITE_P(IoBackends, Sync, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc
