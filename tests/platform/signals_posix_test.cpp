// The cancel-signal watcher, run in child processes so the test runner's own signal
// dispositions stay untouched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/signals.h"

namespace tvc::platform {
namespace {

// Runs `body` in a child; returns its wait status.
template <typename F>
int InChild(F body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int st = 0;
  waitpid(pid, &st, 0);
  return st;
}

// The first signal of each kind reaches the callback once, on the watcher's thread, and the
// process goes on.
TEST(CancelSignalWatcher, FirstSignalCallsBack) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    int st = InChild([sig] {
      std::atomic<int> calls{0};
      CancelSignalWatcher w;
      if (!w.Start([&] { ++calls; })) return 10;
      raise(sig);
      for (int i = 0; i < 5000 && calls == 0; ++i) usleep(1000);
      w.Stop();
      return calls == 1 ? 0 : 11;
    });
    ASSERT_TRUE(WIFEXITED(st)) << sig;
    EXPECT_EQ(WEXITSTATUS(st), 0) << sig;
  }
}

// A second signal takes the default action: the process dies of it.
TEST(CancelSignalWatcher, SecondSignalTerminates) {
  int st = InChild([] {
    CancelSignalWatcher w;
    if (!w.Start([] {})) return 10;
    raise(SIGTERM);
    raise(SIGTERM);
    return 0;  // not reached
  });
  ASSERT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(WTERMSIG(st), SIGTERM);
}

// Stop without any signal ends the watcher and restores the default action.
TEST(CancelSignalWatcher, StopRestoresDefault) {
  int st = InChild([] {
    {
      CancelSignalWatcher w;
      if (!w.Start([] { _exit(12); })) return 10;
    }  // destructor stops
    raise(SIGINT);
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(WTERMSIG(st), SIGINT);
}

// Every SIGUSR1 reaches the resume callback and the process goes on, before and after a
// cancellation; without a resume callback SIGUSR1 keeps its default action, and so it does
// after Stop.
TEST(CancelSignalWatcher, ResumeSignal) {
  int st = InChild([] {
    std::atomic<int> resumes{0}, cancels{0};
    CancelSignalWatcher w;
    if (!w.Start([&] { ++cancels; }, [&] { ++resumes; })) return 10;
    raise(SIGUSR1);
    for (int i = 0; i < 5000 && resumes < 1; ++i) usleep(1000);
    raise(SIGINT);
    for (int i = 0; i < 5000 && cancels < 1; ++i) usleep(1000);
    raise(SIGUSR1);
    for (int i = 0; i < 5000 && resumes < 2; ++i) usleep(1000);
    w.Stop();
    if (resumes != 2 || cancels != 1) return 11;
    raise(SIGUSR1);  // default again: the process ends here
    return 12;
  });
  ASSERT_TRUE(WIFSIGNALED(st)) << (WIFEXITED(st) ? WEXITSTATUS(st) : -1);
  EXPECT_EQ(WTERMSIG(st), SIGUSR1);
  int plain = InChild([] {
    CancelSignalWatcher w;
    if (!w.Start([] {})) return 10;
    raise(SIGUSR1);
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(plain));
  EXPECT_EQ(WTERMSIG(plain), SIGUSR1);
}

}  // namespace
}  // namespace tvc::platform
