// End-to-end smoke tests of the real program, written once for both systems: on Linux they run
// the native binary, in the Windows build they run tvc.exe under Wine. Options are given with
// the prefix of the host ("/name" on Windows, "--name" on POSIX).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/version.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/path_style.h"
#include "platform/time.h"
#include "tests/helpers/process.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"

namespace tvc {
namespace {

using testing::ExpectSameTree;
using testing::Pattern;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string Opt(const std::string& text) {
  return (platform::kSlashOptions ? "/" : "--") + text;
}

// One installation of the program with a home of its own. On Windows the settings live beside
// the executable, so each test runs a copy of tvc.exe in its own directory; on POSIX the XDG
// directories point into the test's directory.
class Program {
 public:
  Program() {
    std::string binary = TVC_BINARY_PATH;
    if (platform::kSlashOptions) {
      exe_ = dir_ / "tvc.exe";
      WriteFile(exe_, ReadFile(binary));
      iniPath_ = dir_ / "Tarvo2.ini";
    } else {
      exe_ = binary;
      options_.env = {{"XDG_CONFIG_HOME", dir_ / "config"}, {"XDG_STATE_HOME", dir_ / "state"}};
      iniPath_ = platform::AppendPath(dir_ / "config", "tvc/Tarvo2.ini");
    }
  }

  testing::ProcessResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), exe_);
    testing::ProcessResult r = testing::RunProcess(args, options_);
    EXPECT_TRUE(r.started) << exe_;
    EXPECT_FALSE(r.timedOut) << "the program did not end";
    return r;
  }

  const std::string& iniPath() const { return iniPath_; }

 private:
  TempDir dir_;
  std::string exe_;
  std::string iniPath_;
  testing::ProcessOptions options_;
};

// The version and help texts print and end with success, with either option prefix.
TEST(Smoke, VersionAndHelp) {
  Program tvc;
  for (const std::string& arg : {Opt("version"), std::string("--version")}) {
    auto r = tvc.Run({arg});
    EXPECT_EQ(r.status, 0) << arg;
    EXPECT_NE(r.out.find(std::string("tvc ver") + kVersion), std::string::npos) << r.out;
  }
  auto help = tvc.Run({Opt("help")});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: tvc", 0), 0u) << help.out;
}

// An unknown option is refused by name, with the failure status, and nothing is copied.
TEST(Smoke, RefusedOption) {
  Program tvc;
  TempDir work;
  WriteFile(work / "src/a", "a");
  auto r = tvc.Run({Opt("bogus_option"), work / "src", Opt("to=") + (work / "dst")});
  EXPECT_EQ(r.status, testing::kFailureStatus);
  EXPECT_NE(r.err.find(Opt("bogus_option") + " is not recognized"), std::string::npos) << r.err;
  EXPECT_FALSE(platform::PathExists(work / "dst"));
}

// The first run creates the ini file with every default, UTF-8 with CR LF line ends, where the
// settings of this system live.
TEST(Smoke, IniFileCreatedWithCrLf) {
  Program tvc;
  ASSERT_EQ(tvc.Run({Opt("version")}).status, 0);
  std::string ini = ReadFile(tvc.iniPath());
  ASSERT_FALSE(ini.empty()) << "no ini file at " << tvc.iniPath();
  EXPECT_EQ(ini.rfind("[main]\r\n", 0), 0u);
  EXPECT_NE(ini.find("bufsize="), std::string::npos);
  for (size_t i = 0; i < ini.size(); ++i) {
    if (ini[i] == '\n') {
      ASSERT_TRUE(i > 0 && ini[i - 1] == '\r') << "bare LF at byte " << i;
    }
  }
}

// A tree of small, medium and large files (the large ones go through non-buffered, queued
// I/O), an empty directory and a non-ASCII name.
void MakeSourceTree(const std::string& src) {
  WriteFile(platform::AppendPath(src, "small.txt"), "hello\n");
  WriteFile(platform::AppendPath(src, "empty"), "");
  WriteFile(platform::AppendPath(src, "sub/medium.bin"), Pattern(700 * 1024 + 3, 1));
  WriteFile(platform::AppendPath(src, "sub/deep/large.bin"), Pattern(9 * 1024 * 1024 + 17, 2));
  WriteFile(platform::AppendPath(src, "sub/\xc3\xa9t\xc3\xa9.txt"), "summer");
  ASSERT_TRUE(platform::MakeDirectories(platform::AppendPath(src, "emptydir")).ok());
  // An old time with sub-second digits: it must arrive to the 100 ns.
  ASSERT_TRUE(
      platform::SetPathTimes(platform::AppendPath(src, "small.txt"), -1, 130000000001234567).ok());
}

