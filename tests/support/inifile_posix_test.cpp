// Ini writes that are cut short by the operating system: a file size limit and the signal it
// sends, which only POSIX has.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "support/inifile.h"
#include "tests/helpers/temp_dir.h"

namespace tvc {
namespace {

using tvc::testing::ReadFile;
using tvc::testing::TempDir;
using tvc::testing::WriteFile;

class IniWriteLimitTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_ / "t.ini"; }
  TempDir dir_;
};

int CountFiles(const std::string& dir) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

// A write that fails midway (file size limit) leaves the old file whole and no temporary.
TEST_F(IniWriteLimitTest, FailedWriteKeepsOldFile) {
  const std::string old = "[S]\r\nk=\"old\"\r\n";
  WriteFile(Path(), old);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &lim);
    TInifile ini;
    ini.Init(Path());
    ini.SetSection("S");
    ini.SetStr("k", std::string(60000, 'n'));
    _exit(ini.WriteIni() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);  // the write reported failure
  EXPECT_EQ(ReadFile(Path()), old);
  EXPECT_EQ(CountFiles(dir_.path()), 1);
}

// A writer killed in the middle of its write (SIGXFSZ) never leaves a partial ini file.
TEST_F(IniWriteLimitTest, KilledWriteKeepsOldFile) {
  const std::string old = "[S]\r\nk=\"old\"\r\n";
  WriteFile(Path(), old);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_DFL);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    rlimit lim{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &lim);
    TInifile ini;
    ini.Init(Path());
    ini.SetSection("S");
    ini.SetStr("k", std::string(60000, 'n'));
    ini.WriteIni();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(ReadFile(Path()), old);
}

}  // namespace
}  // namespace tvc
