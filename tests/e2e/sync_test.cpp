// Sync jobs run by the real tvc binary on real trees: destinations with extra files, nested
// extra directories with read-only entries, entries of another kind both ways, excluded
// entries, links to outside data, the deletion pass first or not, a second run, sync_update
// with a newer destination file, and a source subdirectory that cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_state_posix.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Sync : public ::testing::TestWithParam<const char*> {
 protected:
  RunResult Tvc(const std::vector<std::string>& args, const RunOptions& extra = {}) {
    RunOptions opt = extra;
    opt.io = GetParam();
    return home_.Run(args, opt);
  }
  void SetIni(const std::string& lines) {
    WriteFile(home_.IniPath(), "[main]\r\nini_version=2\r\n" + lines);
  }
  void Unlock(const std::string& dir) {
    if (!Exists(dir)) return;
    chmod(dir.c_str(), 0755);
    for (auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_directory() && !e.is_symlink()) chmod(e.path().c_str(), 0755);
  }
  TvcHome home_;
};

// The source, and a destination that differs from it in every way a sync repairs.
void MakeTrees(const TvcHome& home) {
  const std::string src = home / "src", dst = home / "dst";
  WriteFile(src + "/a.txt", "new text");
  WriteFile(src + "/same", "same");
  WriteFile(src + "/sub/b", std::string(70000, 'b'));
  WriteFile(src + "/fileThere", "a file where a directory is");
  WriteFile(src + "/dirThere/in", "a directory where a file is");
  WriteFile(src + "/x.keep", "source twin of an excluded name");
  WriteFile(dst + "/a.txt", "old");
  SetMtime(src + "/a.txt", 1700000000);
  SetMtime(dst + "/a.txt", 1600000000);
  WriteFile(dst + "/same", "same");
  SetMtime(src + "/same", 1600000000);
  SetMtime(dst + "/same", 1600000000);
  WriteFile(dst + "/extra", std::string(1000, 'e'));
  WriteFile(dst + "/sub/extra2", "e2");
  // A nested extra tree with read-only entries.
  WriteFile(dst + "/gone/ro-file", "r");
  WriteFile(dst + "/gone/inner/ro-inner", "ri");
  chmod((dst + "/gone/ro-file").c_str(), 0444);
  chmod((dst + "/gone/inner/ro-inner").c_str(), 0444);
  chmod((dst + "/gone/inner").c_str(), 0555);
  // Entries of the other kind.
  WriteFile(dst + "/fileThere/inside", "i");
  WriteFile(dst + "/dirThere", "f");
  // Excluded: they stay.
  WriteFile(dst + "/only.keep", "excluded, stays");
  WriteFile(dst + "/cache/data", "excluded directory, stays");
  // Links to outside data.
  WriteFile(home / "outside/file", "outside file");
  WriteFile(home / "outside/dir/inner", "outside dir");
  fs::create_symlink(home / "outside/file", dst + "/link-to-file");
  fs::create_symlink(home / "outside/dir", dst + "/link-to-dir");
  fs::create_symlink(home / "outside/dir", dst + "/gone/link-inside");
}

