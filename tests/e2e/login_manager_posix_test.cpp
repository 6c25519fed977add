// The login manager end to end, on a private bus (dbus-daemon) with a stand-in for logind
// (tests/tools/fake_login_manager_posix): a job holds off sleep while it runs and lets go at
// its end, also when it is stopped; "prevent_sleep=0" takes no hold; "--auto_slow" asks
// whether the user is idle; without a login manager the job runs as before.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/tvc_home.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

bool WaitFor(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(path)) return true;
    usleep(10000);
  }
  return false;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
  return pid;
}

class LoginManagerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kDaemon)) GTEST_SKIP() << "needs dbus-daemon (package dbus-daemon)";
    const std::string socket = home_ / "bus";
    address_ = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + socket;
    daemon_ =
        Spawn({kDaemon, "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket},
              {"PATH=/usr/bin:/bin"});
    ASSERT_TRUE(WaitFor(socket)) << "the bus did not start";
    const std::string tool =
        fs::path(TVC_BINARY_PATH).parent_path() / "tools" / "fake_login_manager_posix";
    WriteFile(idle_, "0");
    fake_ = Spawn({tool, record_, idle_, home_ / "ready"}, {address_});
    ASSERT_TRUE(WaitFor(home_ / "ready")) << "the stand-in login manager did not start";
    WriteFile(home_.path() + "/src/a", "data");
  }
  void TearDown() override {
    for (pid_t p : {fake_, daemon_}) {
      if (p > 0) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
      }
    }
  }
  std::string Recorded() const { return fs::exists(record_) ? ReadFile(record_) : ""; }
  RunOptions Opts(std::vector<std::string> more = {}) const {
    more.push_back(address_);
    return {.env = more};
  }

  TvcHome home_;
  std::string address_, record_ = home_ / "calls", idle_ = home_ / "idle";
  pid_t daemon_ = -1, fake_ = -1;
};

constexpr const char* kHold = "inhibit sleep:idle|tvc|copying files|block\n";

TEST_F(LoginManagerE2E, JobHoldsOffSleepUntilItEnds) {
  RunResult r = home_.Run({"src", "--to=dst"}, Opts());
  ASSERT_EQ(r.status, 0) << r.err;
  // The hold is let go when the job ends; the stand-in sees it within its poll period.
  for (int i = 0; i < 100 && Recorded().find("released") == std::string::npos; ++i) usleep(20000);
  EXPECT_EQ(Recorded(), std::string(kHold) + "released\n");
}

TEST_F(LoginManagerE2E, StoppedJobLetsGo) {
  // Enough data that the job cannot end in the moment between its start and the suspension.
  WriteFile(home_.path() + "/src/big", std::string(64 << 20, 'x'));
  pid_t pid = home_.Start({"--speed=suspend", "--filelog", "src", "--to=dst"}, Opts());
  const std::string logDir = home_.StateDir() + "/Log";
  for (int i = 0; i < 1000 && !(fs::exists(logDir) && !fs::is_empty(logDir)); ++i) usleep(10000);
  for (int i = 0; i < 100 && Recorded().empty(); ++i) usleep(20000);
  EXPECT_EQ(Recorded(), kHold) << "held while the job runs";
  kill(pid, SIGINT);
  RunResult r = home_.Wait(pid);
  EXPECT_EQ(r.status, 255);
  for (int i = 0; i < 100 && Recorded().find("released") == std::string::npos; ++i) usleep(20000);
  EXPECT_EQ(Recorded(), std::string(kHold) + "released\n");
}

TEST_F(LoginManagerE2E, PreventSleepOffTakesNoHold) {
  fs::create_directories(home_.ConfigDir());
  WriteFile(home_.IniPath(), "[main]\nini_version=2\nprevent_sleep=0\n");
  RunResult r = home_.Run({"src", "--to=dst"}, Opts());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Recorded(), "");
}

TEST_F(LoginManagerE2E, AutoSlowAsksWhetherTheUserIsIdle) {
  WriteFile(idle_, "1");
  RunResult r = home_.Run({"--auto_slow", "src", "--to=dst"}, Opts({"TVC_TRACE=1"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Recorded().find("idlehint 1\n"), std::string::npos) << Recorded();
  EXPECT_EQ(r.err.find("whether the user is idle is unknown"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(home_.path() + "/dst/a"), "data");
}

// Without a login manager (a bus nobody serves, or no bus at all) the job runs as before
// and the debug trace says why nothing was held.
TEST_F(LoginManagerE2E, NoLoginManagerJobRunsAnyway) {
  const std::string noBus = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (home_ / "no-bus");
  RunResult r = home_.Run({"--auto_slow", "src", "--to=dst"}, {.env = {noBus, "TVC_TRACE=1"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("no login manager"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("whether the user is idle is unknown"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(home_.path() + "/dst/a"), "data");
  EXPECT_EQ(Recorded(), "");
}

}  // namespace
}  // namespace tvc::testing
