// Deleting with filters: a delete job's walk and the deletion pass of a sync never remove what
// the filter keeps, and a directory goes only when the rules allow it.
#include "filter/delete_filter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/filter/filter_walk.h"

namespace tvc::testing {
namespace {

using Set = std::set<std::string>;

PathArray List(const std::string& text) {
  PathArray a;
  a.RegisterMultiPath(text, ";");
  return a;
}

// The removal rule on its own: delete mode 3, kept entries, and a delete job with file
// include patterns only.
TEST(DeleteFilter, MayRemoveDirectory) {
  struct Case {
    const char* what;
    int delMode;
    bool kept, deleteJob, delDirWithFilter;
    uint32_t mode;
    bool removable;
  } cases[] = {
      {"no filter", 2, false, true, false, 0, true},
      {"something kept inside", 2, true, true, false, FILTER_FILE_EXCLUDE, false},
      {"delete mode 3", 3, false, true, false, FILTER_DIR_INCLUDE, false},
      {"delete job, file includes only", 2, false, true, false, FILTER_FILE_INCLUDE, false},
      {"the same with deldir_with_filter", 2, false, true, true, FILTER_FILE_INCLUDE, true},
      {"file includes and excludes", 2, false, true, false,
       FILTER_FILE_INCLUDE | FILTER_FILE_EXCLUDE, false},
      {"sync with file includes", 2, false, false, false, FILTER_FILE_INCLUDE, true},
      {"delete job, date filter", 2, false, true, false, FILTER_DATE, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MayRemoveDirectory(c.delMode, c.kept, c.deleteJob, c.delDirWithFilter, c.mode),
              c.removable)
        << c.what;
  }
  EXPECT_EQ(DeleteDirMode(true, FILTER_DIR_INCLUDE), 3);
  EXPECT_EQ(DeleteDirMode(false, FILTER_DIR_INCLUDE), 2);
  EXPECT_EQ(DeleteDirMode(true, FILTER_FILE_INCLUDE | FILTER_DIR_EXCLUDE), 2);
}

const MemNode& Tree() {
  static const MemNode tree = MakeTree({
      "a.tmp",
      "keep.txt",
      "x/b.tmp",
      "x/y/c.tmp",
      "x/y/d.txt",
      "z/e.tmp",
      "cache/f.bin",
      "cache/sub/g.bin",
  });
  return tree;
}

struct DeleteCase {
  const char* what;
  const char* include;
  const char* exclude;
  bool delDirWithFilter;
  Set removed;
  int64_t kept;
};

// A delete job's walk of one source directory (its contents, from the top context).
TEST(DeleteFilter, DeleteJobWalk) {
  const DeleteCase cases[] = {
      // an exclude that keeps one file keeps its directory and every parent
      {"exclude keeps one file",
       "",
       "d.txt",
       false,
       {"a.tmp", "keep.txt", "x/b.tmp", "x/y/c.tmp", "z/e.tmp", "z/", "cache/f.bin",
        "cache/sub/g.bin", "cache/sub/", "cache/"},
       1},
      // file includes only: the files go, the directories stay
      {"include *.tmp", "*.tmp", "", false, {"a.tmp", "x/b.tmp", "x/y/c.tmp", "z/e.tmp"}, 4},
      // ... unless deldir_with_filter: then directories emptied of everything go too
      {"include *.tmp, deldir_with_filter",
       "*.tmp",
       "",
       true,
       {"a.tmp", "x/b.tmp", "x/y/c.tmp", "z/e.tmp", "z/"},
       4},
      // a directory include: the selected directory's files go, no directory is removed
      {"include /cache/", "/cache/", "", false, {"cache/f.bin", "cache/sub/g.bin"}, 4},
  };
  for (const DeleteCase& c : cases) {
    PathFilter f;
    std::string bad;
    ASSERT_TRUE(f.Init(List(c.include), List(c.exclude), {}, {}, &bad)) << c.what;
    ASSERT_TRUE(f.RegisterRegFilter("/src", 0, 0, &bad));
    FilterPathStack stack;
    stack.Begin(f.Record(0));
    DeleteWalkResult r;
    DeleteTree(f, stack, Tree(), f.topContext(), "", DeleteDirMode(true, f.mode()), true,
               c.delDirWithFilter, &r);
    EXPECT_EQ(r.removed, c.removed) << c.what;
    EXPECT_EQ(r.kept, c.kept) << c.what;
  }
}

// The deletion pass of a sync at one level: destination-only entries are checked in the
// level's context; refused ones stay (filterDelSkips), accepted directories are deleted
// with their own result as the context of their contents.
TEST(DeleteFilter, SyncDestinationOnlyEntries) {
  // destination-only entries at the top of the source, and their contents
  const MemNode orphans = MakeTree({
      "x.txt",
      "y.dat",
      "old/a.txt",
      "old/b.dat",
      "gone/c.txt",
      "docs/d.txt",
  });
  struct Case {
    const char* what;
    const char* include;
    Set removed;
    int64_t filterDelSkips, delTreeSkips;
  } cases[] = {
      // a file include: other files stay, a directory with a kept file stays
      {"include *.txt",
       "*.txt",
       {"x.txt", "old/a.txt", "gone/c.txt", "gone/", "docs/d.txt", "docs/"},
       1,
       1},
      // a directory include: only the selected directory goes; other top entries stay
      {"include /docs/", "/docs/", {"docs/d.txt", "docs/"}, 4, 0},
      // an any-depth directory include: other directories are entered but their files stay
      {"include keep/", "keep/", {}, 2, 4},
  };
  for (const auto& c : cases) {
    PathFilter f;
    std::string bad;
    ASSERT_TRUE(f.Init(List(c.include), List(""), {}, {}, &bad));
    ASSERT_TRUE(f.RegisterRegFilter("/src", 0, 0, &bad));
    FilterPathStack stack;
    stack.Begin(f.Record(0));
    DeleteWalkResult r;
    int64_t filterDelSkips = 0;
    for (const auto& [name, node] : orphans.kids) {
      int32_t res = f.FilterCheck(stack, name, node.isDir, 0, 0, f.topContext());
      if (res == FILTER_REFUSED) {
        ++filterDelSkips;
        continue;
      }
      if (!node.isDir) {
        r.removed.insert(name);
        continue;
      }
      // the deletion request of the directory: a walk that starts below it
      FilterPathStack tree;
      tree.BeginBelow(f.Record(0), name);
      bool kept = DeleteTree(f, tree, node, res, name + "/", 2, false, false, &r);
      if (MayRemoveDirectory(2, kept, false, false, f.mode())) r.removed.insert(name + "/");
    }
    EXPECT_EQ(r.removed, c.removed) << c.what;
    EXPECT_EQ(filterDelSkips, c.filterDelSkips) << c.what;
    EXPECT_EQ(r.kept, c.delTreeSkips) << c.what;
  }
}

}  // namespace
}  // namespace tvc::testing
