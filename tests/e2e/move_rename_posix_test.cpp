// Moves within one file system run by the real tvc binary: entries are renamed (the same inode
// at the destination), the result block reads as for a copied and removed move, the overwrite
// rules hold where the destination exists, a killed move loses nothing and a second run
// finishes it, and a move to another file system still copies.
#include <gtest/gtest.h>
#include <signal.h>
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

ino_t Inode(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

dev_t Device(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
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

// The lines of the result block that count entries and bytes (not times or speeds).
std::vector<std::string> CountLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(pos, end - pos);
    for (const char* key :
         {"TotalRead", "TotalWrite", "TotalFiles", "TotalDel", "DelFiles", "SkipFiles", "ErrFiles"})
      if (line.rfind(key, 0) == 0) lines.push_back(line.substr(0, line.find("  (")));
    pos = end + 1;
  }
  return lines;
}

class MoveRenameE2E : public ::testing::TestWithParam<const char*> {
 protected:
  RunResult Tvc(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    return home_.Run(args, {.env = std::move(env), .io = GetParam()});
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

// A tree moved within one file system is renamed: files and directories keep their inodes, and
// the result block counts what a copied and removed move (TVC_MOVE=copy) counts.
TEST_P(MoveRenameE2E, MoveWithinOneFileSystemRenames) {
  std::map<std::string, std::string> counts[2];
  std::vector<std::string> results[2];
  for (int copy = 1; copy >= 0; --copy) {
    SCOPED_TRACE(copy ? "copied" : "renamed");
    const std::string src = home_ / "src", dst = home_ / ("dst" + std::to_string(copy));
    auto original = MakeTree(src, 3, 4, 70000);
    fs::create_symlink("d0/f0", src + "/link");
    original["link"] = "-> d0/f0";
    const ino_t fileIno = Inode(src + "/d1/f2"), dirIno = Inode(src + "/d2");
    RunResult r =
        Tvc({"--cmd=move", src, "--to=" + dst + "/"},
            copy ? std::vector<std::string>{"TVC_MOVE=copy"} : std::vector<std::string>{});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(Exists(src));
    EXPECT_EQ(Files(dst + "/src"), original);
    EXPECT_EQ(Inode(dst + "/src/d1/f2") == fileIno, !copy);
    EXPECT_EQ(Inode(dst + "/src/d2") == dirIno, !copy);
    EXPECT_NE(r.out.find("DelFiles   = 13 (4)"), std::string::npos) << r.out;
    results[copy] = CountLines(r.out);
  }
  EXPECT_FALSE(results[0].empty());
  EXPECT_EQ(results[0], results[1]);
}

// Where the destination holds part of the tree: move replaces existing files by renaming the
// sources over them, move_noexist keeps every source whose name exists there.
TEST_P(MoveRenameE2E, PartlyExistingDestination) {
  struct Case {
    const char* cmd;
    bool replaces;
  } cases[] = {{"move", true}, {"move_noexist", false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    const std::string src = home_ / ("src" + std::to_string(n));
    const std::string dst = home_ / ("dst" + std::to_string(n++));
    WriteFile(src + "/d/old", "source");
    WriteFile(src + "/d/new", "new");
    WriteFile(src + "/e/x", "x");
    const std::string moved = dst + "/" + fs::path(src).filename().string();
    WriteFile(moved + "/d/old", "destination");
    const ino_t oldIno = Inode(src + "/d/old"), newIno = Inode(src + "/d/new");
    RunResult r = Tvc({"--cmd=" + std::string(c.cmd), src, "--to=" + dst + "/"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Inode(moved + "/d/new"), newIno);
    EXPECT_EQ(ReadFile(moved + "/e/x"), "x");
    EXPECT_FALSE(Exists(src + "/d/new"));
    EXPECT_FALSE(Exists(src + "/e"));
    if (c.replaces) {
      EXPECT_EQ(ReadFile(moved + "/d/old"), "source");
      EXPECT_EQ(Inode(moved + "/d/old"), oldIno);
      EXPECT_FALSE(Exists(src));
    } else {
      EXPECT_EQ(ReadFile(moved + "/d/old"), "destination");
      EXPECT_EQ(ReadFile(src + "/d/old"), "source");
    }
  }
}

// A move killed in the middle (SIGKILL) loses nothing: each entry is at its source or whole at
// the destination; a second run moves the rest.
TEST_P(MoveRenameE2E, KilledMoveLosesNothingAndASecondRunFinishes) {
  const std::string src = home_ / "src", dst = home_ / "dst";
  auto original = MakeTree(src, 60, 10, 100);
  // Every directory exists at the destination, so that the files are renamed one level at a
  // time; the slowest speed holds the job at each level.
  for (int d = 0; d < 60; ++d) fs::create_directories(dst + "/src/d" + std::to_string(d));
  pid_t pid =
      home_.Start({"--cmd=move", "--speed=1", src, "--to=" + dst + "/"}, {.io = GetParam()});
  for (int i = 0; i < 3000 && Files(src).size() + 5 > original.size(); ++i) usleep(10000);
  kill(pid, SIGKILL);
  RunResult r = home_.Wait(pid);
  EXPECT_EQ(r.status, 256 + SIGKILL);
  ASSERT_TRUE(Exists(src)) << "the job ended before the signal";
  auto atSrc = Files(src), atDst = Files(dst + "/src");
  EXPECT_LT(atSrc.size(), original.size());
  for (const auto& [rel, data] : original) {
    const bool kept = atSrc.count(rel) && atSrc[rel] == data;
    const bool moved = atDst.count(rel) && atDst[rel] == data;
    EXPECT_TRUE(kept != moved) << rel << (kept ? " is in both places" : " is lost");
  }
  RunResult again = Tvc({"--cmd=move", src, "--to=" + dst + "/"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_FALSE(Exists(src));
  EXPECT_EQ(Files(dst + "/src"), original);
}

// A move from another file system (a tmpfs in /dev/shm) to the disk cannot rename: it copies
// and removes, and the copies are new files of the destination's file system.
TEST_P(MoveRenameE2E, MoveAcrossFileSystemsCopies) {
  if (Device("/dev/shm") == 0 || Device("/dev/shm") == Device(home_.path()))
    GTEST_SKIP() << "/dev/shm is not another file system here";
  TempDir shm("/dev/shm");
  const std::string src = shm / "src", dst = home_ / "dst";
  auto original = MakeTree(src, 2, 3, 50000);
  RunResult r = Tvc({"--cmd=move", src, "--to=" + dst + "/"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(Exists(src));
  EXPECT_EQ(Files(dst + "/src"), original);
  EXPECT_EQ(Device(dst + "/src/d0/f0"), Device(home_.path()));
  EXPECT_NE(r.out.find("DelFiles   = 6 (3)"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(IoBackends, MoveRenameE2E, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc::testing
