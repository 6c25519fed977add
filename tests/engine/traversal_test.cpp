// The traversal as the destination sees it: which directories are made when, what is entered
// and what is left out, and how a job over one disk hands over, observed through the Env.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/tarvo.h"
#include "tests/engine/engine_run.h"
#include "tests/engine/fault_env.h"
#include "tests/helpers/end_watcher.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"

namespace tvc {
namespace {

namespace fs = std::filesystem;
using tvc::testing::CopyJob;
using tvc::testing::CopyResult;
using tvc::testing::EndWatcher;
using tvc::testing::FaultEnv;
using tvc::testing::Pattern;
using tvc::testing::ReadFile;
using tvc::testing::RunCopy;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

std::string Joined(const std::vector<std::string>& log) {
  std::string s;
  for (const auto& l : log) s += l + "\n";
  return s;
}

// Directories are made outermost first and only when something goes into them; a directory's
// times are set once its contents are written (innermost first).
TEST(Traversal, DestinationChangesInOrder) {
  TempDir t;
  WriteFile(t / "src/a.txt", "aaa");
  WriteFile(t / "src/d1/d2/b.txt", "bb");
  FaultEnv env;
  env.SetLogPrefix(t / "dst");
  CopyJob job;
  job.flags = FIX_DIFFDISK;
  CopyResult r = RunCopy(t / "src", t / "dst", job, &env);
  ASSERT_EQ(r.errors, "");
  EXPECT_EQ(Joined(env.Log()),
            "mkdirs \n"
            "create /a.txt\n"
            "mkdir /d1\n"
            "mkdir /d1/d2\n"
            "create /d1/d2/b.txt\n"
            "times /d1/d2\n"
            "times /d1\n");
}

// With a trailing separator on the destination the source directory itself is copied.
TEST(Traversal, TrailingSeparatorCopiesTheDirectoryItself) {
  TempDir t;
  WriteFile(t / "src/a.txt", "x");
  CopyJob job;
  job.flags = FIX_DIFFDISK;
  CopyResult r = RunCopy(t / "src", t.path() + "/dst/", job);
  ASSERT_EQ(r.errors, "");
  EXPECT_EQ(ReadFile(t / "dst/src/a.txt"), "x");
  EXPECT_FALSE(fs::exists(t / "dst/a.txt"));
}

// On one disk the reader fills the ring (here: the whole job) before the writer starts, so the
// disk alternates between long read and long write phases: every read precedes every write.
TEST(Traversal, SameDiskReadsBeforeItWrites) {
  TempDir t;
  for (int i = 0; i < 5; ++i) WriteFile(t / ("src/f" + std::to_string(i)), Pattern(1000, i));
  FaultEnv env;
  env.SetLogPrefix(t.path());
  CopyJob job;
  job.flags = FIX_SAMEDISK;
  CopyResult r = RunCopy(t / "src", t / "dst", job, &env);
  ASSERT_EQ(r.errors, "");
  std::vector<std::string> log = env.Log();
  size_t lastRead = 0, firstWrite = log.size();
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].rfind("read ", 0) == 0) lastRead = i;
    if (log[i].rfind("read ", 0) != 0 && firstWrite == log.size()) firstWrite = i;
  }
  EXPECT_LT(lastRead, firstWrite) << Joined(log);
  EXPECT_EQ(r.ti.total.writeFiles, 5);
}

// Aborting in the middle of a file ends every thread; End returns and nothing runs any more.
TEST(Traversal, AbortMidFileEndsThreads) {
  TempDir t;
  WriteFile(t / "src/big.bin", Pattern(9 << 20, 3));
  FaultEnv env;
  std::atomic<Tarvo*> running{nullptr};
  std::atomic<int> writes{0};
  // The second write of the file aborts the job (once the test knows the engine).
  env.OnWrite("dst/big.bin", [&] {
    if (++writes != 2) return;
    for (int i = 0; i < 1000 && !running.load(); ++i) usleep(1000);
    if (Tarvo* e = running.load()) e->Aborting(false);
  });
  CopyJob job;
  job.flags = FIX_DIFFDISK;
  job.maxOvlSize = 256 << 10;
  job.bufSize = 4 << 20;
  job.whileRunning = [&](Tarvo& e) { running = &e; };
  CopyResult r = RunCopy(t / "src", t / "dst", job, &env);
  EXPECT_NE(r.errors.find(" Aborted by User"), std::string::npos) << r.errors;
  EXPECT_FALSE(fs::exists(t / "dst/big.bin")) << "partial file left behind";
  // The file cut off is counted as not copied, and named like every counted error.
  EXPECT_EQ(r.ti.total.errFiles, 1);
  EXPECT_NE(r.errors.find("WriteFile(aborted) : " + (t / "dst/big.bin") + "\r\n"),
            std::string::npos)
      << r.errors;
  EXPECT_NE(r.listing.find("WriteFile(aborted) : " + (t / "dst/big.bin")), std::string::npos)
      << r.listing;
}

