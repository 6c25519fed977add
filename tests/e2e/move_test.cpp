// Move jobs run by the real tvc binary: within one file system and across two (tmpfs to disk),
// a destination that fills up midway, a job interrupted by SIGINT or killed by SIGKILL, and a
// second run. Whatever happens, every source file is either still at its place or complete at
// the destination.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"
#include "tests/helpers/tree_state_posix.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The files below `dir` with their contents (links as "-> target").
std::map<std::string, std::string> Files(const std::string& dir) {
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

// A small tmpfs mounted for the test (unmounted at the end); not mounted without the right to.
class Tmpfs {
 public:
  Tmpfs(const std::string& at, const std::string& size) : at_(at) {
    fs::create_directories(at_);
    mounted_ = mount("tvc-e2e", at_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

class MoveE2E : public ::testing::TestWithParam<const char*> {
 protected:
  RunResult Tvc(const std::vector<std::string>& args) {
    return home_.Run(args, {.io = GetParam()});
  }
  // Every original file is at the source, or complete at the destination.
  void ExpectNothingLost(const std::map<std::string, std::string>& original, const std::string& src,
                         const std::string& dst) {
    auto atSrc = Files(src), atDst = Files(dst);
    for (const auto& [rel, data] : original) {
      bool kept = atSrc.count(rel) && atSrc[rel] == data;
      bool moved = atDst.count(rel) && atDst[rel] == data;
      EXPECT_TRUE(kept || moved) << rel << " is lost";
    }
  }
  std::map<std::string, std::string> MakeTree(const std::string& src, int dirs, int files,
                                              size_t size) {
    std::map<std::string, std::string> m;
    for (int d = 0; d < dirs; ++d)
      for (int f = 0; f < files; ++f) {
        std::string rel = "d" + std::to_string(d) + "/f" + std::to_string(f);
        m[rel] = Pattern(size, d * files + f);
        WriteFile(src + "/" + rel, m[rel]);
      }
    return m;
  }
  TvcHome home_;
};

// move and move_noexist within one file system and from a tmpfs to the disk: the destination
// gets the tree, the source is gone, a second run changes nothing at the destination.
TEST_P(MoveE2E, CommandsWithinAndAcrossFileSystems) {
  Tmpfs tmpfs(home_ / "tmp", "64m");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Case {
    const char* what;
    const char* cmd;
    std::string srcParent;
  } cases[] = {
      {"move, one file system", "move", home_ / "disk"},
      {"move_noexist, one file system", "move_noexist", home_ / "disk"},
      {"move, tmpfs to disk", "move", home_ / "tmp"},
      {"move_noexist, tmpfs to disk", "move_noexist", home_ / "tmp"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = c.srcParent + "/src" + std::to_string(n);
    const std::string dst = home_ / ("dst" + std::to_string(n++));
    auto original = MakeTree(src, 3, 4, 70000);
    WriteFile(src + "/top.txt", "top");
    original["top.txt"] = "top";
    fs::create_symlink("top.txt", src + "/link");
    original["link"] = "-> top.txt";
    RunResult r = Tvc({"--cmd=" + std::string(c.cmd), src, "--to=" + dst + "/"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(Exists(src));
    const std::string moved = dst + "/" + fs::path(src).filename().string();
    EXPECT_EQ(Files(moved), original);
    EXPECT_TRUE(Has(r.out, "DelFiles   = 14 (4)")) << r.out;
    // Again: the source is gone (an error), the destination stays as it is.
    RunResult again = Tvc({"--cmd=" + std::string(c.cmd), src, "--to=" + dst + "/"});
    EXPECT_EQ(again.status, 255);
    EXPECT_EQ(Files(moved), original);
  }
}

// A move with --verify: every copy is read back and proven before its source goes; the result
// block shows both the verification and the removals.
// Within one file system a verified move renames (nothing is copied, so nothing is verified);
// TVC_MOVE=copy makes it copy and verify there too.
TEST_P(MoveE2E, VerifiedMoveRemovesProvenSources) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    const char* verified;
  } cases[] = {
      {"copied", {"TVC_MOVE=copy"}, "VerifyFiles= 6"},
      {"renamed", {}, "VerifyFiles= 0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = home_ / "src", dst = home_ / ("dst" + std::to_string(n++));
    auto original = MakeTree(src, 2, 3, 70000);
    RunResult r = home_.Run({"--cmd=move", "--verify", src, "--to=" + dst + "/"},
                            {.env = c.env, .io = GetParam()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(Exists(src));
    EXPECT_EQ(Files(dst + "/src"), original);
    EXPECT_TRUE(Has(r.out, c.verified)) << r.out;
    EXPECT_TRUE(Has(r.out, "DelFiles   = 6 (3)")) << r.out;
  }
}

// A destination that fills up midway (a 1 MiB tmpfs): the job stops, the files that did not
// fit stay at the source with their data, the ones that fit are moved.
TEST_P(MoveE2E, FullDestinationKeepsEveryUncopiedSource) {
  Tmpfs small(home_ / "small", "1m");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string src = home_ / "src";
  auto original = MakeTree(src, 2, 6, 150000);  // 1.8 MB in all
  RunResult r = Tvc({"--cmd=move", src, "--to=" + (home_ / "small/")});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(Has(r.err, "No space left on device")) << r.err;
  ExpectNothingLost(original, src, home_ / "small/src");
  EXPECT_TRUE(Exists(src));
  EXPECT_FALSE(Files(src).empty());
}

// SIGINT stops the job (status 255) and SIGKILL ends it at once: either way every source file
// is still at its place or complete at the destination, and a second run moves the rest. The
// copy path (TVC_MOVE=copy: within one file system the tree would be renamed at once).
TEST_P(MoveE2E, InterruptedOrKilledMoveLosesNothing) {
  for (int sig : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGKILL");
    const std::string src = home_ / ("src" + std::to_string(sig));
    const std::string dst = home_ / ("dst" + std::to_string(sig));
    auto original = MakeTree(src, 12, 20, 20000);
    // Slowed down, so that the signal lands in the middle.
    pid_t pid = home_.Start({"--cmd=move", "--speed=5", src, "--to=" + dst + "/"},
                            {.env = {"TVC_MOVE=copy"}, .io = GetParam()});
    // Wait until some sources are gone.
    for (int i = 0; i < 3000 && Files(src).size() + 5 > original.size(); ++i) usleep(10000);
    kill(pid, sig);
    RunResult r = home_.Wait(pid);
    if (sig == SIGINT) {
      EXPECT_EQ(r.status, 255) << r.out << r.err;
    } else {
      EXPECT_EQ(r.status, 256 + SIGKILL);
    }
    EXPECT_TRUE(Exists(src)) << "the job ended before the signal";
    ExpectNothingLost(original, src, dst + "/" + fs::path(src).filename().string());
    RunResult again = Tvc({"--cmd=move", src, "--to=" + dst + "/"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_FALSE(Exists(src));
    EXPECT_EQ(Files(dst + "/" + fs::path(src).filename().string()), original);
  }
}

INSTANTIATE_TEST_SUITE_P(IoBackends, MoveE2E, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc::testing
