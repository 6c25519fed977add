// Wipe-delete run by the whole engine on real files, with both I/O back-ends: what each pass
// writes, what is never written (data held by other names, FIFOs, devices), how a failure
// keeps the file, and the layout of the patterns and random names.
#include "engine/wipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/random_rename.h"
#include "engine/ring_plan.h"
#include "engine/tarvo.h"
#include "platform/native_handle.h"
#include "platform/volume.h"
#include "tests/engine/engine_run.h"
#include "tests/engine/fault_env.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"

namespace tvc {
namespace {

namespace fs = std::filesystem;
using tvc::testing::CopyResult;
using tvc::testing::DeleteJob;
using tvc::testing::FaultEnv;
using tvc::testing::Lines;
using tvc::testing::Pattern;
using tvc::testing::ReadFile;
using tvc::testing::RunDelete;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

// The content of an open file, read through its /proc entry (the wipe opens it write-only).
std::string ContentOf(const platform::File& f) {
  std::string proc = "/proc/self/fd/" + std::to_string(static_cast<intptr_t>(f.native()));
  return ReadFile(proc);
}

class Wipe : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { setenv("TVC_IO", GetParam(), 1); }
  void TearDown() override { unsetenv("TVC_IO"); }
  bool Exists(const std::string& rel) const {
    struct stat st;
    return lstat((t_ / rel).c_str(), &st) == 0;
  }
  std::string P(const std::string& rel) const { return t_ / rel; }
  TempDir t_{"/var/tmp"};
};

// Every pass covers the whole file and reaches the disk before the next: one random pass, or
// three (random, other random, zeros); then the file is gone and the writes are counted.
TEST_P(Wipe, EveryPassCoversTheFileBeforeTheNext) {
  struct Case {
    const char* what;
    uint64_t flag;
    size_t passes;
  } cases[] = {{"one pass", WIPE_DELETE, 1}, {"three passes", WIPE_DELETE_NSA, 3}};
  const size_t size = (3 << 20) + 100;  // several writes in flight, and an unaligned tail
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string original = Pattern(size, 3);
    WriteFile(P("src/secret"), original);
    WriteFile(P("src/other"), "other");
    FaultEnv env;
    std::vector<std::string> seen;
    env.OnSync("secret", [&](const platform::File& f) { seen.push_back(ContentOf(f)); });
    DeleteJob job;
    job.flags = c.flag;
    CopyResult r = RunDelete({P("src")}, job, &env);
    EXPECT_EQ(r.errors, "");
    ASSERT_EQ(seen.size(), c.passes);
    for (size_t k = 0; k < seen.size(); ++k) {
      SCOPED_TRACE(k);
      // Direct writes may leave the file rounded up to a whole sector until it is cut.
      ASSERT_GE(seen[k].size(), size);
      std::string data = seen[k].substr(0, size);
      EXPECT_TRUE(data.substr(0, 4096) != original.substr(0, 4096)) << "the start is unchanged";
      EXPECT_TRUE(data.substr(size - 100) != original.substr(size - 100))
          << "the tail is unchanged";
      bool zeros = data.find_first_not_of('\0') == std::string::npos;
      EXPECT_EQ(zeros, k == 2) << "only the third pass writes zeros";
      if (k == 1) {
        EXPECT_TRUE(data != seen[0].substr(0, size)) << "both random passes are the same";
      }
    }
    EXPECT_FALSE(Exists("src"));
    // Both files are overwritten: "other" with every pass as well.
    EXPECT_EQ(r.ti.total.writeFiles, 2);
    EXPECT_EQ(r.ti.total.writeTrans, static_cast<int64_t>(c.passes * (size + 5)));
    EXPECT_EQ(r.ti.total.deleteFiles, 2);
    EXPECT_EQ(r.ti.total.deleteTrans, static_cast<int64_t>(size + 5));
  }
}

// Written without the page cache, every pass of a 1000-byte file is one sector-rounded write,
// while writeTrans counts the 1000 bytes only.
TEST_P(Wipe, DirectWritesAreRoundedButNotCounted) {
  WriteFile(P("src/small"), std::string(1000, 's'));
  auto vol = platform::QueryVolume(P("src"));
  if (!vol.ok() || !vol->directIo) GTEST_SKIP() << "the volume of /var/tmp has no direct I/O";
  const int64_t sector = std::max<int64_t>(512, vol->sectorSize);
  FaultEnv env;
  DeleteJob job;
  job.flags = WIPE_DELETE_NSA;
  job.nbMinSize = 512;
  CopyResult r = RunDelete({P("src")}, job, &env);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(env.BytesWritten("small"), 3 * RoundUp(1000, sector));
  EXPECT_EQ(r.ti.total.writeTrans, 3000);
  EXPECT_FALSE(Exists("src"));
}