// sync and sync_update, the deletion pass after or before copying: the destination becomes
// the source except for what the filter excludes; links go as links; the result block counts
// the removals; a second run changes nothing.
TEST_P(Sync, CommandsRepairTheDestinationAndASecondRunChangesNothing) {
  struct Case {
    const char* what;
    const char* cmd;
    const char* ini;
    const char* deleted;  // the result block's count
  } cases[] = {
      // sync, removals after each level
      {"sync", "--cmd=sync", "", "DelFiles   = 7 (5)"},
      // sync with the deletion pass first, which also removes the file that is replaced
      {"sync, deletion first", "--cmd=sync", "del_sync=1\r\n", "DelFiles   = 8 (5)"},
      // sync_update, removals after each level
      {"sync_update", "--cmd=sync_update", "", "DelFiles   = 7 (5)"},
      // sync_update with the deletion pass first, and an estimate
      {"sync_update, deletion first, estimated", "--cmd=sync_update",
       "del_sync=1\r\nestimate_mode=1\r\n", "DelFiles   = 8 (5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Unlock(home_ / "dst");
    fs::remove_all(home_ / "dst");
    fs::remove_all(home_ / "src");
    fs::remove_all(home_ / "outside");
    MakeTrees(home_);
    SetIni(c.ini);
    const std::vector<std::string> args = {c.cmd, "--exclude=*.keep;cache/", home_ / "src",
                                           "--to=" + (home_ / "dst")};
    RunResult r = Tvc(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::map<std::string, std::string> want = Tree(home_ / "src");
    want.erase("x.keep");  // excluded: not copied
    want["only.keep"] = "excluded, stays";
    want["cache"] = "<dir>";
    want["cache/data"] = "excluded directory, stays";
    EXPECT_EQ(Tree(home_ / "dst"), want);
    EXPECT_EQ(Tree(home_ / "outside"),
              (std::map<std::string, std::string>{
                  {"file", "outside file"}, {"dir", "<dir>"}, {"dir/inner", "outside dir"}}));
    // Files: extra, sub/extra2, gone/ro-file, gone/inner/ro-inner, fileThere/inside, dirThere,
    // link-to-file; directories: gone, gone/inner, gone/link-inside, fileThere, link-to-dir.
    EXPECT_TRUE(Has(r.out, c.deleted)) << r.out;
    EXPECT_TRUE(Has(r.out, "Result : (ErrFiles : 0 / ErrDirs : 0)")) << r.out;

    RunResult again = Tvc(args);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_FALSE(Has(again.out, "DelFiles")) << again.out;
    EXPECT_TRUE(Has(again.out, "TotalFiles = 0 (0)")) << again.out;
    EXPECT_EQ(Tree(home_ / "dst"), want);
  }
}

// sync_update keeps a destination file newer than its source (neither replaced nor removed);
// sync replaces it, since it differs.
TEST_P(Sync, SyncUpdateKeepsANewerDestinationFile) {
  WriteFile(home_ / "src/f", "source");
  SetMtime(home_ / "src/f", 1600000000);
  for (const char* cmd : {"--cmd=sync_update", "--cmd=sync"}) {
    SCOPED_TRACE(cmd);
    WriteFile(home_ / "dst/f", "newer destination");
    SetMtime(home_ / "dst/f", 1700000000);
    RunResult r = Tvc({cmd, home_ / "src", "--to=" + (home_ / "dst")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(home_ / "dst/f"),
              std::string(cmd) == "--cmd=sync" ? "source" : "newer destination");
  }
}

// Runs `tvc` as the unprivileged user "nobody", since root passes every permission check.
class SyncAsNobody : public Sync {
 protected:
  void SetUp() override {
    if (getuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "needs root and setpriv to switch to an unprivileged user";
  }
  void TearDown() override { Unlock(home_ / "work"); }
  RunResult TvcAsNobody(const std::vector<std::string>& args) {
    return Tvc(args, {.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                  "--clear-groups"}});
  }
  static void GiveToNobody(const std::string& path) {
    for (auto& e : fs::recursive_directory_iterator(path)) lchown(e.path().c_str(), 65534, 65534);
    lchown(path.c_str(), 65534, 65534);
  }
};

// A source subdirectory that cannot be read is an error, and its destination counterpart keeps
// everything (nothing there is "missing at the source"); the rest is synchronised. The same
// holds with the deletion pass first.
TEST_P(SyncAsNobody, UnreadableSourceDirectoryKeepsItsDestination) {
  for (const char* ini : {"", "del_sync=1\r\n"}) {
    SCOPED_TRACE(*ini ? "deletion first" : "removals after copying");
    Unlock(home_ / "work");
    fs::remove_all(home_ / "work");
    const std::string src = home_ / "work/src", dst = home_ / "work/dst";
    WriteFile(src + "/ok", "ok");
    WriteFile(src + "/locked/s", "s");
    WriteFile(dst + "/locked/s", "s");
    WriteFile(dst + "/locked/only-here", "keep");
    WriteFile(dst + "/extra", "goes");
    fs::create_directories(home_.Home());
    GiveToNobody(home_ / "work");
    GiveToNobody(home_.Home());
    ASSERT_EQ(chmod((src + "/locked").c_str(), 0000), 0);
    SetIni(ini);
    RunResult r = TvcAsNobody({"--cmd=sync", src, "--to=" + dst});
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_TRUE(Has(r.err, "Permission denied13) : " + src + "/locked")) << r.err;
    EXPECT_EQ(ReadFile(dst + "/locked/only-here"), "keep");
    EXPECT_EQ(ReadFile(dst + "/locked/s"), "s");
    EXPECT_EQ(ReadFile(dst + "/ok"), "ok");
    EXPECT_FALSE(Exists(dst + "/extra"));
  }
}

INSTANTIATE_TEST_SUITE_P(IoBackends, Sync, ::testing::Values("uring", "sync"));
INSTANTIATE_TEST_SUITE_P(IoBackends, SyncAsNobody, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc::testing