// "diff" copies a new tree whole (content, sizes, times), then only what changed; "force_copy"
// copies everything again and leaves the same tree.
TEST(Smoke, CopyTreeDiffThenForce) {
  Program tvc;
  TempDir work;
  std::string src = work / "src";
  MakeSourceTree(src);
  std::string dstArg = Opt("to=") + platform::WithTrailingSep(work / "dst");
  auto first = tvc.Run({Opt("cmd=diff"), src, dstArg});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  std::string copied = platform::AppendPath(work / "dst", "src");
  ExpectSameTree(src, copied);

  // A changed file of equal size and a newer time is copied again by diff.
  std::string small = platform::AppendPath(src, "small.txt");
  WriteFile(small, "HELLO\n");
  ASSERT_TRUE(platform::SetPathTimes(small, -1, platform::NowFileTime()).ok());
  auto second = tvc.Run({Opt("cmd=diff"), src, dstArg});
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(ReadFile(platform::AppendPath(copied, "small.txt")), "HELLO\n");
  ExpectSameTree(src, copied);

  auto forced = tvc.Run({Opt("cmd=force_copy"), src, dstArg});
  ASSERT_EQ(forced.status, 0) << forced.out << forced.err;
  ExpectSameTree(src, copied);
  ExpectSameTree(copied, src);  // nothing extra at the destination
}

// Flips one byte of `path`, keeping its size and last-write time: only its digest tells.
void ChangeOneByteKeepingTime(const std::string& path, size_t at) {
  auto meta = platform::GetMeta(path, true);
  ASSERT_TRUE(meta.ok()) << path;
  std::string d = ReadFile(path);
  ASSERT_LT(at, d.size());
  d[at] ^= 0x20;
  WriteFile(path, d);
  ASSERT_TRUE(platform::SetPathTimes(path, -1, meta->lastWriteTime).ok());
}

// A copy with verification (full, by default) reads every copy back and proves it; the verify
// command then compares the two trees by digest, and fails, naming the file, once one copy has one
// byte changed behind the program's back.
TEST(Smoke, CopyWithVerifyThenVerifyCommand) {
  Program tvc;
  TempDir work;
  std::string src = work / "src";
  MakeSourceTree(src);
  std::string dstArg = Opt("to=") + platform::WithTrailingSep(work / "dst");
  auto copy = tvc.Run({Opt("cmd=diff"), Opt("verify"), src, dstArg});
  ASSERT_EQ(copy.status, 0) << copy.out << copy.err;
  EXPECT_NE(copy.out.find("Verify)"), std::string::npos) << copy.out;
  EXPECT_NE(copy.out.find("VerifyFiles= 5"), std::string::npos) << copy.out;
  std::string copied = platform::AppendPath(work / "dst", "src");
  ExpectSameTree(src, copied);

  auto same = tvc.Run({Opt("cmd=verify"), src, dstArg});
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_NE(same.out.find("VerifyFiles= 5"), std::string::npos) << same.out;

  std::string medium = platform::AppendPath(copied, "sub/medium.bin");
  ChangeOneByteKeepingTime(medium, 500000);
  auto bad = tvc.Run({Opt("cmd=verify"), src, dstArg});
  EXPECT_EQ(bad.status, testing::kFailureStatus) << bad.out << bad.err;
  EXPECT_NE(bad.out.find("medium.bin !!"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("(ErrFiles : 1 / ErrDirs : 0)"), std::string::npos) << bad.out;
}

// Move takes a tree across (the copy identical to what the source was, the source gone), and
// delete then removes the moved tree, a read-only file included.
TEST(Smoke, MoveThenDelete) {
  Program tvc;
  TempDir work;
  std::string src = work / "src";
  MakeSourceTree(src);
  // A copy made first is what the moved tree must be (times included).
  auto keep = tvc.Run({Opt("cmd=diff"), src, Opt("to=") + platform::WithTrailingSep(work / "ref")});
  ASSERT_EQ(keep.status, 0) << keep.out << keep.err;
  std::string reference = platform::AppendPath(work / "ref", "src");
  std::string dstArg = Opt("to=") + platform::WithTrailingSep(work / "dst");
  auto move = tvc.Run({Opt("cmd=move"), src, dstArg});
  ASSERT_EQ(move.status, 0) << move.out << move.err;
  EXPECT_FALSE(platform::PathExists(src));
  std::string moved = platform::AppendPath(work / "dst", "src");
  ExpectSameTree(reference, moved);

  std::string readOnly = platform::AppendPath(moved, "small.txt");
  ASSERT_TRUE(platform::SetPathMode(readOnly, 0444).ok());
  auto del = tvc.Run({Opt("cmd=delete"), moved});
  EXPECT_EQ(del.status, 0) << del.out << del.err;
  EXPECT_FALSE(platform::PathExists(moved));
  EXPECT_NE(del.out.find("(ErrFiles : 0 / ErrDirs : 0)"), std::string::npos) << del.out;
}

}  // namespace
}  // namespace tvc
