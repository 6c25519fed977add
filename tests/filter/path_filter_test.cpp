// The compiled filter in the walks it serves: which entries of a tree a copy takes and which
// directories it creates, the source directory listed as an entry, date and size limits,
// the per-source records and the refusals of setup.
#include "filter/path_filter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "path/path_case.h"
#include "platform/fs.h"
#include "tests/filter/filter_walk.h"

namespace tvc::testing {
namespace {

using Set = std::set<std::string>;

PathArray List(const std::string& text) {
  PathArray a;
  a.RegisterMultiPath(text, ";");
  return a;
}

// A filter of include and exclude lists ("a;b"), POSIX syntax.
bool MakeFilter(PathFilter* f, const std::string& inc, const std::string& exc,
                bool caseSensitive = true, DateSizeLimits limits = {}) {
  std::string bad;
  bool ok = f->Init(List(inc), List(exc), limits, PatternOptions{caseSensitive, false}, &bad);
  EXPECT_TRUE(ok) << bad;
  return ok;
}

const MemNode& Tree() {
  static const MemNode tree = MakeTree({
      "a.txt",
      "A.TXT",
      "b.dat",
      "sub.txt/c.dat",
      "sub.txt/d.txt",
      "temp/x.txt",
      "temp/y.dat",
      "deep/temp/z.txt",
      "deep/a/x.log",
      "deep/a/b/x.log",
      "a/x.log",
      "docs/readme.txt",
      "docs/api/index.html",
      "docs/api/v1/spec.txt",
      "docs/api/empty/",
      "docs/guide/intro.txt",
      "other/keep.txt",
      "empty/",
  });
  return tree;
}

// Every file and directory of Tree() (what an unfiltered copy makes).
Set All() {
  return {"a.txt",
          "A.TXT",
          "b.dat",
          "sub.txt/",
          "sub.txt/c.dat",
          "sub.txt/d.txt",
          "temp/",
          "temp/x.txt",
          "temp/y.dat",
          "deep/",
          "deep/temp/",
          "deep/temp/z.txt",
          "deep/a/",
          "deep/a/x.log",
          "deep/a/b/",
          "deep/a/b/x.log",
          "a/",
          "a/x.log",
          "docs/",
          "docs/readme.txt",
          "docs/api/",
          "docs/api/index.html",
          "docs/api/v1/",
          "docs/api/v1/spec.txt",
          "docs/api/empty/",
          "docs/guide/",
          "docs/guide/intro.txt",
          "other/",
          "other/keep.txt",
          "empty/"};
}

Set Without(Set s, const std::vector<std::string>& gone) {
  for (const std::string& g : gone) s.erase(g);
  return s;
}

struct WalkCase {
  const char* what;
  const char* include;
  const char* exclude;
  bool caseSensitive;
  bool skipEmptyDir;
  Set made;
};

TEST(PathFilter, CopyWalkTable) {
  const WalkCase cases[] = {
      // include *.txt: .txt files at every depth; a directory named sub.txt is not a file
      {"include *.txt",
       "*.txt",
       "",
       true,
       true,
       {"a.txt", "sub.txt/", "sub.txt/d.txt", "temp/", "temp/x.txt", "deep/", "deep/temp/",
        "deep/temp/z.txt", "docs/", "docs/readme.txt", "docs/api/", "docs/api/v1/",
        "docs/api/v1/spec.txt", "docs/guide/", "docs/guide/intro.txt", "other/", "other/keep.txt"}},
      // the same without letter case: A.TXT too
      {"include *.txt, case-insensitive",
       "*.txt",
       "",
       false,
       true,
       {"a.txt", "A.TXT", "sub.txt/", "sub.txt/d.txt", "temp/", "temp/x.txt", "deep/", "deep/temp/",
        "deep/temp/z.txt", "docs/", "docs/readme.txt", "docs/api/", "docs/api/v1/",
        "docs/api/v1/spec.txt", "docs/guide/", "docs/guide/intro.txt", "other/", "other/keep.txt"}},
      // case-sensitive *.TXT takes A.TXT only
      {"include *.TXT, case-sensitive", "*.TXT", "", true, true, {"A.TXT"}},
      // without skipping empty directories a file include still creates every directory
      {"include *.dat, empty directories kept",
       "*.dat",
       "",
       true,
       false,
       {"b.dat", "sub.txt/", "sub.txt/c.dat", "temp/", "temp/y.dat", "deep/", "deep/temp/",
        "deep/a/", "deep/a/b/", "a/", "docs/", "docs/api/", "docs/api/v1/", "docs/api/empty/",
        "docs/guide/", "other/", "empty/"}},
      // an anchored directory exclude refuses only the top-level temp
      {"exclude /temp/", "", "/temp/", true, false,
       Without(All(), {"temp/", "temp/x.txt", "temp/y.dat"})},
      // an any-depth directory exclude refuses every temp
      {"exclude temp/", "", "temp/", true, false,
       Without(All(), {"temp/", "temp/x.txt", "temp/y.dat", "deep/temp/", "deep/temp/z.txt"})},
      // a/*.log refuses x.log directly inside every a, not a/b/x.log
      {"exclude a/*.log", "", "a/*.log", true, true,
       Without(All(), {"a/", "a/x.log", "deep/a/x.log", "empty/", "docs/api/empty/"})},
      // two excludes at different depths
      {"exclude b.dat;/docs/api/v1/", "", "b.dat;/docs/api/v1/", true, false,
       Without(All(), {"b.dat", "docs/api/v1/", "docs/api/v1/spec.txt"})},
      // an anchored directory include: docs and everything in it, nothing else
      {"include /docs/",
       "/docs/",
       "",
       true,
       false,
       {"docs/", "docs/readme.txt", "docs/api/", "docs/api/index.html", "docs/api/v1/",
        "docs/api/v1/spec.txt", "docs/api/empty/", "docs/guide/", "docs/guide/intro.txt"}},
      // a deeper one: docs is entered (partial match) but only api is taken
      {"include /docs/api/",
       "/docs/api/",
       "",
       true,
       false,
       {"docs/", "docs/api/", "docs/api/index.html", "docs/api/v1/", "docs/api/v1/spec.txt",
        "docs/api/empty/"}},
      // the same skipping empty directories: the empty one below api is not created
      {"include /docs/api/, skip empty",
       "/docs/api/",
       "",
       true,
       true,
       {"docs/", "docs/api/", "docs/api/index.html", "docs/api/v1/", "docs/api/v1/spec.txt"}},
      // an include of an empty directory creates it (and its parents) unless skipping
      {"include /empty/", "/empty/", "", true, false, {"empty/"}},
      {"include /empty/, skip empty", "/empty/", "", true, true, {}},
      // an any-depth directory include: every directory is entered, only temp dirs taken
      {"include temp/",
       "temp/",
       "",
       true,
       true,
       {"temp/", "temp/x.txt", "temp/y.dat", "deep/", "deep/temp/", "deep/temp/z.txt"}},
      // include with exclude: the exclude wins
      {"include *.txt, exclude docs/",
       "*.txt",
       "docs/",
       true,
       true,
       {"a.txt", "sub.txt/", "sub.txt/d.txt", "temp/", "temp/x.txt", "deep/", "deep/temp/",
        "deep/temp/z.txt", "other/", "other/keep.txt"}},
      // a file include and a directory include: files must satisfy both
      {"include *.txt;/docs/",
       "*.txt;/docs/",
       "",
       true,
       true,
       {"docs/", "docs/readme.txt", "docs/api/", "docs/api/v1/", "docs/api/v1/spec.txt",
        "docs/guide/", "docs/guide/intro.txt"}},
      // an anchored file pattern of two components
      {"include /docs/readme.txt",
       "/docs/readme.txt",
       "",
       true,
       true,
       {"docs/", "docs/readme.txt"}},
      // "*" and "?" in directory components
      {"include /d?cs/*/",
       "/d?cs/*/",
       "",
       true,
       true,
       {"docs/", "docs/api/", "docs/api/index.html", "docs/api/v1/", "docs/api/v1/spec.txt",
        "docs/guide/", "docs/guide/intro.txt"}},
  };
  for (const WalkCase& c : cases) {
    PathFilter f;
    if (!MakeFilter(&f, c.include, c.exclude, c.caseSensitive)) continue;
    CopyWalkResult r = CopyWalk(f, c.skipEmptyDir).Run(Tree());
    EXPECT_EQ(r.made, c.made) << c.what;
    EXPECT_EQ(r.depthErrors, 0) << c.what;
  }
}

// Refused entries are counted once each, at the level where they are refused; entered
// directories with nothing made inside count as skipped directories.
TEST(PathFilter, Counts) {
  PathFilter f;
  ASSERT_TRUE(MakeFilter(&f, "/docs/api/", ""));
  CopyWalkResult r = CopyWalk(f, true).Run(Tree());
  // top: a.txt A.TXT b.dat sub.txt temp deep a other empty; in docs: readme.txt guide
  EXPECT_EQ(r.filterSkips, 11);
  // docs/api/empty was entered and stayed empty
  EXPECT_EQ(r.skipDirs, 1);
}

// The source directory listed as an entry (depth flag 1) is not matched itself: patterns
// stay relative to it, and it is created when something lands inside.
TEST(PathFilter, SourceDirectoryItself) {
  PathFilter f;
  ASSERT_TRUE(MakeFilter(&f, "/docs/api/v1/", ""));
  CopyWalkResult r = CopyWalk(f, true).Run(Tree(), true, "src");
  EXPECT_EQ(r.made, (Set{"src/", "src/docs/", "src/docs/api/", "src/docs/api/v1/",
                         "src/docs/api/v1/spec.txt"}));
  EXPECT_EQ(r.depthErrors, 0);
}

// A file at the level of the source directory itself is an inconsistency of the walk.
TEST(PathFilter, DepthError) {
  PathFilter f;
  ASSERT_TRUE(MakeFilter(&f, "", "*.tmp"));
  std::string bad;
  ASSERT_TRUE(f.RegisterRegFilter("/base/src", 1, 0, &bad));
  FilterPathStack stack;
  stack.Begin(f.Record(0));
  EXPECT_EQ(f.FilterCheck(stack, "src", true, 0, 0, FILTER_ACCEPTED), FILTER_ACCEPTED);
  EXPECT_EQ(f.FilterCheck(stack, "stray.txt", false, 0, 0, FILTER_ACCEPTED), FILTER_DEPTH_ERROR);
  stack.Push("src");
  EXPECT_EQ(f.FilterCheck(stack, "x.tmp", false, 0, 0, FILTER_ACCEPTED), FILTER_REFUSED);
  EXPECT_EQ(f.FilterCheck(stack, "x.txt", false, 0, 0, FILTER_ACCEPTED), FILTER_ACCEPTED);
}

// Dates and sizes refuse files only; directories stay, so without skipping empty directories
// the tree is still created.
TEST(PathFilter, DateAndSizeLimits) {
  MemNode tree = MakeTree({"old.txt", "new.txt", "big.bin", "dir/old2.txt"});
  tree.kids["old.txt"].mtime = 100;
  tree.kids["new.txt"].mtime = 300;
  tree.kids["big.bin"].mtime = 300;
  tree.kids["big.bin"].size = 5000;
  tree.kids["dir"].mtime = 100;
  tree.kids["dir"].kids["old2.txt"].mtime = 100;
  DateSizeLimits limits;
  limits.fromDate = 200;
  limits.maxSize = 1000;
  PathFilter f;
  ASSERT_TRUE(MakeFilter(&f, "", "", true, limits));
  EXPECT_EQ(f.mode(), FILTER_DATE | FILTER_SIZE);
  EXPECT_EQ(CopyWalk(f, false).Run(tree).made, (Set{"new.txt", "dir/"}));
  CopyWalkResult skipping = CopyWalk(f, true).Run(tree);
  EXPECT_EQ(skipping.made, (Set{"new.txt"}));
  EXPECT_EQ(skipping.filterSkips, 3);
  EXPECT_EQ(skipping.skipDirs, 1);
}

// Filter-mode bits follow the kinds of patterns given; the top context is "enter" only with
// directory include patterns.
TEST(PathFilter, ModeBits) {
  struct Case {
    const char* include;
    const char* exclude;
    uint32_t mode;
    int32_t top;
  } cases[] = {
      {"", "", 0, FILTER_ACCEPTED},
      {"*.txt", "", FILTER_FILE_INCLUDE, FILTER_ACCEPTED},
      {"", "*.tmp", FILTER_FILE_EXCLUDE, FILTER_ACCEPTED},
      {"docs/", "", FILTER_DIR_INCLUDE, FILTER_ENTER},
      {"", "/cache/", FILTER_DIR_EXCLUDE, FILTER_ACCEPTED},
      {"a;b/", "c;d/", FILTER_PATH_MASK, FILTER_ENTER},
  };
  for (const Case& c : cases) {
    PathFilter f;
    ASSERT_TRUE(MakeFilter(&f, c.include, c.exclude));
    EXPECT_EQ(f.mode(), c.mode) << c.include << " | " << c.exclude;
    EXPECT_EQ(f.topContext(), c.top) << c.include << " | " << c.exclude;
  }
}

// A pattern that cannot be compiled refuses the setup and is named; the filter is left empty.
TEST(PathFilter, SetupRefusals) {
  const std::vector<std::string> bad = {"[abc", "/../etc/", "x/[a-]", std::string(3000, 'x')};
  for (const std::string& b : bad) {
    PathFilter f;
    std::string got;
    EXPECT_FALSE(f.Init(List("ok;" + b), List(""), {}, {}, &got)) << b;
    EXPECT_EQ(got, b);
    EXPECT_EQ(f.mode(), 0u);
    got.clear();
    EXPECT_FALSE(f.Init(List(""), List(b), {}, {}, &got)) << b;
    EXPECT_EQ(got, b);
  }
}

// Many patterns of one kind fill several automata and all still match.
TEST(PathFilter, ManyPatterns) {
  std::string list;
  for (int i = 0; i < 500; ++i) list += "name_number_" + std::to_string(i) + ".dat;";
  PathFilter f;
  ASSERT_TRUE(MakeFilter(&f, "", list));
  std::string bad;
  ASSERT_TRUE(f.RegisterRegFilter("/src", 0, 0, &bad));
  FilterPathStack stack;
  stack.Begin(f.Record(0));
  for (int i : {0, 250, 499}) {
    std::string name = "name_number_" + std::to_string(i) + ".dat";
    EXPECT_EQ(f.FilterCheck(stack, name, false, 0, 0, FILTER_ACCEPTED), FILTER_REFUSED) << name;
  }
  EXPECT_EQ(f.FilterCheck(stack, "name_number_500.dat", false, 0, 0, FILTER_ACCEPTED),
            FILTER_ACCEPTED);
}

// Records: consecutive sources with the same base share one; a changed depth flag registers
// the source and the later ones again.
TEST(PathFilter, Records) {
  PathFilter f;
  ASSERT_TRUE(MakeFilter(&f, "*.txt", ""));
  std::string bad;
  EXPECT_EQ(f.Record(0), nullptr);
  ASSERT_TRUE(f.RegisterRegFilter("/a", 0, 0, &bad));
  ASSERT_TRUE(f.RegisterRegFilter("/a/", 0, 1, &bad));
  ASSERT_TRUE(f.RegisterRegFilter("/b", 0, 2, &bad));
  EXPECT_EQ(f.Record(0), f.Record(1));
  EXPECT_NE(f.Record(1), f.Record(2));
  EXPECT_EQ(f.Record(0)->baseDir(), "/a/");
  // the same depth flag keeps the record
  auto kept = f.Record(1);
  ASSERT_TRUE(f.RegisterRegFilter("/a", 0, 1, &bad));
  EXPECT_EQ(f.Record(1), kept);
  // another depth flag drops this record and the later ones
  ASSERT_TRUE(f.RegisterRegFilter("/a", 1, 1, &bad));
  EXPECT_EQ(f.Record(1)->depthFlag(), 1);
  EXPECT_EQ(f.Record(2), nullptr);
}

// Windows syntax: an absolute pattern is anchored below each source; an include outside a
// source refuses the job, an exclude outside it does not concern it.
TEST(PathFilter, AbsolutePatternsWindows) {
  PatternOptions win{false, true};
  std::string bad;
  PathFilter f;
  ASSERT_TRUE(f.Init(List("C:\\src\\docs\\"), List("D:\\other\\tmp\\"), {}, win, &bad));
  EXPECT_TRUE(f.hasAbsolutePatterns());
  ASSERT_TRUE(f.RegisterRegFilter("c:\\SRC", 0, 0, &bad));
  FilterPathStack stack;
  stack.Begin(f.Record(0));
  EXPECT_EQ(f.FilterCheck(stack, "Docs", true, 0, 0, f.topContext()), FILTER_ACCEPTED);
  EXPECT_EQ(f.FilterCheck(stack, "other", true, 0, 0, f.topContext()), FILTER_REFUSED);
  // the include does not lie below a second source
  EXPECT_FALSE(f.RegisterRegFilter("D:\\other", 0, 1, &bad));
  EXPECT_EQ(bad, "C:\\src\\docs\\");

  PathFilter g;
  ASSERT_TRUE(g.Init(List(""), List("D:\\other\\tmp\\"), {}, win, &bad));
  ASSERT_TRUE(g.RegisterRegFilter("C:\\src", 0, 0, &bad));
  ASSERT_TRUE(g.RegisterRegFilter("D:\\other", 0, 1, &bad));
  FilterPathStack s2;
  s2.Begin(g.Record(0));
  EXPECT_EQ(g.FilterCheck(s2, "tmp", true, 0, 0, FILTER_ACCEPTED), FILTER_ACCEPTED);
  s2.Begin(g.Record(1));
  EXPECT_EQ(g.FilterCheck(s2, "tmp", true, 0, 0, FILTER_ACCEPTED), FILTER_REFUSED);
}

// The stack starts below the source for walks that begin deeper (a destination-only
// directory of a sync): anchored patterns still count from the source directory.
TEST(PathFilter, BeginBelow) {
  PathFilter f;
  ASSERT_TRUE(MakeFilter(&f, "", "/a/b/c.tmp"));
  std::string bad;
  for (int depthFlag : {0, 1}) {
    ASSERT_TRUE(f.RegisterRegFilter("/src", depthFlag, 0, &bad));
    FilterPathStack stack;
    stack.BeginBelow(f.Record(0), "a/b");
    EXPECT_EQ(stack.relDir(), "a/b/");
    EXPECT_EQ(f.FilterCheck(stack, "c.tmp", false, 0, 0, FILTER_ACCEPTED), FILTER_REFUSED);
    stack.BeginBelow(f.Record(0), "a");
    EXPECT_EQ(f.FilterCheck(stack, "c.tmp", false, 0, 0, FILTER_ACCEPTED), FILTER_ACCEPTED);
  }
}

// The letter case of a job's patterns: exact when path comparison is exact or the job asks
// for case-sensitive names; without regard to case otherwise.
TEST(PathFilter, JobPatternOptions) {
  SetPathCaseSensitive(false);
  EXPECT_FALSE(JobPatternOptions(false).caseSensitive);
  EXPECT_TRUE(JobPatternOptions(true).caseSensitive);
  SetPathCaseSensitive(true);
  EXPECT_TRUE(JobPatternOptions(false).caseSensitive);
  SetPathCaseSensitive(false);
  // "\" separates in patterns exactly where it separates paths (Windows, not POSIX)
  EXPECT_EQ(JobPatternOptions(false).windowsSyntax, platform::BackslashSeparatesPaths());
}

}  // namespace
}  // namespace tvc::testing
