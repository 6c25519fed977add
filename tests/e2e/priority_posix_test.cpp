// The "priority" setting end to end: the running job's CPU nice value and I/O class, read
// back from the system while the job is held suspended.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/tvc_home.h"

namespace tvc::testing {
namespace {

namespace fs = std::filesystem;

// Field 19 of /proc/PID/stat: the nice value. The command name (field 2) is in parentheses
// and may hold blanks, so the fields are counted after its closing parenthesis.
int NiceOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 19 && rest >> field; ++i) {
  }
  return std::stoi(field);
}

int IoClassOf(pid_t pid) {
  constexpr int kWhoProcess = 1, kClassShift = 13;
  long v = syscall(SYS_ioprio_get, kWhoProcess, pid);
  return v < 0 ? -1 : static_cast<int>(v >> kClassShift);
}

TEST(PriorityE2E, SettingAppliedToTheRunningJob) {
  errno = 0;
  const int ownNice = getpriority(PRIO_PROCESS, 0);
  const int ownIo = IoClassOf(getpid());
  struct Case {
    const char* setting;  // the [main] line, "" for none
    int nice;             // expected; 99: the test's own
    int ioClass;          // expected; 99: the test's own
    bool needsRoot;
  };
  const Case cases[] = {
      {"", 99, 99, false},             // default: left as started
      {"priority=-1", 99, 99, false},  // the default written out
      {"priority=1", 19, 3, false},    // idle: nice 19, idle I/O class
      {"priority=3", -5, 2, true},     // high: needs the right to raise priority
  };
  for (const Case& c : cases) {
    if (c.needsRoot && geteuid() != 0) continue;
    TvcHome home;
    WriteFile(home.path() + "/src/a", "data");
    // Enough data that the job cannot end in the moment between its start and the suspension.
    WriteFile(home.path() + "/src/big", std::string(64 << 20, 'x'));
    fs::create_directories(home.ConfigDir());
    WriteFile(home.IniPath(), std::string("[main]\nini_version=2\n") + c.setting + "\n");
    pid_t pid = home.Start({"--speed=suspend", "--filelog", "src", "--to=dst"});
    // The job has been launched once its file log exists; it then stays suspended.
    const std::string logDir = home.StateDir() + "/Log";
    for (int i = 0; i < 1000; ++i) {
      if (fs::exists(logDir) && !fs::is_empty(logDir)) break;
      usleep(10000);
    }
    const int nice = NiceOf(pid), io = IoClassOf(pid);
    kill(pid, SIGINT);
    RunResult r = home.Wait(pid);
    EXPECT_EQ(nice, c.nice == 99 ? ownNice : c.nice) << c.setting << r.err;
    EXPECT_EQ(io, c.ioClass == 99 ? ownIo : c.ioClass) << c.setting;
  }
}

}  // namespace
}  // namespace tvc::testing
