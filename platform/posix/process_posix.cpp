#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/process.h"
#include "platform/process_state.h"
#include "platform/time.h"

extern char** environ;

namespace tvc::platform {

ChildProcess::State::~State() = default;

namespace {

pid_t Pid(NativeHandle h) {
  return static_cast<pid_t>(h);
}

}  // namespace

bool ChildProcess::Wait(int timeoutMs) {
  if (!state_) return false;
  if (state_->ended) return true;
  uint64_t start = TickCount64();
  for (;;) {
    int st = 0;
    pid_t r = waitpid(Pid(state_->process), &st, WNOHANG);
    if (r == Pid(state_->process)) {
      state_->ended = true;
      state_->status = WIFEXITED(st) ? WEXITSTATUS(st) : 256 + WTERMSIG(st);
      return true;
    }
    if (r < 0 && errno != EINTR) {
      // The child is gone without a status for us (it was reaped elsewhere): nothing to wait for.
      state_->ended = true;
      return true;
    }
    uint64_t waited = TickCount64() - start;
    if (timeoutMs >= 0 && waited >= static_cast<uint64_t>(timeoutMs)) return false;
    // Short steps keep the reaction quick; a waiting caller is not busy for long anyway.
    uint64_t left = timeoutMs < 0 ? 10 : static_cast<uint64_t>(timeoutMs) - waited;
    SleepMs(static_cast<uint32_t>(std::min<uint64_t>(10, left)));
  }
}

Result<ChildProcess> SpawnProcess(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return Status::Error(EINVAL, "posix_spawnp");
  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  // The parent may catch or block the cancellation signals; the child must not inherit that.
  posix_spawnattr_t attr;
  if (int e = posix_spawnattr_init(&attr); e != 0) return Status::Error(e, "posix_spawnattr_init");
  sigset_t all, none;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);  // cannot be caught, so there is nothing to reset
  sigdelset(&all, SIGSTOP);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  int e = posix_spawnp(&pid, cargv[0], nullptr, &attr, cargv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (e != 0) return Status::Error(e, "posix_spawnp");

  ChildProcess child;
  child.state_ = std::make_unique<ChildProcess::State>();
  child.state_->process = static_cast<NativeHandle>(pid);
  return child;
}

bool IsProgramNotFound(const Status& status) {
  return status.code() == ENOENT;
}

}  // namespace tvc::platform