// What is never written: data that another name still holds (here outside the tree), an empty
// file, a FIFO and a device node; each is removed all the same, and the record of the hard
// link says that its data was left.
TEST_P(Wipe, DataOfOtherNamesAndSpecialFilesIsNeverWritten) {
  WriteFile(P("outside/shared"), "shared data");
  fs::create_directories(P("src"));
  ASSERT_EQ(link(P("outside/shared").c_str(), P("src/shared").c_str()), 0);
  WriteFile(P("src/empty"), "");
  ASSERT_EQ(mkfifo(P("src/pipe").c_str(), 0644), 0);
  bool device = mknod(P("src/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  FaultEnv env;
  DeleteJob job;
  job.flags = WIPE_DELETE;
  CopyResult r = RunDelete({P("src")}, job, &env);
  EXPECT_EQ(r.errors, "");
  EXPECT_FALSE(Exists("src"));
  EXPECT_EQ(ReadFile(P("outside/shared")), "shared data");
  EXPECT_EQ(env.BytesWritten("shared") + env.BytesWritten("empty") + env.BytesWritten("pipe") +
                env.BytesWritten("null"),
            0);
  EXPECT_EQ(r.ti.total.writeFiles, 0);
  EXPECT_NE(r.listing.find("- " + P("src/shared") + " (hard link: not overwritten)   <"),
            std::string::npos)
      << r.listing;
  EXPECT_EQ(r.ti.total.deleteFiles, device ? 4 : 3);
}

// A failed overwrite keeps the file untouched and is reported; the rest is wiped and removed.
TEST_P(Wipe, FailedOverwriteKeepsTheFile) {
  const std::string data = Pattern(200000, 5);
  WriteFile(P("src/bad"), data);
  WriteFile(P("src/good"), Pattern(200000, 6));
  FaultEnv env;
  env.FailWritesFrom("bad", 0, EIO);
  DeleteJob job;
  job.flags = WIPE_DELETE;
  CopyResult r = RunDelete({P("src")}, job, &env);
  EXPECT_GE(env.Fired("write"), 1);
  EXPECT_EQ(r.errors, "WriteRandomData(delete)(Input/output error5) : " + P("src/bad") +
                          "\r\nRemoveDirectory(Directory not empty39) : " + P("src") + "\r\n");
  EXPECT_EQ(r.ti.total.wErrFiles, 1);
  EXPECT_EQ(r.ti.total.errFiles, 1);
  EXPECT_TRUE(ReadFile(P("src/bad")) == data) << "the kept file must keep its data and name";
  EXPECT_FALSE(Exists("src/good"));
  EXPECT_EQ(r.ti.total.writeFiles, 1);
}

// An entry renamed for its removal that then cannot be removed gets its own name back, and so
// does its directory: the user finds what stayed where it was.
TEST_P(Wipe, EntryThatStaysKeepsItsName) {
  WriteFile(P("src/sub/stays.txt"), "s");
  FaultEnv env;
  env.FailRemove("", EIO, 1);  // the first removal: the file, under its random name
  DeleteJob job;
  job.flags = WIPE_DELETE;
  CopyResult r = RunDelete({P("src")}, job, &env);
  EXPECT_EQ(env.Fired("remove"), 1);
  // Its data was overwritten and cut before the removal failed: the name is what is left.
  EXPECT_TRUE(Exists("src/sub/stays.txt"));
  EXPECT_EQ(r.errors, "DeleteFile(Input/output error5) : " + P("src/sub/stays.txt") +
                          "\r\nRemoveDirectory(Directory not empty39) : " + P("src/sub") +
                          "\r\nRemoveDirectory(Directory not empty39) : " + P("src") + "\r\n");
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(P("src")))
    names.push_back(e.path().lexically_relative(P("src")));
  EXPECT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
}

// Every entry is renamed before it goes; a name that is taken is drawn again, and a refused
// rename only means the entry goes under its own name.
TEST_P(Wipe, RenamesBeforeRemovingAndCopesWithRefusals) {
  struct Case {
    const char* what;
    int err;
  } cases[] = {{"names taken", EEXIST}, {"rename refused", EIO}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(P("src/sub/victim.txt"), "v");
    FaultEnv env;
    env.FailRename("victim.txt", c.err, 3);
    env.FailRename("sub", c.err, 3);
    DeleteJob job;
    job.flags = WIPE_DELETE;
    CopyResult r = RunDelete({P("src")}, job, &env);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(env.Fired("rename"), c.err == EEXIST ? 6 : 2);
    EXPECT_FALSE(Exists("src"));
    EXPECT_EQ(r.ti.total.deleteFiles, 1);
    EXPECT_EQ(r.ti.total.deleteDirs, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(IoBackends, Wipe, ::testing::Values("uring", "sync"));

// ------------------------------------------------------------------------------ pieces

// The patterns fill the buffer as the sizes of one and three passes ask, aligned behind the
// header, the third pass being zeros.
TEST(WipePatterns, LayoutOfOneAndThreePasses) {
  struct Case {
    const char* what;
    bool nsa;
    int64_t bufSize, sector, maxOvlSize;
    int32_t maxOvlNum;
    int64_t patternLen, headerSize;
  } cases[] = {
      // One pass: the I/O in flight at once, when the buffer holds it.
      {"one pass", false, 64 << 20, 512, 1 << 20, 8, 8 << 20, 4096},
      // One pass in a small buffer: what is left behind the header.
      {"one pass, small buffer", false, 1 << 20, 4096, 1 << 20, 8, (1 << 20) - 4096, 4096},
      // Three passes: a third each, in whole headers.
      {"three passes", true, 3 << 20, 512, 1 << 20, 8, RoundDown(((3 << 20) - 4096) / 3, 4096),
       4096},
      // Three passes, capped by the I/O in flight; a sector larger than 4096 sets the header.
      {"three passes, capped", true, 64 << 20, 8192, 1 << 20, 2, 2 << 20, 8192},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> buf(static_cast<size_t>(c.bufSize));
    WipePatterns p;
    ASSERT_TRUE(BuildWipePatterns(buf.data(), c.bufSize, c.sector, c.maxOvlSize, c.maxOvlNum, c.nsa,
                                  false, &p));
    EXPECT_EQ(p.passes(), c.nsa ? 3 : 1);
    EXPECT_EQ(p.headerSize, c.headerSize);
    EXPECT_EQ(p.patternLen, c.patternLen);
    EXPECT_EQ(p.pattern[0], buf.data() + c.headerSize);
    for (int k = 1; k < p.passes(); ++k) EXPECT_EQ(p.pattern[k], p.pattern[k - 1] + p.patternLen);
    std::string first(p.pattern[0], 4096);
    EXPECT_NE(first.find_first_not_of('\0'), std::string::npos) << "pattern 1 is not random";
    if (c.nsa) {
      std::string last(p.pattern[2], static_cast<size_t>(p.patternLen));
      EXPECT_EQ(last.find_first_not_of('\0'), std::string::npos) << "pattern 3 is not zeros";
      EXPECT_NE(std::string(p.pattern[1], 4096), first);
    }
  }
  // A buffer without room for one sector behind the header is refused.
  std::vector<char> tiny(4096 + 100);
  WipePatterns p;
  EXPECT_FALSE(BuildWipePatterns(tiny.data(), 4096 + 100, 512, 1 << 20, 8, false, false, &p));
}

// A random name keeps the length and the place of the last '.', counted from the end, and uses
// 64 characters only.
TEST(RandomName, KeepsLengthAndDotPosition) {
  uint64_t state = 12345;
  auto next = [&] { return state = state * 6364136223846793005ULL + 1442695040888963407ULL; };
  struct Case {
    const char* like;
    size_t length;
    int dotAt;  // -1: no dot
  } cases[] = {
      {"report.pdf", 10, 6},  // the extension's place is kept
      {".bashrc", 7, 0},      // a hidden name stays hidden
      {"noext", 5, -1},       // no dot, no dot
      {"a.b.c", 5, 3},        // the last dot counts
      {"report.pdf", 11, 7},  // grown by one: the dot keeps its distance from the end
      {"x.", 2, 1},           // a dot at the end stays at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.like);
    std::string n = RandomNameLike(c.like, c.length, next);
    EXPECT_EQ(n.size(), c.length);
    EXPECT_EQ(static_cast<int>(n.find('.')), c.dotAt) << n;
    if (c.dotAt >= 0) {
      EXPECT_EQ(n.find('.'), n.rfind('.')) << n;
    }
    for (char ch : n)
      EXPECT_TRUE(isalnum(static_cast<unsigned char>(ch)) || ch == '@' || ch == '$' || ch == '.')
          << n;
  }
}

// After 128 names in a row are taken, the name grows by one character.
TEST(RandomName, GrowsAfterTooManyTakenNames) {
  TempDir t("/var/tmp");
  WriteFile(t / "abc.txt", "x");
  FaultEnv env;
  env.FailRename("abc.txt", EEXIST, 128);
  auto dir = env.OpenDir(t.path(), false);
  ASSERT_TRUE(dir.ok());
  DelParent parent(&dir.value(), false);
  std::string newName;
  ASSERT_TRUE(RandomRename(&env, parent, "abc.txt", &newName));
  EXPECT_EQ(env.Fired("rename"), 128);
  EXPECT_EQ(newName.size(), 8u);
  EXPECT_EQ(newName.find('.'), 4u);
  EXPECT_EQ(ReadFile(t / newName), "x");
}

}  // namespace
}  // namespace tvc
