#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/file_lock.h"
#include "platform/whole_file.h"
#include "tests/helpers/temp_dir.h"

namespace tvc::platform {
namespace {

using tvc::testing::ReadFile;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

// Files in `dir` other than `keep`: a failed atomic write must leave no temporary behind.
static int CountOtherFiles(const std::string& dir, const std::string& keep) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename() != keep) ++n;
  return n;
}

TEST(WholeFile, ReadsBackWhatWasWritten) {
  TempDir d;
  std::string data(100000, 'x');
  data[5] = '\0';
  ASSERT_TRUE(WriteFileAtomic(d / "f", data).ok());
  auto r = ReadWholeFile(d / "f");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), data);
}

TEST(WholeFile, MissingFileReportsErrno) {
  TempDir d;
  auto r = ReadWholeFile(d / "nope");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().code(), ENOENT);
}

// A write that fails midway (the file size limit is hit) leaves the old content untouched and
// no temporary file in the directory.
TEST(WholeFile, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
  TempDir d;
  WriteFile(d / "cfg.ini", "old content\r\n");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    Status s = WriteFileAtomic(d / "cfg.ini", std::string(1 << 20, 'n'));
    _exit(s.ok() ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(ReadFile(d / "cfg.ini"), "old content\r\n");
  EXPECT_EQ(CountOtherFiles(d.path(), "cfg.ini"), 0);
}

// A writer killed in the middle of a write leaves the previous file complete.
TEST(WholeFile, KilledWriterLeavesOldFile) {
  TempDir d;
  WriteFile(d / "cfg.ini", "v1");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (;;) (void)WriteFileAtomic(d / "cfg.ini", std::string(8 << 20, 'z'));
  }
  usleep(100000);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::string now = ReadFile(d / "cfg.ini");
  EXPECT_TRUE(now == "v1" || now == std::string(8 << 20, 'z'));
}

TEST(WholeFile, KeepsModeOfReplacedFile) {
  TempDir d;
  WriteFile(d / "f", "a");
  ASSERT_EQ(chmod((d / "f").c_str(), 0600), 0);
  ASSERT_TRUE(WriteFileAtomic(d / "f", "b").ok());
  struct stat st;
  ASSERT_EQ(stat((d / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileLock, ExcludesSecondHolderAndIsReleasedByDeath) {
  TempDir d;
  std::string path = d / "locks/a.lock";
  FileLock a(path);
  ASSERT_TRUE(a.Lock().ok());
  FileLock b(path);
  EXPECT_FALSE(b.TryLock());
  EXPECT_TRUE(FileLock::IsHeldByOther(path));
  a.Unlock();
  EXPECT_FALSE(FileLock::IsHeldByOther(path));
  EXPECT_TRUE(b.TryLock());
  b.Unlock();

  // A child holds the lock and dies without unlocking: the kernel releases it.
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  if (pid == 0) {
    FileLock c(path);
    if (!c.Lock().ok()) _exit(1);
    char x = 1;
    (void)!write(pipefd[1], &x, 1);
    pause();
    _exit(0);
  }
  char x;
  ASSERT_EQ(read(pipefd[0], &x, 1), 1);
  EXPECT_TRUE(FileLock::IsHeldByOther(path));
  EXPECT_FALSE(b.TryLock());
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(b.TryLock());
  close(pipefd[0]);
  close(pipefd[1]);
}

}  // namespace
}  // namespace tvc::platform