// A missing source is reported and counted as a directory that could not be read.
TEST(Traversal, MissingSourceIsReported) {
  TempDir t;
  CopyJob job;
  job.flags = FIX_DIFFDISK;
  CopyResult r = RunCopy(t / "nope", t / "dst", job);
  EXPECT_NE(r.errors.find("FindFirstFileEx(No such file or directory2) : " + t.path() + "/nope"),
            std::string::npos)
      << r.errors;
  EXPECT_EQ(r.ti.total.rErrDirs, 1);
}

// A later source that is refused ("identical" with the destination: copied as itself it would
// land on itself) is reported with its path and counted as a directory error, and the other
// sources are copied all the same.
TEST(Traversal, RefusedLaterSourceIsCounted) {
  TempDir t;
  WriteFile(t / "src/a.txt", "x");
  WriteFile(t / "dst/sub/b.txt", "y");
  CopyJob job;
  job.flags = FIX_DIFFDISK;
  job.moreSources = {t / "dst/sub"};
  CopyResult r = RunCopy(t / "src", t / "dst", job);
  EXPECT_EQ(r.errors, "Source and DestDir are identical. : " + (t / "dst/sub") + "\r\n");
  EXPECT_EQ(r.ti.total.rErrDirs, 1);
  EXPECT_EQ(ReadFile(t / "dst/src/a.txt"), "x");
  EXPECT_EQ(ReadFile(t / "dst/sub/b.txt"), "y");
}

// A destination inside the source is not listed as part of the source (src/sub/src is the
// copy being filled; src/sub itself is ordinary source content).
TEST(Traversal, DestinationInsideSourceIsSkipped) {
  TempDir t;
  WriteFile(t / "src/a.txt", "x");
  WriteFile(t / "src/sub/b.txt", "y");
  ASSERT_EQ(mkdir((t / "src/sub/src").c_str(), 0755), 0);  // as if a first run made it
  CopyJob job;
  job.flags = FIX_DIFFDISK;
  CopyResult r = RunCopy(t / "src", t.path() + "/src/sub/", job);
  ASSERT_EQ(r.errors, "");
  EXPECT_EQ(ReadFile(t / "src/sub/src/a.txt"), "x");
  EXPECT_EQ(ReadFile(t / "src/sub/src/sub/b.txt"), "y");
  EXPECT_FALSE(fs::exists(t / "src/sub/src/sub/src")) << "the copy nested itself";
}

// Copying a directory onto itself under another spelling is refused by file identity.
TEST(RegisterInfo, SameDirectoryUnderAnotherSpellingIsRefused) {
  TempDir t;
  WriteFile(t / "src/a.txt", "keep me");
  ASSERT_EQ(symlink((t / "src").c_str(), (t / "alias").c_str()), 0);
  EndWatcher w;
  Info info;
  info.bufSize = 32 << 20;
  info.maxOvlSize = 1 << 20;
  info.notify = &w;
  Tarvo engine;
  Info first = info;
  EXPECT_FALSE(engine.RegisterInfo({t / "src"}, {t / "alias"}, &first));
  std::string e;
  engine.CopyErrorText(0, &e);
  EXPECT_NE(e.find("Source and DestDir are identical."), std::string::npos) << e;
  Info second = info;
  EXPECT_FALSE(engine.RegisterInfo({t / "src/../src"}, {t / "src"}, &second));
}

// The main buffer check: too small for two rounds of overlapped I/O, or above 1 GiB.
TEST(RegisterInfo, MainBufferLimits) {
  TempDir t;
  WriteFile(t / "src/a", "x");
  EndWatcher w;
  struct Case {
    uint32_t bufSize;
    bool ok;
  } cases[] = {
      {5u << 20, true},        // exactly what 8 I/Os of 256 KiB need, twice (5 MiB)
      {(2 << 20) + 1, false},  // too small
      {0x40000000, true},      // 1 GiB is the largest accepted
      {0x40000001, false},     // one byte more is refused
  };
  for (const auto& c : cases) {
    Info info;
    info.notify = &w;
    info.maxOvlNum = 8;
    info.maxOvlSize = 256 * 1024;  // needs ceil(2 * 272 KiB * 8 / 1 MiB) = 5 MiB
    info.bufSize = c.bufSize;
    Tarvo engine;
    EXPECT_EQ(engine.RegisterInfo({t / "src"}, {t / "dst"}, &info), c.ok) << c.bufSize;
    std::string e;
    engine.CopyErrorText(0, &e);
    if (!c.ok) {
      EXPECT_NE(e.find("need 5MB or over"), std::string::npos) << e;
    }
  }
}

}  // namespace
}  // namespace tvc
