// Moves within one file system, run by the whole engine: entries are renamed instead of copied
// (the same inode at the destination, no data read), counted and recorded exactly as a copied
// and removed move is, by the overwrite rule where the destination exists, and copied after all
// wherever a rename is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <sstream>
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

namespace fs = std::filesystem;
using tvc::testing::CopyJob;
using tvc::testing::CopyResult;
using tvc::testing::Exists;
using tvc::testing::ExpectSameTree;
using tvc::testing::FaultEnv;
using tvc::testing::Lines;
using tvc::testing::Pattern;
using tvc::testing::ReadFile;
using tvc::testing::RunCopy;
using tvc::testing::SetMtime;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

ino_t Inode(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool Has(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The index of `call` in `calls` (calls.size() when absent).
size_t IndexOf(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

// The lines of a listing, sorted: the two ways of moving write them in another order.
std::vector<std::string> SortedLines(const std::string& listing) {
  std::vector<std::string> lines;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

class MoveRename : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { setenv("TVC_IO", GetParam(), 1); }
  void TearDown() override { unsetenv("TVC_IO"); }
  std::string P(const std::string& rel) const { return t_ / rel; }
  static CopyJob MoveJob(int overWrite = OW_ALWAYS, uint64_t flags = SERIAL_MOVE) {
    CopyJob job;
    job.mode = MODE_MOVE;
    job.overWrite = overWrite;
    job.flags = flags;
    return job;
  }
  // A tree with a large file, an empty file, a link, a directory link and an empty directory.
  void MakeTree(const std::string& root) {
    WriteFile(root + "/a.txt", "alpha");
    WriteFile(root + "/d/big", Pattern(3 << 20, 1));
    WriteFile(root + "/d/e/empty", "");
    fs::create_directories(root + "/emptydir");
    fs::create_symlink("a.txt", root + "/link");
    fs::create_directory_symlink("/etc", root + "/d/dirlink");
  }
  TempDir t_{"/var/tmp"};
};

// A directory that is not at the destination is renamed whole: its entries keep their inodes,
// nothing is read, and the result and the file log are those of a copied and removed move of
// the same tree, line for line.
TEST_P(MoveRename, WholeTreeIsRenamedAndCountedAsACopiedMove) {
  MakeTree(P("src"));
  ASSERT_EQ(system(("cp -a '" + P("src") + "' '" + P("orig") + "'").c_str()), 0);
  // The copy path on the same tree, for comparison.
  CopyResult copied = RunCopy(P("src"), P("dst/"), MoveJob(OW_ALWAYS, SERIAL_MOVE | MOVE_BY_COPY));
  ASSERT_EQ(copied.errors, "");
  ASSERT_FALSE(Exists(P("src")));
  fs::remove_all(P("dst"));
  ASSERT_EQ(system(("cp -a '" + P("orig") + "' '" + P("src") + "'").c_str()), 0);
  const ino_t bigIno = Inode(P("src/d/big")), linkIno = Inode(P("src/link"));

  FaultEnv env;
  CopyResult r = RunCopy(P("src"), P("dst/"), MoveJob(), &env);
  ASSERT_TRUE(r.started) << Lines(r);
  EXPECT_EQ(r.errors, "");
  EXPECT_FALSE(Exists(P("src")));
  ExpectSameTree(P("orig"), P("dst/src"));
  EXPECT_EQ(Inode(P("dst/src/d/big")), bigIno);
  EXPECT_EQ(Inode(P("dst/src/link")), linkIno);
  EXPECT_EQ(env.BytesRead("big"), 0);
  EXPECT_EQ(env.Fired("rename"), 0);
  EXPECT_TRUE(Has(env.Calls(), "rename " + P("dst/src")));

  const TotalTrans& a = copied.ti.total;
  const TotalTrans& b = r.ti.total;
  struct Counter {
    const char* name;
    int64_t copied, renamed;
  } counters[] = {
      {"readDirs", a.readDirs, b.readDirs},          {"readFiles", a.readFiles, b.readFiles},
      {"readTrans", a.readTrans, b.readTrans},       {"writeDirs", a.writeDirs, b.writeDirs},
      {"writeFiles", a.writeFiles, b.writeFiles},    {"writeTrans", a.writeTrans, b.writeTrans},
      {"deleteDirs", a.deleteDirs, b.deleteDirs},    {"deleteFiles", a.deleteFiles, b.deleteFiles},
      {"deleteTrans", a.deleteTrans, b.deleteTrans}, {"skipDirs", a.skipDirs, b.skipDirs},
      {"skipFiles", a.skipFiles, b.skipFiles},       {"errFiles", a.errFiles, b.errFiles},
  };
  for (const auto& c : counters) EXPECT_EQ(c.copied, c.renamed) << c.name;
  EXPECT_EQ(b.deleteFiles, 4);
  EXPECT_EQ(b.deleteDirs, 5);
  EXPECT_EQ(SortedLines(r.listing), SortedLines(copied.listing));
}

// The directories a rename changed reach the disk: the directory the source left and the one
// it went into are synced after the rename; one that cannot be synced is an error, and the
// entry is in one of the two places all the same.
TEST_P(MoveRename, RenamedNamesAreSynced) {
  WriteFile(P("src/f"), "data");
  fs::create_directories(P("dst"));
  {
    FaultEnv env;
    CopyResult r = RunCopy(P("src"), P("dst/"), MoveJob(), &env);
    EXPECT_EQ(r.errors, "");
    const auto calls = env.Calls();
    const size_t renamed = IndexOf(calls, "rename " + P("dst/src"));
    ASSERT_LT(renamed, calls.size());
    EXPECT_GT(IndexOf(calls, "syncdir " + t_.path()), renamed);
    EXPECT_GT(IndexOf(calls, "syncdir " + P("dst")), renamed);
    EXPECT_LT(IndexOf(calls, "syncdir " + P("dst")), calls.size());
  }
  fs::remove_all(P("dst/src"));
  WriteFile(P("src/f"), "data");
  FaultEnv env;
  env.FailSyncDir("dst", EIO);
  CopyResult r = RunCopy(P("src"), P("dst/"), MoveJob(), &env);
  EXPECT_GE(env.Fired("syncdir"), 1);
  EXPECT_NE(r.errors.find("FlushFileBuffers(dir)"), std::string::npos) << r.errors;
  EXPECT_EQ(r.ti.total.wErrDirs, 1);
  EXPECT_EQ(ReadFile(P("dst/src/f")), "data");
}

// Where the destination holds part of the tree, each file goes by the overwrite rule: move
// replaces an existing file by renaming the source over it, move_noexist never replaces one
// (the source stays and is counted as kept), diff leaves an equal file and removes its source.
// A directory that is not at the destination yet is renamed whole in every case.
TEST_P(MoveRename, PartlyExistingDestinationFollowsTheOverwriteRule) {
  struct Case {
    const char* what;
    int overWrite;
    bool replacesOld;     // dst/src/d/old gets the source's file
    bool sameSourceGoes;  // the source of the equal file is removed
    int64_t moveKeeps;
  } cases[] = {
      {"move", OW_ALWAYS, true, true, 0},
      {"move_noexist", OW_NEVER, false, false, 2},
      {"move with move_attr (diff)", OW_DIFF, true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(P("src"));
    fs::remove_all(P("dst"));
    WriteFile(P("src/d/old"), "new content");
    WriteFile(P("src/d/same"), "same");
    WriteFile(P("src/d/new"), "brand new");
    WriteFile(P("src/sub/deep/x"), "x");
    WriteFile(P("dst/src/d/old"), "old content");
    WriteFile(P("dst/src/d/same"), "same");
    WriteFile(P("dst/src/d/only_at_dst"), "stays");
    SetMtime(P("src/d/same"), 1600000000);
    SetMtime(P("dst/src/d/same"), 1600000000);
    const ino_t oldIno = Inode(P("src/d/old")), newIno = Inode(P("src/d/new"));
    const ino_t subIno = Inode(P("src/sub/deep/x"));
    FaultEnv env;
    CopyResult r = RunCopy(P("src"), P("dst/"), MoveJob(c.overWrite), &env);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(env.BytesRead("old") + env.BytesRead("new") + env.BytesRead("x"), 0);
    EXPECT_EQ(Inode(P("dst/src/d/new")), newIno);
    EXPECT_EQ(Inode(P("dst/src/sub/deep/x")), subIno);
    EXPECT_FALSE(Exists(P("src/d/new")));
    EXPECT_FALSE(Exists(P("src/sub")));
    EXPECT_EQ(ReadFile(P("dst/src/d/only_at_dst")), "stays");
    if (c.replacesOld) {
      EXPECT_EQ(Inode(P("dst/src/d/old")), oldIno);
      EXPECT_EQ(ReadFile(P("dst/src/d/old")), "new content");
      EXPECT_FALSE(Exists(P("src/d/old")));
    } else {
      EXPECT_EQ(ReadFile(P("dst/src/d/old")), "old content");
      EXPECT_EQ(ReadFile(P("src/d/old")), "new content");
    }
    EXPECT_EQ(ReadFile(P("dst/src/d/same")), "same");
    EXPECT_EQ(Exists(P("src/d/same")), !c.sameSourceGoes);
    EXPECT_EQ(r.ti.total.moveKeeps, c.moveKeeps);
    // The source directories go when everything in them went.
    EXPECT_EQ(Exists(P("src")), c.moveKeeps != 0);
  }
}

// A rename that is refused (another file system after all, a name that cannot be replaced, no
// permission) is no error: the entry is copied and its source removed, its data intact; the
// entries of a directory that could not be renamed whole are renamed one by one into the
// directory the writer makes for it.
TEST_P(MoveRename, RefusedRenameFallsBackToTheCopy) {
  struct Case {
    const char* what;
    const char* refused;  // the entry whose rename fails ("": every rename)
    int err;
    const char* copied;  // the file whose data was read and written
  } cases[] = {
      {"another file system after all", "", EXDEV, "f2"},
      {"a file that may not be renamed", "f2", EPERM, "f2"},
      {"a directory that may not be renamed", "d", EACCES, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(P("src"));
    fs::remove_all(P("dst"));
    const std::string data = Pattern(300000, 7);
    WriteFile(P("src/f1"), "one");
    WriteFile(P("src/f2"), data);
    WriteFile(P("src/d/f3"), data);
    const ino_t f3Ino = Inode(P("src/d/f3"));
    // The source directory itself exists at the destination, so that its entries are taken
    // one by one.
    fs::create_directories(P("dst/src"));
    FaultEnv env;
    env.FailRename(c.refused, c.err);
    CopyResult r = RunCopy(P("src"), P("dst/"), MoveJob(), &env);
    EXPECT_GE(env.Fired("rename"), 1);
    EXPECT_EQ(r.errors, "");
    EXPECT_FALSE(Exists(P("src")));
    EXPECT_EQ(ReadFile(P("dst/src/f1")), "one");
    EXPECT_EQ(ReadFile(P("dst/src/f2")), data);
    EXPECT_EQ(ReadFile(P("dst/src/d/f3")), data);
    EXPECT_EQ(r.ti.total.deleteFiles, 3);
    EXPECT_EQ(r.ti.total.deleteDirs, 2);
    if (c.copied) {
      EXPECT_GT(env.BytesRead(c.copied), 0);
    } else {
      EXPECT_EQ(env.BytesRead("f3"), 0);
      EXPECT_EQ(Inode(P("dst/src/d/f3")), f3Ino);
    }
    EXPECT_TRUE(env.MoveOrderFaults(P("src"), P("dst/src")).empty());
  }
}

// A name that appears at the destination between the listing and the rename is never
// overwritten by the rename: move_noexist keeps the source (the name exists now), move takes the
// copy path, whose rule replaces it.
TEST_P(MoveRename, NameTakenMeanwhileIsNeverRenamedOver) {
  struct Case {
    const char* what;
    int overWrite;
    bool sourceKept;
  } cases[] = {
      {"move_noexist", OW_NEVER, true},
      {"move", OW_ALWAYS, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(P("src"));
    fs::remove_all(P("dst"));
    WriteFile(P("src/f"), "source");
    WriteFile(P("src/g"), "other");
    fs::create_directories(P("dst/src"));
    FaultEnv env;
    const ino_t srcIno = Inode(P("src/f"));
    env.BeforeFirstRename("f", [&] { WriteFile(P("dst/src/f"), "theirs"); });
    CopyResult r = RunCopy(P("src"), P("dst/"), MoveJob(c.overWrite), &env);
    EXPECT_EQ(r.errors, "");
    EXPECT_NE(Inode(P("dst/src/f")), srcIno);  // never the source renamed over it
    EXPECT_EQ(ReadFile(P("dst/src/g")), "other");
    if (c.sourceKept) {
      EXPECT_EQ(ReadFile(P("dst/src/f")), "theirs");
      EXPECT_EQ(ReadFile(P("src/f")), "source");
      EXPECT_EQ(r.ti.total.moveKeeps, 1);
      EXPECT_EQ(r.ti.total.dErrDirs, 0);  // the directory holding the kept source stays quietly
    } else {
      EXPECT_EQ(ReadFile(P("dst/src/f")), "source");
      EXPECT_FALSE(Exists(P("src")));
    }
  }
}

// Hard links between moved files stay links: each name is renamed, so both names at the
// destination are still the one file.
TEST_P(MoveRename, HardLinksBetweenMovedFilesStayIntact) {
  WriteFile(P("src/a"), "shared");
  fs::create_directories(P("src/d"));
  ASSERT_EQ(link(P("src/a").c_str(), P("src/d/b").c_str()), 0);
  // The destination has the directories: the files are renamed one by one.
  fs::create_directories(P("dst/src/d"));
  CopyResult r = RunCopy(P("src"), P("dst/"), MoveJob());
  EXPECT_EQ(r.errors, "");
  EXPECT_FALSE(Exists(P("src")));
  EXPECT_EQ(Inode(P("dst/src/a")), Inode(P("dst/src/d/b")));
  struct stat st {};
  ASSERT_EQ(lstat(P("dst/src/a").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
}

// A filter that could keep part of a directory back stops the rename of the directory whole:
// what the filter takes is renamed file by file (into the directory the writer makes where the
// destination has none), what it refuses stays, and so does its directory.
TEST_P(MoveRename, FilterKeepsTheDirectoryFromBeingRenamedWhole) {
  for (bool dstHasDir : {true, false}) {
    SCOPED_TRACE(dstHasDir ? "the destination has the directory" : "a new directory");
    fs::remove_all(P("src"));
    fs::remove_all(P("dst"));
    WriteFile(P("src/d/take.txt"), "take");
    WriteFile(P("src/d/e/take2.txt"), "take2");
    WriteFile(P("src/d/keep.log"), "keep");
    const ino_t takeIno = Inode(P("src/d/take.txt")), take2Ino = Inode(P("src/d/e/take2.txt"));
    if (dstHasDir) fs::create_directories(P("dst/src/d"));
    CopyJob job = MoveJob();
    job.exclude = {"*.log"};
    FaultEnv env;
    CopyResult r = RunCopy(P("src"), P("dst/"), job, &env);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(ReadFile(P("dst/src/d/take.txt")), "take");
    EXPECT_EQ(Inode(P("dst/src/d/take.txt")), takeIno);
    EXPECT_EQ(Inode(P("dst/src/d/e/take2.txt")), take2Ino);
    EXPECT_EQ(env.BytesRead("take.txt") + env.BytesRead("take2.txt"), 0);
    EXPECT_FALSE(Exists(P("dst/src/d/keep.log")));
    EXPECT_EQ(ReadFile(P("src/d/keep.log")), "keep");
    EXPECT_FALSE(Exists(P("src/d/take.txt")));
    EXPECT_FALSE(Exists(P("src/d/e")));
    EXPECT_EQ(r.ti.total.deleteFiles, 2);
    EXPECT_EQ(r.ti.total.filterSkips, 1);
  }
}

// A listing run renames nothing and says which entries a move would rename.
TEST_P(MoveRename, ListingRunNamesTheRenames) {
  WriteFile(P("src/d/f"), "f");
  fs::create_directories(P("dst"));
  CopyResult r = RunCopy(P("src"), P("dst/"), MoveJob(OW_ALWAYS, SERIAL_MOVE | LISTING_ONLY));
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(ReadFile(P("src/d/f")), "f");
  EXPECT_FALSE(Exists(P("dst/src")));
  EXPECT_NE(r.listing.find("+ " + P("dst/src") + "/ (Rename)"), std::string::npos) << r.listing;
  EXPECT_NE(r.listing.find("+ " + P("dst/src/d/f") + " (Rename)"), std::string::npos) << r.listing;
  EXPECT_NE(r.listing.find("- " + P("src/d/f")), std::string::npos) << r.listing;
  EXPECT_EQ(r.ti.total.deleteFiles, 1);
}

INSTANTIATE_TEST_SUITE_P(Io, MoveRename, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc
