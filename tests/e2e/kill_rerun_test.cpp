// A copy killed with SIGKILL at any moment, then run again with the same command, completes the
// tree exactly: no partially written file may look complete to the second run (the same size and
// time, a time newer than the source's, or mere existence for noexist_only). Each copy command
// is killed at several points of a tree of large and small files, with both I/O back-ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"
#include "tests/helpers/tree_state_posix.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

// The source: two large files (several requests each, written with direct I/O and an unaligned
// tail) and small files in subdirectories, all with one old time.
std::vector<std::string> MakeSource(const std::string& src, time_t t) {
  std::vector<std::string> names = {"big1", "a/big2"};
  for (int i = 0; i < 24; ++i) {
    names.push_back("a/s" + std::to_string(i));
    names.push_back("b/c/t" + std::to_string(i));
  }
  for (size_t i = 0; i < names.size(); ++i) {
    size_t size = i == 0 ? (6 << 20) + 4321 : i == 1 ? (4 << 20) + 77 : 1000 + i * 2500;
    WriteFile(src + "/" + names[i], Pattern(size, static_cast<int>(i)));
    SetMtime(src + "/" + names[i], t);
  }
  return names;
}

// Files of the destination that already equal their source in size and time: the job's
// progress as the second run would judge it.
size_t DoneFiles(const std::string& src, const std::string& dst,
                 const std::vector<std::string>& names) {
  size_t n = 0;
  for (const std::string& name : names) {
    struct stat a, b;
    if (stat((src + "/" + name).c_str(), &a) != 0 || stat((dst + "/" + name).c_str(), &b) != 0)
      continue;
    if (a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec) ++n;
  }
  return n;
}

class KillRerun : public ::testing::TestWithParam<const char*> {};

TEST_P(KillRerun, EveryCopyCommandCompletesTheTreeAfterAKill) {
  const time_t T = 1500000000;
  struct Case {
    const char* cmd;
    // What the destination holds before the first run: nothing, older versions of every
    // other file (different content and size), or older versions of every file (the
    // exist-only commands copy onto existing files only).
    enum { kEmpty, kHalfOld, kAllOld } start;
  } cases[] = {
      {"diff", Case::kHalfOld},       {"update", Case::kHalfOld},
      {"noexist_only", Case::kEmpty}, {"force_copy", Case::kHalfOld},
      {"exist_diff", Case::kAllOld},  {"exist_update", Case::kAllOld},
  };
  TvcHome home;
  std::string src = home / "src";
  std::vector<std::string> names = MakeSource(src, T);
  // Where the job is killed: as soon as it runs, and after a third and two thirds of the files
  // are complete (which lands inside a large file or between small ones).
  const size_t points[] = {0, names.size() / 3, 2 * names.size() / 3};
  int n = 0;
  for (const Case& c : cases) {
    for (size_t point : points) {
      SCOPED_TRACE(std::string(c.cmd) + " killed after " + std::to_string(point) + " files");
      std::string dst = home / ("dst" + std::to_string(n++));
      fs::create_directories(dst);
      if (c.start != Case::kEmpty) {
        for (size_t i = 0; i < names.size(); ++i) {
          if (c.start == Case::kHalfOld && i % 2 == 1) continue;
          WriteFile(dst + "/" + names[i], Pattern(3000 + i, 100 + static_cast<int>(i)));
          SetMtime(dst + "/" + names[i], T - 86400);
        }
      }
      size_t before = DoneFiles(src, dst, names);
      // Slowed down, and writing while reading (as onto another disk), so that each kill lands
      // in the middle of writing.
      pid_t pid = home.Start(
          {"--cmd=" + std::string(c.cmd), "--speed=3", "--disk_mode=diff", src, "--to=" + dst},
          {.io = GetParam()});
      for (int i = 0; i < 3000 && DoneFiles(src, dst, names) < before + point; ++i) usleep(2000);
      ASSERT_EQ(kill(pid, SIGKILL), 0);
      RunResult first = home.Wait(pid);
      ASSERT_EQ(first.status, 256 + SIGKILL) << "the job ended before it was killed: " << first.err;
      ASSERT_LT(DoneFiles(src, dst, names), names.size()) << "killed too late to prove anything";

      RunResult second =
          home.Run({"--cmd=" + std::string(c.cmd), src, "--to=" + dst}, {.io = GetParam()});
      ASSERT_EQ(second.status, 0) << second.out << second.err;
      // Exactly the source: every file complete with its time and mode, nothing else.
      ExpectSameTree(src, dst);
      ExpectSameTree(dst, src);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(IoBackends, KillRerun, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc::testing
