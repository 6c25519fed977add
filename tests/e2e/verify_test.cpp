// Verification through the real program: copies with --verify of every size class, the verify
// command comparing two trees, the records stored with --verifyinfo and checked later by
// verify_read and verify_check, and a volume that keeps no user extended attributes.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"
#include "tests/helpers/tree_state_posix.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

std::string Xxh3Hex(const std::string& data) {
  TDigest d;
  uint8_t v[kMaxDigestSize];
  EXPECT_TRUE(d.Init(DigestType::XXH3) && d.Update(data.data(), data.size()) && d.GetVal(v));
  return DigestToHex(DigestType::XXH3, v);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Changes one byte of a file in place, keeping its size and last-write time.
void ChangeOneByte(const std::string& path, size_t at) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  std::string d = ReadFile(path);
  d[at] ^= 0x20;
  WriteFile(path, d);
  struct timespec ts[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

class VerifyE2E : public ::testing::TestWithParam<const char*> {
 protected:
  RunResult Tvc(const std::vector<std::string>& args) {
    return home_.Run(args, {.io = GetParam()});
  }
  // Settings of the [main] section (verifyMode, hash_mode3, ...).
  void Settings(const std::string& lines) {
    WriteFile(home_.IniPath(), "[main]\r\nini_version=2\r\n" + lines);
  }
  TvcHome home_;
};

// A copy with --verify of every size class (empty, around one page, the ring size and several
// ring sizes) arrives intact and every file is proven: conventional and full verification, each
// file's record carries the digest of its data, and the result block has the verify lines.
TEST_P(VerifyE2E, CopyWithVerifyEverySizeClass) {
  const int64_t ring = 17 << 20;  // --bufsize=17
  const std::vector<std::pair<std::string, int64_t>> files = {
      {"empty", 0},     {"one", 1},       {"page-1", 4095},       {"page", 4096},
      {"page+1", 4097}, {"d/ring", ring}, {"d/ring+1", ring + 1}, {"d/e/rings", 3 * ring + 4097},
  };
  std::vector<std::string> digests;
  int seed = 1;
  for (const auto& [name, size] : files) {
    std::string data = Pattern(static_cast<size_t>(size), seed++);
    WriteFile(home_ / ("src/" + name), data);
    digests.push_back(Xxh3Hex(data));
  }
  struct Case {
    const char* verifyMode;
    const char* jobText;
    int64_t readFactor;  // full verification reads the sources back as well
  } cases[] = {
      // Conventional: the digest taken while reading against the copy read back.
      {"0", "(with Verify)", 1},
      // Full: both the source and the copy are read back.
      {"1", "(with PerfectVerify)", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jobText);
    fs::remove_all(home_ / "dst");
    Settings(std::string("verifyMode=") + c.verifyMode + "\r\n");
    RunResult r = Tvc({"--verify", "--bufsize=17", "--filelog=" + (home_ / "v.log"),
                       "--no_progress", home_ / "src", "--to=" + (home_ / "dst")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ExpectSameTree(home_ / "src", home_ / "dst");
    EXPECT_NE(r.out.find(c.jobText), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("VerifyFiles= 8\n"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find("VerifyRead = " + std::string(c.readFactor == 1 ? "85" : "170") + " MiB\n"),
        std::string::npos)
        << r.out;
    std::string log = ReadFile(home_ / "v.log");
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string& name = files[i].first;
      EXPECT_NE(log.find((home_ / ("dst/" + name)) + "   <"), std::string::npos) << name;
      EXPECT_NE(log.find(" xxh3=" + digests[i] + ">"), std::string::npos) << name << log;
    }
    fs::remove(home_ / "v.log");
  }
}

// The verify command compares two existing trees by digest without copying: equal trees
// pass; one changed byte (same size and time) fails the run and names the file.
TEST_P(VerifyE2E, VerifyCommandComparesTrees) {
  WriteFile(home_ / "src/a", Pattern(300000, 1));
  WriteFile(home_ / "src/sub/b", "bee");
  ASSERT_EQ(Tvc({"--no_progress", home_ / "src", "--to=" + (home_ / "dst")}).status, 0);
  const std::vector<std::string> verify = {"--cmd=verify", "--no_progress", home_ / "src",
                                           "--to=" + (home_ / "dst")};
  RunResult ok = Tvc(verify);
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_NE(ok.out.find(" VerifyOK " + (home_ / "dst/a") + "   <"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find(" VerifyOK " + (home_ / "dst/sub/b") + "   <"), std::string::npos);
  EXPECT_NE(ok.out.find("VerifyFiles= 2\n"), std::string::npos) << ok.out;

  ChangeOneByte(home_ / "dst/a", 123456);
  RunResult bad = Tvc(verify);
  EXPECT_EQ(bad.status, 255) << bad.out;
  EXPECT_NE(bad.out.find(" " + (home_ / "dst/a") + " !!"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find(" VerifyOK " + (home_ / "dst/sub/b")), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("(ErrFiles : 1 / ErrDirs : 0)"), std::string::npos) << bad.out;
}

// A file only at the destination is named in the listing, unless the filter leaves its name
// out: what a filter excludes is outside the comparison on both sides.
TEST_P(VerifyE2E, VerifyCommandNamesDestinationOnlyFilesTheFilterKeeps) {
  WriteFile(home_ / "src/a", "a");
  WriteFile(home_ / "src/only.tmp", "source only, excluded");
  ASSERT_EQ(Tvc({"--no_progress", home_ / "src", "--to=" + (home_ / "dst")}).status, 0);
  fs::remove(home_ / "dst/only.tmp");
  WriteFile(home_ / "dst/extra.txt", "extra");
  WriteFile(home_ / "dst/skip.tmp", "skip");
  RunResult r = Tvc({"--cmd=verify", "--no_progress", "--exclude=*.tmp", home_ / "src",
                     "--to=" + (home_ / "dst")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(home_ / "dst/extra.txt"), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, "(only at the destination)"), 1u) << r.out;
  EXPECT_EQ(r.out.find("skip.tmp"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("only.tmp"), std::string::npos) << r.out;
}

// Records stored with --verifyinfo: verify_read shows every file's record; verify_check
// recomputes every digest and passes on an untouched tree; after one byte of one file changed
// it fails, naming that file, while the others still pass.
TEST_P(VerifyE2E, VerifyReadThenCheck) {
  WriteFile(home_ / "src/a", Pattern(2 << 20, 1));
  WriteFile(home_ / "src/sub/b", Pattern(5000, 2));
  WriteFile(home_ / "src/empty", "");
  RunResult copy =
      Tvc({"--verify", "--verifyinfo", "--no_progress", home_ / "src", "--to=" + (home_ / "dst")});
  ASSERT_EQ(copy.status, 0) << copy.out;

  RunResult read = Tvc({"--cmd=verify_read", "--no_progress", home_ / "dst"});
  EXPECT_EQ(read.status, 0) << read.out;
  EXPECT_NE(read.out.find((home_ / "dst") + "/:\n"), std::string::npos) << read.out;
  EXPECT_NE(read.out.find("  Info: a : {done="), std::string::npos) << read.out;
  EXPECT_NE(read.out.find(", size=5000, xxh3=" + Xxh3Hex(Pattern(5000, 2)) + "}\n"),
            std::string::npos)
      << read.out;
  EXPECT_EQ(Count(read.out, "  Info: "), 3u) << read.out;

  const std::vector<std::string> check = {"--cmd=verify_check", "--no_progress", home_ / "dst"};
  RunResult good = Tvc(check);
  EXPECT_EQ(good.status, 0) << good.out;
  EXPECT_EQ(Count(good.out, "  VerifyOK: "), 3u) << good.out;

  ChangeOneByte(home_ / "dst/sub/b", 4999);
  RunResult bad = Tvc(check);
  EXPECT_EQ(bad.status, 255) << bad.out;
  EXPECT_NE(bad.out.find("  VerifyNG: b : {done="), std::string::npos) << bad.out;
  // The per-file record names the file with its path and the digest it has now.
  std::string now = ReadFile(home_ / "dst/sub/b");
  EXPECT_NE(bad.out.find(" " + (home_ / "dst/sub/b") + " !!   <"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("xxh3=" + Xxh3Hex(now) + ">"), std::string::npos) << bad.out;
  EXPECT_EQ(Count(bad.out, "  VerifyOK: "), 2u) << bad.out;
  EXPECT_NE(bad.out.find("(ErrFiles : 1 / ErrDirs : 0)"), std::string::npos) << bad.out;
}

// A volume without user extended attributes (ramfs) keeps no records: a copy with
// --verifyinfo says so once for the whole job, not once per file, and is still verified;
// verify_check on it says so once too and shows every file without a record.
TEST_P(VerifyE2E, VolumeWithoutUserXattrs) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a ramfs needs root";
  std::string mnt = home_ / "ramfs";
  fs::create_directories(mnt);
  if (mount("tvc-test", mnt.c_str(), "ramfs", 0, "") != 0)
    GTEST_SKIP() << "cannot mount a ramfs here: " << strerror(errno);
  struct Unmount {
    std::string dir;
    ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
  } unmount{mnt};
  for (const char* f : {"a", "b", "c/d"}) WriteFile(home_ / (std::string("src/") + f), f);

  RunResult copy =
      Tvc({"--verify", "--verifyinfo", "--no_progress", home_ / "src", "--to=" + mnt + "/dst"});
  EXPECT_EQ(Count(copy.err, "WriteVerifyInfo(the volume keeps no user extended attributes"), 1u)
      << copy.err;
  EXPECT_NE(copy.out.find("VerifyFiles= 3\n"), std::string::npos) << copy.out;
  EXPECT_EQ(ReadFile(mnt + "/dst/c/d"), "c/d");

  RunResult check = Tvc({"--cmd=verify_check", "--no_progress", mnt + "/dst"});
  EXPECT_EQ(check.status, 255) << check.out;
  EXPECT_EQ(Count(check.err, "ReadVerifyInfo(the volume keeps no user extended attributes"), 1u)
      << check.err;
  EXPECT_EQ(Count(check.out, "  NoInfo: "), 3u) << check.out;
}

// A destination file holding the name of a source directory: that directory cannot be made,
// its files count as errors, and the rest of the job is still copied (or moved) and verified,
// in both verification modes. A moved file whose directory was blocked keeps its source.
TEST_P(VerifyE2E, BlockedDirectoryFailsItsFilesAndTheJobGoesOn) {
  struct Case {
    const char* what;
    const char* cmd;
    const char* verifyMode;
  } cases[] = {
      {"force_copy, full verification", "force_copy", "1"},
      {"force_copy, conventional verification", "force_copy", "0"},
      {"move, full verification", "move", "1"},
      {"move, conventional verification", "move", "0"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = home_ / ("src" + std::to_string(n));
    const std::string dst = home_ / ("dst" + std::to_string(n));
    ++n;
    WriteFile(src + "/a.txt", "before");
    WriteFile(src + "/blocked/f1", "one");
    WriteFile(src + "/blocked/deeper/f2", "two");
    WriteFile(src + "/zz/after", "after");
    WriteFile(dst + "/blocked", "a file in the way");
    Settings(std::string("verifyMode=") + c.verifyMode + "\r\n");
    // A move copies here (TVC_MOVE=copy): within one file system it would rename, and a
    // renamed file has no copy to verify.
    RunResult r = home_.RunWithin(
        60, {"--cmd=" + std::string(c.cmd), "--verify", "--no_progress", src, "--to=" + dst},
        {.env = {"TVC_MOVE=copy"}, .io = GetParam()});
    ASSERT_FALSE(r.hung) << "the job never ended";
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("rDResList"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(ErrFiles : 2 / ErrDirs : 1)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("VerifyFiles= 2\n"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dst + "/a.txt"), "before");
    EXPECT_EQ(ReadFile(dst + "/zz/after"), "after");
    EXPECT_EQ(ReadFile(dst + "/blocked"), "a file in the way");
    const bool move = std::string(c.cmd) == "move";
    EXPECT_EQ(Exists(src + "/a.txt"), !move);
    EXPECT_EQ(Exists(src + "/zz/after"), !move);
    EXPECT_EQ(ReadFile(src + "/blocked/f1"), "one");
    EXPECT_EQ(ReadFile(src + "/blocked/deeper/f2"), "two");
  }
}

INSTANTIATE_TEST_SUITE_P(IoBackends, VerifyE2E, ::testing::Values("uring", "sync"));

}  // namespace
}  // namespace tvc::testing
