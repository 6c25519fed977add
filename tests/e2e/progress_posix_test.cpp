// The live progress line, seen through a pseudo-terminal: present while a copy runs, cleared
// before the result block, off with --no_progress, and never written when standard error is a
// file. POSIX only (forkpty).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/tvc_home.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tree_compare.h"

namespace tvc::testing {
namespace {

constexpr char kClear[] = "\x1b[1K\x1b[G";

struct PtyRun {
  int status = -1;
  std::string output;  // standard output and standard error, as the terminal got them
};

// Runs tvc on a new pseudo-terminal with the environment of `home`; fails the test rather
// than hanging when the program does not end within a minute.
PtyRun RunOnPty(TvcHome& home, const std::vector<std::string>& args) {
  PtyRun r;
  std::vector<std::string> argv = {TVC_BINARY_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = home.Env();
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    if (chdir(home.path().c_str()) != 0) _exit(120);
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(121);
  }
  if (pid < 0) return r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    pollfd p = {master, POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "tvc did not end";
      break;
    }
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has ended and closed the terminal
    r.output.append(buf, static_cast<size_t>(n));
  }
  close(master);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 256 + WTERMSIG(st);
  return r;
}

class Progress : public ::testing::Test {
 protected:
  // A copy slowed down enough that the status is refreshed several times.
  void SetUp() override {
    for (int i = 0; i < 8; ++i)
      WriteFile(home_ / ("src/f" + std::to_string(i)), Pattern(4 << 20, i));
  }
  std::vector<std::string> Args(std::vector<std::string> opts) {
    opts.insert(opts.end(), {"--speed=5", home_ / "src", "--to=" + (home_ / "dst")});
    return opts;
  }
  TvcHome home_;
};

const std::regex kLine(R"(\d[\d,.]* MiB, \d[\d,]* files, \d[\d,.]* MB/s)");

// On a terminal the line shows bytes, files and the rate while the job runs, and it is erased
// before the result block is printed.
TEST_F(Progress, ShownOnTerminalAndClearedBeforeTheResult) {
  PtyRun r = RunOnPty(home_, Args({"--cmd=diff"}));
  ASSERT_EQ(r.status, 0) << r.output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.output, m, kLine)) << r.output;
  size_t header = r.output.find("<Command> Diff (Size/Date)");
  size_t result = r.output.find("Result : (ErrFiles : 0 / ErrDirs : 0)");
  ASSERT_NE(header, std::string::npos);
  ASSERT_NE(result, std::string::npos);
  // The first progress line comes after the header, the last one is cleared before the
  // result block.
  EXPECT_GT(static_cast<size_t>(m.position(0)), header);
  size_t lastLine = r.output.rfind(" files, ");
  size_t lastClear = r.output.rfind(kClear);
  ASSERT_NE(lastClear, std::string::npos) << r.output;
  EXPECT_LT(lastLine, lastClear);
  EXPECT_LT(lastClear, result);
  ExpectSameTree(home_ / "src", home_ / "dst");
}

// With the estimate the line also shows percent done and the time left.
TEST_F(Progress, EstimateAddsPercentAndTimeLeft) {
  PtyRun r = RunOnPty(home_, Args({"--cmd=diff", "--estimate"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(MB/s, \d+%, \d\d:\d\d left)"))) << r.output;
}

// --no_progress switches the line off on a terminal; a file as standard error never gets it.
TEST_F(Progress, AbsentWhenSwitchedOffOrNotATerminal) {
  PtyRun off = RunOnPty(home_, Args({"--cmd=force_copy", "--no_progress"}));
  ASSERT_EQ(off.status, 0) << off.output;
  EXPECT_FALSE(std::regex_search(off.output, kLine)) << off.output;
  EXPECT_EQ(off.output.find('\x1b'), std::string::npos);

  RunResult piped = home_.Run(Args({"--cmd=force_copy"}));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_FALSE(std::regex_search(piped.out, kLine));
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace tvc::testing
