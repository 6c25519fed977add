// Delete jobs run by the real tvc binary on real trees: plain, read-only entries, wipe and
// three-pass wipe (with the disk's content checked on a loop-mounted image), data that other
// hard links hold, links to outside data, a second run, and no question asked on the console.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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

// The per-file log of the last job (the only one in the log folder).
std::string FileLogOf(const TvcHome& home) {
  std::string text;
  const std::string dir = home.StateDir() + "/Log";
  if (!fs::exists(dir)) return text;
  for (const auto& e : fs::directory_iterator(dir)) text += ReadFile(e.path());
  return text;
}

// The same tree in every case: files at two levels, an empty directory, a file and a
// directory reached through links whose targets lie outside the tree.
void MakeTree(const TvcHome& home, const std::string& src) {
  WriteFile(src + "/a.txt", "alpha");
  WriteFile(src + "/sub/b.bin", std::string(300000, 'b'));
  WriteFile(src + "/sub/deeper/c", "c");
  fs::create_directories(src + "/empty");
  WriteFile(home / "outside/file", "outside file");
  WriteFile(home / "outside/dir/inner", "outside dir");
  fs::create_symlink(home / "outside/file", src + "/link-to-file");
  fs::create_symlink(home / "outside/dir", src + "/sub/link-to-dir");
}

class Delete : public ::testing::TestWithParam<const char*> {
 protected:
  RunResult Tvc(const std::vector<std::string>& args, const RunOptions& extra = {}) {
    RunOptions opt = extra;
    opt.io = GetParam();
    return home_.Run(args, opt);
  }
  void SetIni(const std::string& lines) {
    WriteFile(home_.IniPath(), "[main]\r\nini_version=2\r\n" + lines);
  }
  TvcHome home_;
};

