// The run table between real processes: tests/tools/run_table_peer is the other instance.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "share/share_info.h"
#include "tests/share/share_test_env.h"

namespace tvc {
namespace {

using testing::PrivateRunTable;

std::string PeerPath() {
  return std::filesystem::path(TVC_BINARY_PATH).parent_path() / "tools" / "run_table_peer";
}

// A running peer with a pipe to its standard input and one from its standard output.
class Peer {
 public:
  Peer(const PrivateRunTable& table, const std::string& maskHex, int maxRun, int force,
       const std::string& mode) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    std::vector<std::string> args = {PeerPath(),
                                     table.name(),
                                     table.lockDir(),
                                     maskHex,
                                     std::to_string(maxRun),
                                     std::to_string(force),
                                     "2",
                                     mode};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toPeer_ = in[1];
    fromPeer_ = ::fdopen(out[0], "r");
  }
  ~Peer() {
    if (toPeer_ >= 0) ::close(toPeer_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fromPeer_) std::fclose(fromPeer_);
  }
  // The next line the peer prints ("" at its end).
  std::string ReadLine() {
    char buf[256];
    if (!fromPeer_ || !std::fgets(buf, sizeof buf, fromPeer_)) return {};
    std::string s = buf;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  std::string Command(const std::string& cmd) {
    std::string line = cmd + "\n";
    if (::write(toPeer_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    return ReadLine();
  }
  void KillHard() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int Exit() {
    Command("exit");
    int status = -1;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int toPeer_ = -1;
  FILE* fromPeer_ = nullptr;
};

class RunTableProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(PeerPath())) << "build the run_table_peer tool";
  }
  void TearDown() override {
    // Nothing of the peers stays behind but the table lock file.
    for (const auto& e : std::filesystem::directory_iterator(table_.lockDir()))
      EXPECT_EQ(e.path().filename(), "TarvoInfoMutex");
  }
  PrivateRunTable table_;
};

// Two processes with overlapping masks: the second waits until the first unregisters, then
// runs; the processors go to the first and then to the second in the documented order.
TEST_F(RunTableProcessTest, OverlappingMasksWaitForEachOther) {
  Peer first(table_, "6", 5, 0, "once");  // slots 1 and 2
  std::string r1 = first.ReadLine();
  ASSERT_EQ(r1.rfind("RUN ", 0), 0u) << r1;
  EXPECT_NE(r1.find(" 0 2"), std::string::npos) << r1;
  Peer second(table_, "c", 5, 0, "poll");  // slots 2 and 3
  EXPECT_EQ(second.ReadLine().rfind("WAIT ", 0), 0u);
  EXPECT_EQ(first.Command("release"), "RELEASED");
  std::string r2 = second.ReadLine();
  EXPECT_EQ(r2.rfind("RUN ", 0), 0u) << r2;
  EXPECT_NE(r2.find(" 0 2"), std::string::npos) << r2;  // given back by the first
  EXPECT_EQ(first.Exit(), 0);
  EXPECT_EQ(second.Exit(), 0);
}

// A process killed while running is purged by the first scan after its death, however recently
// it confirmed its record, and its liveness lock file is removed.
TEST_F(RunTableProcessTest, KilledRunningProcessIsPurged) {
  Peer peer(table_, "1", 5, 0, "once");
  ASSERT_EQ(peer.ReadLine().rfind("RUN ", 0), 0u);
  uint32_t clock = 0;
  ShareInfo me(table_.Options(&clock));
  me.Init();
  ASSERT_NE(me.block(), nullptr);
  uint32_t confirmed = me.block()->procTick(0);
  uint16_t peerId = me.block()->procId(0);
  EXPECT_FALSE(me.RegisterProc(1, 0, 5, 0));  // alive: the slot is taken
  EXPECT_TRUE(me.ReleaseProc());
  peer.KillHard();
  clock = confirmed + 1;  // confirmed a moment ago
  ShareStat stat;
  EXPECT_TRUE(me.RegisterProc(1, 0, 5, 0, &stat));
  EXPECT_EQ(stat.runNum, 0);
  EXPECT_FALSE(std::filesystem::exists(me.AliveLockPath(peerId)));
  me.UnInit();
}

// A process that dies while holding the table lock and a RUN record never blocks a new
// instance for more than one scan: the lock is free at once, the record goes in that scan.
TEST_F(RunTableProcessTest, CrashedLockHolderDoesNotBlock) {
  Peer peer(table_, "1", 5, 0, "once");
  ASSERT_EQ(peer.ReadLine().rfind("RUN ", 0), 0u);
  ASSERT_EQ(peer.Command("lock"), "LOCKED");
  uint32_t clock = 0;
  ShareInfo me(table_.Options(&clock));
  me.Init();
  ASSERT_NE(me.block(), nullptr);
  clock = me.block()->procTick(0) + 3001;
  EXPECT_FALSE(me.RegisterProc(1, 0, 5, 0));  // lock held by the live peer
  EXPECT_EQ(me.ownId(), 0);
  peer.KillHard();
  EXPECT_TRUE(me.RegisterProc(1, 0, 5, 0));  // the first attempt after the crash
  me.UnInit();
}

}  // namespace
}  // namespace tvc
