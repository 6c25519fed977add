// Filtered copies run by the real tvc binary on real trees: the destination must hold exactly
// the expected subset of the source, with the source's contents.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_state_posix.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;
using Set = std::set<std::string>;

constexpr time_t kT = 1706691907;         // 2024-01-31 09:05:07 UTC (the tests run with TZ=UTC)
constexpr time_t kDayStart = 1706659200;  // 2024-01-31 00:00:00 UTC

// Files (with a content of their own) and directories (a final "/") below `root`.
void MakeTree(const std::string& root, const std::vector<std::string>& entries) {
  for (const std::string& e : entries) {
    if (e.back() == '/') {
      fs::create_directories(root + "/" + e);
    } else {
      WriteFile(root + "/" + e, "content of " + e);
    }
  }
}

// Every entry below `root`, directories with a final "/".
Set ListTree(const std::string& root) {
  Set s;
  if (!fs::exists(root)) return s;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    s.insert(it->is_directory() ? rel + "/" : rel);
  }
  return s;
}

class FilterCopy : public ::testing::Test {
 protected:
  // Copies src into a fresh destination with `options`; expects success and exactly `want`
  // there, every file with its source's content.
  void ExpectCopy(const std::vector<std::string>& options, const Set& want) {
    std::string dst = home_ / ("dst" + std::to_string(++runs_));
    std::vector<std::string> args = {"--cmd=diff"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(Src());
    args.push_back("--to=" + dst);
    RunResult r = home_.Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ListTree(dst), want) << options[0];
    for (const std::string& e : want) {
      if (e.back() == '/') continue;
      EXPECT_EQ(ReadFile(dst + "/" + e), ReadFile(Src() + "/" + e)) << e;
    }
  }
  std::string Src() const { return home_ / "src"; }

  TvcHome home_;
  int runs_ = 0;
};

// Include only *.txt: .txt files at every depth; directories without one are created only
// when empty directories are not skipped.
TEST_F(FilterCopy, IncludeOnlyTxt) {
  MakeTree(Src(), {"a.txt", "b.dat", "A.TXT", "sub/c.txt", "sub/d.bin", "sub/deeper/e.txt",
                   "nodata/f.bin", "empty/", "dir.txt/g.bin"});
  const Set txt = {"a.txt", "sub/", "sub/c.txt", "sub/deeper/", "sub/deeper/e.txt"};
  ExpectCopy({"--include=*.txt", "--skip_empty_dir"}, txt);
  Set all = txt;
  all.insert({"nodata/", "empty/", "dir.txt/"});
  ExpectCopy({"--include=*.txt", "--skip_empty_dir=0"}, all);
}

// Two excludes at different depths: any *.log, and one anchored directory deep inside
// (a directory of the same name elsewhere stays).
TEST_F(FilterCopy, ExcludeTwoPatternsAtDifferentDepths) {
  MakeTree(Src(), {"x.log", "keep.txt", "a/y.log", "a/b/cache/z.txt", "a/b/keep2.txt",
                   "c/cache/w.txt", "c/d/v.log"});
  ExpectCopy({"--exclude=*.log;/a/b/cache/", "--skip_empty_dir"},
             {"keep.txt", "a/", "a/b/", "a/b/keep2.txt", "c/", "c/cache/", "c/cache/w.txt"});
}

// An include of deep directories whose parents hold nothing else: the parents are created
// for them; what lies beside them is not copied; empty directories at or below the included
// ones only without skipping.
TEST_F(FilterCopy, IncludeDeepDirectory) {
  MakeTree(Src(), {"top.txt", "p/r.txt", "p/q/other.txt", "p/q/target/f.txt", "p/q/target/empty/",
                   "p/s/", "solo/deep/only/", "solo/x.txt"});
  const std::string include = "--include=/p/q/target/;/solo/deep/only/";
  ExpectCopy({include, "--skip_empty_dir=0"},
             {"p/", "p/q/", "p/q/target/", "p/q/target/f.txt", "p/q/target/empty/", "solo/",
              "solo/deep/", "solo/deep/only/"});
  ExpectCopy({include, "--skip_empty_dir"}, {"p/", "p/q/", "p/q/target/", "p/q/target/f.txt"});
}

// Size limits at the exact boundary bytes: both limits include their own value.
TEST_F(FilterCopy, SizeLimitsAtBoundaries) {
  for (size_t n : {99, 100, 101, 1023, 1024, 1025})
    WriteFile(Src() + "/s" + std::to_string(n), std::string(n, 'x'));
  ExpectCopy({"--min_size=100", "--max_size=1K"}, {"s100", "s101", "s1023", "s1024"});
  ExpectCopy({"--min_size=0x400"}, {"s1024", "s1025"});
  ExpectCopy({"--max_size=100"}, {"s99", "s100"});
}

// Date limits at the exact boundary second: the from date includes its second, the to date
// runs to the last millisecond of its second (or of its day when no time is given).
TEST_F(FilterCopy, DateLimitsAtBoundaries) {
  const std::string s = Src();
  MakeTree(s,
           {"t_before", "t_exact", "t_half", "t_after", "d_prev", "d_start", "d_last", "d_next"});
  SetMtime(s + "/t_before", kT - 1);
  SetMtime(s + "/t_exact", kT);
  SetMtime(s + "/t_half", kT, 500000000);
  SetMtime(s + "/t_after", kT + 1);
  SetMtime(s + "/d_prev", kDayStart - 1);
  SetMtime(s + "/d_start", kDayStart);
  SetMtime(s + "/d_last", kDayStart + 86399, 999000000);
  SetMtime(s + "/d_next", kDayStart + 86400);
  ExpectCopy({"--from_date=20240131090507"}, {"t_exact", "t_half", "t_after", "d_last", "d_next"});
  ExpectCopy({"--to_date=2024-01-31 09:05:07"},
             {"t_before", "t_exact", "t_half", "d_prev", "d_start"});
  ExpectCopy({"--from_date=20240131", "--to_date=20240131"},
             {"t_before", "t_exact", "t_half", "t_after", "d_start", "d_last"});
}

// A filtered move takes only what the filter selects: the excluded files stay in the source,
// and so do the directories that hold them; a directory moved whole goes.
TEST_F(FilterCopy, MoveLeavesExcludedEntriesInPlace) {
  MakeTree(Src(), {"a.txt", "x.log", "keep/b.txt", "keep/y.log", "gone/c.txt"});
  std::string dst = home_ / "moved";
  RunResult r = home_.Run({"--cmd=move", "--exclude=*.log", Src(), "--to=" + dst});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ListTree(dst), Set({"a.txt", "keep/", "keep/b.txt", "gone/", "gone/c.txt"}));
  EXPECT_EQ(ListTree(Src()), Set({"x.log", "keep/", "keep/y.log"}));
  EXPECT_EQ(ReadFile(dst + "/keep/b.txt"), "content of keep/b.txt");
}

}  // namespace
}  // namespace tvc::testing