// Each variant removes the whole tree, links as links, and leaves what the links point to;
// the result block counts the files and directories; a second run finds nothing to delete.
TEST_P(Delete, VariantsRemoveTheTreeAndNothingElse) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* ini;
    bool overwrite;  // "OverWrite" appears in the result block
  } cases[] = {
      // A plain delete.
      {"plain", {}, "", false},
      // One overwrite pass.
      {"wipe", {"--wipe_del"}, "", true},
      // Three passes, chosen by the setting.
      {"three-pass wipe", {"--wipe_del"}, "nsa_del=1\r\n", true},
      // The setting alone does not wipe: it only says how.
      {"three-pass setting without wipe", {}, "nsa_del=1\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home_ / "outside");
    const std::string src = home_ / "src";
    MakeTree(home_, src);
    SetIni(c.ini);
    std::vector<std::string> args = {"--cmd=delete"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(src);
    RunResult r = Tvc(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(Exists(src));
    EXPECT_EQ(ReadFile(home_ / "outside/file"), "outside file");
    EXPECT_EQ(ReadFile(home_ / "outside/dir/inner"), "outside dir");
    // Files: a.txt, b.bin, c and the link to a file; directories: src, sub, deeper, empty and
    // the link to a directory.
    EXPECT_TRUE(Has(r.out, "DelFiles   = 4 (5)")) << r.out;
    EXPECT_EQ(Has(r.out, "OverWrite  = "), c.overwrite) << r.out;
    EXPECT_TRUE(Has(r.out, "Result : (ErrFiles : 0 / ErrDirs : 0)")) << r.out;

    // Nothing is left to delete: the missing source is reported, and nothing else changes.
    RunResult again = Tvc(args);
    EXPECT_EQ(again.status, 255);
    EXPECT_TRUE(Has(again.err, "FindFirstFileEx(del)(No such file or directory2) : " + src))
        << again.err;
    EXPECT_EQ(ReadFile(home_ / "outside/file"), "outside file");
    EXPECT_EQ(ReadFile(home_ / "outside/dir/inner"), "outside dir");
  }
}

// Wiping a tree that holds a second name of a file whose first name lies outside the tree:
// the outside name keeps its data, the name inside is removed, and the file log says that the
// data was left.
TEST_P(Delete, WipeLeavesDataThatAnotherNameHolds) {
  const std::string data(200000, 'k');
  WriteFile(home_ / "outside/keep", data);
  fs::create_directories(home_ / "src");
  fs::create_hard_link(home_ / "outside/keep", home_ / "src/second-name");
  WriteFile(home_ / "src/own", "own data");
  RunResult r = Tvc({"--cmd=delete", "--wipe_del", home_ / "src"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(Exists(home_ / "src"));
  EXPECT_TRUE(ReadFile(home_ / "outside/keep") == data) << "the outside name lost its data";
  struct stat st;
  ASSERT_EQ(stat((home_ / "outside/keep").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  const std::string log = FileLogOf(home_);
  EXPECT_TRUE(Has(log, home_ / "src/second-name") && Has(log, "(hard link: not overwritten)"))
      << log;
}

// A console run never asks before deleting, whatever --no_confirm_del says: a question read
// from standard input would find "n" there and keep the files.
TEST_P(Delete, ConsoleRunNeverAsks) {
  for (const char* option : {"", "--no_confirm_del", "--no_confirm_del=false"}) {
    SCOPED_TRACE(option);
    WriteFile(home_ / "src/f", "f");
    std::vector<std::string> args = {"--cmd=delete"};
    if (*option) args.push_back(option);
    args.push_back(home_ / "src");
    RunResult r = Tvc(args, {.wrapper = {"/bin/sh", "-c", "yes n | exec \"$0\" \"$@\""}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(Exists(home_ / "src"));
    EXPECT_FALSE(Has(r.out, "?")) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(IoBackends, Delete, ::testing::Values("uring", "sync"));

// Runs `tvc` as the unprivileged user "nobody", since root passes every permission check.
class DeleteAsNobody : public Delete {
 protected:
  void SetUp() override {
    if (getuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
      GTEST_SKIP() << "needs root and setpriv to switch to an unprivileged user";
  }
  RunResult TvcAsNobody(const std::vector<std::string>& args) {
    return Tvc(args, {.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                  "--clear-groups"}});
  }
  static void GiveToNobody(const std::string& path) {
    for (auto& e : fs::recursive_directory_iterator(path)) lchown(e.path().c_str(), 65534, 65534);
    lchown(path.c_str(), 65534, 65534);
  }
};

// Read-only files and directories of the user's own tree are removed (plain and wiped); the
// directory that holds the source is never changed, so a source there that cannot be removed
// is an error.
TEST_P(DeleteAsNobody, ReadOnlyEntriesAreRemoved) {
  for (const char* wipe : {"", "--wipe_del"}) {
    SCOPED_TRACE(*wipe ? wipe : "plain");
    const std::string src = home_ / "work/src";
    WriteFile(src + "/ro-file", "r");
    WriteFile(src + "/ro-dir/inside", "i");
    WriteFile(src + "/ro-dir/ro-inside", "i");
    WriteFile(src + "/no-access/hidden", "h");
    fs::create_directories(home_.Home());
    GiveToNobody(home_ / "work");
    GiveToNobody(home_.Home());
    ASSERT_EQ(chmod((src + "/ro-file").c_str(), 0444), 0);
    ASSERT_EQ(chmod((src + "/ro-dir/ro-inside").c_str(), 0444), 0);
    ASSERT_EQ(chmod((src + "/ro-dir").c_str(), 0555), 0);
    ASSERT_EQ(chmod((src + "/no-access").c_str(), 0000), 0);
    ASSERT_EQ(chmod(src.c_str(), 0555), 0);
    std::vector<std::string> args = {"--cmd=delete"};
    if (*wipe) args.push_back(wipe);
    args.push_back(src);
    RunResult r = TvcAsNobody(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(Exists(src));
    EXPECT_TRUE(Has(r.out, "DelFiles   = 4 (3)")) << r.out;
  }
  // The directory that holds the source is read-only and not part of the deletion.
  const std::string locked = home_ / "locked";
  WriteFile(locked + "/f", "f");
  GiveToNobody(locked);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  RunResult r = TvcAsNobody({"--cmd=delete", locked + "/f"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(Has(r.err, "DeleteFile(Permission denied13) : " + locked + "/f")) << r.err;
  EXPECT_EQ(ReadFile(locked + "/f"), "f");
  struct stat st;
  ASSERT_EQ(stat(locked.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0555u);
}

INSTANTIATE_TEST_SUITE_P(IoBackends, DeleteAsNobody, ::testing::Values("uring", "sync"));

// An ext4 image mounted through a loop device, so that the disk's content can be read after
// the deletion.
class LoopImage {
 public:
  LoopImage(const std::string& image, const std::string& mountPoint)
      : image_(image), mnt_(mountPoint) {
    fs::create_directories(mnt_);
    const std::string mk = "truncate -s 32M '" + image_ + "' && mkfs.ext4 -q -F '" + image_ +
                           "' >/dev/null 2>&1 && mount -o loop '" + image_ + "' '" + mnt_ +
                           "' 2>/dev/null";
    mounted_ = getuid() == 0 && system(mk.c_str()) == 0;
  }
  ~LoopImage() {
    if (mounted_) Unmount();
  }
  bool mounted() const { return mounted_; }
  const std::string& mnt() const { return mnt_; }
  bool Unmount() {
    mounted_ = false;
    return umount(mnt_.c_str()) == 0;
  }
  // Whether the raw image holds `marker` anywhere (live or freed blocks alike).
  bool ImageHolds(const std::string& marker) const { return Has(ReadFile(image_), marker); }

 private:
  std::string image_, mnt_;
  bool mounted_ = false;
};

// The data of a deleted file is gone from the disk after a wipe, with one or three passes,
// while a plain delete leaves it in the freed blocks (which is what the wipe is for).
TEST_P(Delete, WipeLeavesNoDataOnTheDisk) {
  struct Case {
    const char* what;
    bool wipe;
    const char* ini;
    bool dataOnDisk;
  } cases[] = {
      // A plain delete frees the blocks and leaves the data in them.
      {"plain", false, "", true},
      // One pass overwrites it.
      {"wipe", true, "", false},
      // Three passes overwrite it.
      {"three-pass wipe", true, "nsa_del=1\r\n", false},
  };
  std::string marker;
  for (int i = 0; i < 4096; ++i) marker += "TVC-WIPE-MARKER:" + std::to_string(i) + ";";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = std::to_string(n++);
    LoopImage img(home_ / ("image" + tag), home_ / ("mnt" + tag));
    if (!img.mounted()) GTEST_SKIP() << "cannot mount an ext4 image through a loop device here";
    WriteFile(img.mnt() + "/src/secret", marker);
    WriteFile(img.mnt() + "/src/small", "TVC-SMALL-MARKER");
    sync();
    SetIni(c.ini);
    std::vector<std::string> args = {"--cmd=delete"};
    if (c.wipe) args.push_back("--wipe_del");
    args.push_back(img.mnt() + "/src");
    RunResult r = Tvc(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(Exists(img.mnt() + "/src"));
    ASSERT_TRUE(img.Unmount());
    // A part of the marker, so that a partly overwritten file is found too.
    EXPECT_EQ(img.ImageHolds("TVC-WIPE-MARKER:4000;"), c.dataOnDisk);
    EXPECT_EQ(img.ImageHolds("TVC-WIPE-MARKER:10;"), c.dataOnDisk);
    EXPECT_EQ(img.ImageHolds("TVC-SMALL-MARKER"), c.dataOnDisk);
  }
}

}  // namespace
}  // namespace tvc::testing
