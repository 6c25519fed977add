// Two processes append to one main log at the same moment, many times (fork and exec of a
// helper program, so POSIX only).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "tests/helpers/temp_dir.h"

namespace tvc {
namespace {

// Two processes append blocks to one log at the same moment, many times: the log is a sequence
// of whole blocks, each process's blocks in their order.
TEST(MainLog, TwoProcessesLeaveWholeBlocks) {
  testing::TempDir dir;
  const std::string path = dir / "Tarvo.log";
  const std::string tool =
      std::string(TVC_BINARY_PATH).substr(0, std::string(TVC_BINARY_PATH).rfind('/')) +
      "/tools/main_log_appender";
  constexpr int kBlocks = 300;
  const std::string go = dir / "go";
  pid_t pids[2];
  const char* tags[2] = {"alpha", "beta"};
  for (int i = 0; i < 2; ++i) {
    pids[i] = fork();
    if (pids[i] == 0) {
      std::string count = std::to_string(kBlocks);
      execl(tool.c_str(), tool.c_str(), path.c_str(), tags[i], count.c_str(), go.c_str(), nullptr);
      _exit(127);
    }
  }
  testing::WriteFile(go, "");  // both start now
  for (pid_t pid : pids) {
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "appender failed: " << st;
  }
  std::istringstream in(testing::ReadFile(path));
  std::string line;
  int next[2] = {0, 0};
  int switches = 0, last = -1;
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    ASSERT_EQ(line.rfind("BEGIN ", 0), 0u) << "a block does not start here: " << line;
    std::string id = line.substr(6);
    int who = id.rfind("alpha ", 0) == 0 ? 0 : 1;
    ASSERT_EQ(id, std::string(tags[who]) + " " + std::to_string(next[who])) << "out of order";
    for (int k = 0; k < 64; ++k) {
      ASSERT_TRUE(std::getline(in, line));
      ASSERT_EQ(line, id + " line " + std::to_string(k) + "\r") << "block " << id << " torn";
    }
    ASSERT_TRUE(std::getline(in, line));
    ASSERT_EQ(line, "END " + id + "\r");
    ++next[who];
    if (last != -1 && last != who) ++switches;
    last = who;
  }
  EXPECT_EQ(next[0], kBlocks);
  EXPECT_EQ(next[1], kBlocks);
  // The writers took turns: a run where one finished before the other started would prove
  // nothing about concurrent appends.
  RecordProperty("switches", switches);
  EXPECT_GT(switches, 0);
}

}  // namespace
}  // namespace tvc
