// Delete jobs run by the whole engine on real trees: what goes, what stays, what is counted and
// recorded; links, filters, deep trees, mount points, failures and an interrupted job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/tarvo.h"
#include "tests/engine/engine_run.h"
#include "tests/engine/fault_env.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"

namespace tvc {
namespace {

namespace fs = std::filesystem;
using tvc::testing::CopyResult;
using tvc::testing::DeleteJob;
using tvc::testing::FaultEnv;
using tvc::testing::Lines;
using tvc::testing::Pattern;
using tvc::testing::ReadFile;
using tvc::testing::RunDelete;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class DeleteTree : public ::testing::Test {
 protected:
  bool Exists(const std::string& rel) const {
    struct stat st;
    return lstat((t_ / rel).c_str(), &st) == 0;
  }
  std::string P(const std::string& rel) const { return t_ / rel; }
  TempDir t_{"/var/tmp"};
};

// A whole tree goes, files before their directory and every directory after its contents;
// each removal is counted and recorded.
TEST_F(DeleteTree, RemovesEverythingDepthFirstWithCountsAndRecords) {
  WriteFile(P("src/a"), std::string(10, 'a'));
  WriteFile(P("src/d/b"), std::string(20, 'b'));
  WriteFile(P("src/d/e2/c"), std::string(30, 'c'));
  fs::create_directories(P("src/d/e"));
  CopyResult r = RunDelete({P("src")}, {});
  ASSERT_TRUE(r.started) << Lines(r);
  EXPECT_EQ(r.errors, "");
  EXPECT_FALSE(Exists("src"));
  EXPECT_TRUE(Exists(""));
  EXPECT_EQ(r.ti.total.deleteFiles, 3);
  EXPECT_EQ(r.ti.total.deleteDirs, 4);
  EXPECT_EQ(r.ti.total.deleteTrans, 60);
  EXPECT_EQ(r.ti.total.errFiles + r.ti.total.errDirs, 0);
  const std::string& l = r.listing;
  EXPECT_TRUE(Has(l, "- " + P("src/a") + "   <")) << l;
  EXPECT_TRUE(Has(l, " 10>\r\n")) << l;
  EXPECT_TRUE(Has(l, "- " + P("src/d/e/") + "   <")) << l;
  // Depth first: a directory's record comes after the records of everything inside it.
  EXPECT_LT(l.find(P("src/d/e2/c")), l.find("- " + P("src/d/e2/   ")));
  EXPECT_LT(l.find(P("src/d/b")), l.find("- " + P("src/d/   ")));
  EXPECT_LT(l.find("- " + P("src/d/   ")), l.find("- " + P("src/   ")));
}

// Links are removed as links: their targets, inside or outside the tree, keep everything.
TEST_F(DeleteTree, LinksAreRemovedNeverFollowed) {
  WriteFile(P("outside/file"), "keep me");
  WriteFile(P("outside/dir/inner"), "keep me too");
  WriteFile(P("src/real/x"), "x");
  struct Link {
    const char* name;
    const char* target;
    const char* record;  // how the file log shows its removal
  } links[] = {
      {"src/to-file", "outside/file", " ->   <"},       // a link to a file outside
      {"src/to-dir", "outside/dir", "/ ->   <"},        // a link to a directory outside
      {"src/dangling", "outside/none", " ->   <"},      // a link to nothing
      {"src/real/to-sibling", "src/real", "/ ->   <"},  // a link to a directory inside
  };
  for (const auto& k : links) ASSERT_EQ(symlink(P(k.target).c_str(), P(k.name).c_str()), 0);
  CopyResult r = RunDelete({P("src")}, {});
  EXPECT_EQ(r.errors, "");
  EXPECT_FALSE(Exists("src"));
  EXPECT_EQ(ReadFile(P("outside/file")), "keep me");
  EXPECT_EQ(ReadFile(P("outside/dir/inner")), "keep me too");
  for (const auto& k : links)
    EXPECT_TRUE(Has(r.listing, "- " + P(k.name) + k.record)) << k.name << "\n" << r.listing;
  // Links to directories count as directories (src, real and the two links).
  EXPECT_EQ(r.ti.total.deleteDirs, 4);
  EXPECT_EQ(r.ti.total.deleteFiles, 3);
}

// A source that is a link is removed itself, with or without a trailing separator; a source
// that is a single file is removed alone.
TEST_F(DeleteTree, SourceLinkOrFileIsRemovedItself) {
  WriteFile(P("target/inner"), "stays");
  WriteFile(P("single"), "goes");
  WriteFile(P("neighbour"), "stays");
  for (const char* given : {"link", "link/"}) {
    SCOPED_TRACE(given);
    ASSERT_EQ(symlink(P("target").c_str(), P("link").c_str()), 0);
    CopyResult r = RunDelete({P(given)}, {});
    EXPECT_EQ(r.errors, "");
    EXPECT_FALSE(Exists("link"));
    EXPECT_EQ(ReadFile(P("target/inner")), "stays");
  }
  CopyResult r = RunDelete({P("single")}, {});
  EXPECT_EQ(r.errors, "");
  EXPECT_FALSE(Exists("single"));
  EXPECT_EQ(ReadFile(P("neighbour")), "stays");
  EXPECT_EQ(r.ti.total.deleteFiles, 1);
  EXPECT_EQ(r.ti.total.deleteDirs, 0);
}

// A source that does not exist is an error of its own; the other sources are still deleted.
TEST_F(DeleteTree, MissingSourceIsReportedAndTheOthersDeleted) {
  WriteFile(P("b/f"), "f");
  CopyResult r = RunDelete({P("a"), P("b")}, {});
  EXPECT_EQ(r.errors, "FindFirstFileEx(del)(No such file or directory2) : " + P("a") + "\r\n");
  EXPECT_EQ(r.ti.total.dErrDirs, 1);
  EXPECT_FALSE(Exists("b"));
}

// The root of the system is never a delete source: the job is refused before it starts.
TEST_F(DeleteTree, RootDirectoryIsRefused) {
  for (const char* root : {"/", "//", "/."}) {
    SCOPED_TRACE(root);
    Info info;
    info.mode = MODE_DELETE;
    info.ignoreErr = 3;
    info.maxOpenFiles = 16;
    Tarvo engine;
    EXPECT_FALSE(engine.RegisterInfo({root}, {}, &info));
    std::string errors;
    engine.CopyErrorText(0, &errors);
    EXPECT_EQ(errors, "Can not delete the root directory : /\r\n");
  }
}

// A listing run counts what would go (and what a wipe would write) and touches nothing.
TEST_F(DeleteTree, ListingCountsWithoutTouching) {
  WriteFile(P("src/a"), std::string(1000, 'a'));
  WriteFile(P("src/d/b"), std::string(500, 'b'));
  DeleteJob job;
  job.flags = LISTING_ONLY | WIPE_DELETE_NSA;
  CopyResult r = RunDelete({P("src")}, job);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(ReadFile(P("src/a")), std::string(1000, 'a'));
  EXPECT_EQ(ReadFile(P("src/d/b")), std::string(500, 'b'));
  EXPECT_EQ(r.ti.total.deleteFiles, 2);
  EXPECT_EQ(r.ti.total.deleteDirs, 2);
  EXPECT_EQ(r.ti.total.writeFiles, 2);
  EXPECT_EQ(r.ti.total.writeTrans, 3 * 1500);
}

// A tree far deeper than PATH_MAX is removed while the process may hold only a few descriptors:
// the walk keeps a bounded number of directories open.
TEST_F(DeleteTree, DeepTreeBeyondPathMaxWithFewDescriptors) {
  const int depth = 2500;  // 11 bytes per level: about 27 KB of path
  fs::create_directories(P("deep"));
  int fd = open(P("deep").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(mkdirat(fd, "d123456789", 0755), 0) << i;
    int next = openat(fd, "d123456789", O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    if (i % 500 == 0) {
      int f = openat(fd, "file", O_CREAT | O_WRONLY, 0644);
      ASSERT_GE(f, 0);
      close(f);
    }
  }
  close(fd);
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  CopyResult r = RunDelete({P("deep")}, {});
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.ti.total.deleteDirs, depth + 1);
  EXPECT_EQ(r.ti.total.deleteFiles, 5);
  EXPECT_FALSE(Exists("deep"));
  if (Exists("deep")) (void)!system(("rm -rf " + P("deep")).c_str());
}

// Filters decide what goes: a kept entry keeps its directory and all its parents.
TEST_F(DeleteTree, FiltersKeepWhatTheyRefuse) {
  struct Case {
    const char* what;
    std::vector<std::string> include, exclude;
    uint64_t flags;
    std::vector<std::string> stays, goes;
  } cases[] = {
      // An excluded file stays, with its directory and the source.
      {"exclude files",
       {},
       {"*.keep"},
       0,
       {"src/a.keep", "src/d/c.keep"},
       {"src/b.txt", "src/d/x.txt", "src/e"}},
      // A directory include removes the files of the selected directories and no directory.
      {"include a directory",
       {"/d/"},
       {},
       0,
       {"src/b.txt", "src/a.keep", "src/d", "src/d/sub", "src/e/y.txt"},
       {"src/d/x.txt", "src/d/c.keep", "src/d/sub/z.txt"}},
      // A file include removes the selected files; the directories stay.
      {"include files",
       {"*.txt"},
       {},
       0,
       {"src/a.keep", "src/d/c.keep", "src/e", "src/d/sub"},
       {"src/b.txt", "src/d/x.txt", "src/e/y.txt", "src/d/sub/z.txt"}},
      // ... unless "deldir_with_filter" asks for the directories that became empty.
      {"include files, directories too",
       {"*.txt"},
       {},
       DELDIR_WITH_FILTER,
       {"src/a.keep", "src/d/c.keep"},
       {"src/b.txt", "src/e", "src/d/sub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(P("src"));
    for (const char* f : {"src/a.keep", "src/b.txt", "src/d/c.keep", "src/d/x.txt", "src/e/y.txt",
                          "src/d/sub/z.txt"})
      WriteFile(P(f), f);
    DeleteJob job;
    job.include = c.include;
    job.exclude = c.exclude;
    job.flags = c.flags;
    CopyResult r = RunDelete({P("src")}, job);
    ASSERT_TRUE(r.registered) << Lines(r);
    EXPECT_EQ(r.errors, "");
    for (const auto& s : c.stays) EXPECT_TRUE(Exists(s)) << s << " was removed";
    for (const auto& g : c.goes) EXPECT_FALSE(Exists(g)) << g << " stayed";
  }
}

// A file system mounted inside the tree is never entered: its mount point is reported as a
// directory that cannot be removed and its files stay. A source that is itself a mount point
// loses its contents and stays.
TEST_F(DeleteTree, MountedFileSystemIsNotEntered) {
  WriteFile(P("src/a"), "a");
  fs::create_directories(P("src/mnt"));
  if (mount("tvc-test", P("src/mnt").c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteFile(P("src/mnt/inside"), "other volume");
  CopyResult r = RunDelete({P("src")}, {});
  EXPECT_TRUE(Has(r.errors, "RemoveDirectory(Device or resource busy16) : " + P("src/mnt")))
      << r.errors;
  EXPECT_EQ(ReadFile(P("src/mnt/inside")), "other volume");
  EXPECT_FALSE(Exists("src/a"));
  // The mount point as the source: its contents go, the directory stays, nothing is an error.
  WriteFile(P("src/mnt/more"), "more");
  CopyResult r2 = RunDelete({P("src/mnt")}, {});
  EXPECT_EQ(r2.errors, "");
  EXPECT_TRUE(Exists("src/mnt"));
  EXPECT_FALSE(Exists("src/mnt/inside"));
  EXPECT_FALSE(Exists("src/mnt/more"));
  umount2(P("src/mnt").c_str(), MNT_DETACH);
}

// ------------------------------------------------------------------------------ failures

// A file that cannot be removed is reported and counted; everything else goes, and each
// directory that still holds it reports its own failure.
TEST_F(DeleteTree, FailedRemovalIsCountedAndTheRestRemoved) {
  WriteFile(P("src/ok1"), "1");
  WriteFile(P("src/d/stuck-file"), std::string(123, 's'));
  WriteFile(P("src/d/ok2"), "2");
  WriteFile(P("src/e/ok3"), "3");
  FaultEnv env;
  env.FailRemove("stuck-file", EIO);
  CopyResult r = RunDelete({P("src")}, {}, &env);
  EXPECT_EQ(env.Fired("remove"), 1);
  EXPECT_EQ(r.errors, "DeleteFile(Input/output error5) : " + P("src/d/stuck-file") +
                          "\r\nRemoveDirectory(Directory not empty39) : " + P("src/d") +
                          "\r\nRemoveDirectory(Directory not empty39) : " + P("src") + "\r\n");
  EXPECT_EQ(r.ti.total.dErrFiles, 1);
  EXPECT_EQ(r.ti.total.dErrTrans, 123);
  EXPECT_EQ(r.ti.total.dErrDirs, 2);
  EXPECT_EQ(r.ti.total.errFiles, 1);
  EXPECT_EQ(r.ti.total.errDirs, 2);
  EXPECT_TRUE(Exists("src/d/stuck-file"));
  for (const char* gone : {"src/ok1", "src/d/ok2", "src/e"}) EXPECT_FALSE(Exists(gone)) << gone;
  EXPECT_EQ(r.ti.total.deleteFiles, 3);
}

// A refused removal (EACCES) makes the directory that holds the entry writable for its owner
// and tries again. The directory's mode goes back when it stays; the directory that holds the
// source itself is never changed.
TEST_F(DeleteTree, RefusedRemovalMakesItsDirectoryWritable) {
  WriteFile(P("src/ro/locked"), "l");
  WriteFile(P("src/ro/kept.keep"), "k");
  ASSERT_EQ(chmod(P("src/ro").c_str(), 0555), 0);
  FaultEnv env;
  env.FailRemove("locked", EACCES, 1);
  DeleteJob job;
  job.exclude = {"*.keep"};
  CopyResult r = RunDelete({P("src")}, job, &env);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(env.Fired("remove"), 1);
  EXPECT_FALSE(Exists("src/ro/locked"));
  EXPECT_TRUE(Exists("src/ro/kept.keep"));
  auto changes = env.ModeChanges();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].second, 0755u);  // writable and searchable for the owner
  EXPECT_EQ(changes[1].second, 0555u);  // and back, since the directory stays
  struct stat st;
  ASSERT_EQ(stat(P("src/ro").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0555u);

  // The source's own directory is outside what is deleted: its mode is never touched.
  WriteFile(P("lone"), "x");
  FaultEnv env2;
  env2.FailRemove("lone", EACCES, 1);
  CopyResult r2 = RunDelete({P("lone")}, {}, &env2);
  EXPECT_EQ(r2.errors, "DeleteFile(Permission denied13) : " + P("lone") + "\r\n");
  EXPECT_TRUE(env2.ModeChanges().empty());
  EXPECT_TRUE(Exists("lone"));
}

// A job stopped midway leaves the rest in place and a second run removes it.
TEST_F(DeleteTree, InterruptedJobIsFinishedByASecondRun) {
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 50; ++f)
      WriteFile(P("src/d" + std::to_string(d) + "/f" + std::to_string(f)), "x");
  DeleteJob job;
  job.whileRunning = [](Tarvo& engine) {
    TransInfo ti;
    for (int i = 0; i < 2000; ++i) {
      engine.GetTransInfo(&ti, false);
      if (ti.total.deleteFiles > 0) break;
      usleep(1000);
    }
    engine.Aborting(false);
  };
  job.waitLv = 95;  // slowed down, so that the stop lands in the middle
  CopyResult first = RunDelete({P("src")}, job);
  ASSERT_TRUE(first.started);
  EXPECT_TRUE(Exists("src")) << "the job was not interrupted before it ended";
  CopyResult second = RunDelete({P("src")}, {});
  EXPECT_EQ(second.errors, "");
  EXPECT_FALSE(Exists("src"));
  EXPECT_EQ(first.ti.total.deleteFiles + second.ti.total.deleteFiles, 1000);
}

}  // namespace
}  // namespace tvc
