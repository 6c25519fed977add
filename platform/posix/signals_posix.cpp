#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/posix/unique_fd.h"
#include "platform/signals.h"

namespace tvc::platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr char kByteSignal = 's';
constexpr char kByteStop = 'q';
constexpr char kByteResume = 'r';

// Write end of the pipe, read by the handler. -1 while no watcher runs.
volatile sig_atomic_t gWakeFd = -1;

void SetDisposition(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking read in the controller should see EINTR
  for (int s : kSignals) sigaction(s, &sa, nullptr);
}

// Async-signal-safe: sigaction, write and errno handling only.
void OnSignal(int) {
  int saved = errno;
  SetDisposition(SIG_DFL);
  int fd = gWakeFd;
  if (fd >= 0) {
    char b = kByteSignal;
    (void)!::write(fd, &b, 1);
  }
  errno = saved;
}

// SIGUSR1: resume. The handler stays for the whole watch, so that every signal resumes.
void OnResumeSignal(int) {
  int saved = errno;
  int fd = gWakeFd;
  if (fd >= 0) {
    char b = kByteResume;
    (void)!::write(fd, &b, 1);
  }
  errno = saved;
}

void SetResumeDisposition(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &sa, nullptr);
}

}  // namespace

struct CancelSignalWatcher::State {
  UniqueFd readFd, writeFd;
  std::thread thread;
};

CancelSignalWatcher::~CancelSignalWatcher() {
  Stop();
}

bool CancelSignalWatcher::Start(std::function<void()> onCancel, std::function<void()> onResume) {
  if (state_) return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const bool onResumeGiven = static_cast<bool>(onResume);
  auto* st = new State;
  st->readFd.Reset(fds[0]);
  st->writeFd.Reset(fds[1]);
  gWakeFd = st->writeFd.get();
  try {
    st->thread = std::thread(
        [rfd = st->readFd.get(), cb = std::move(onCancel), resume = std::move(onResume)] {
          bool cancelled = false;
          for (;;) {
            char b = 0;
            ssize_t n = ::read(rfd, &b, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n != 1 || b == kByteStop) return;
            if (b == kByteResume) {
              if (resume) resume();
            } else if (b == kByteSignal && !cancelled) {
              cancelled = true;
              if (cb) cb();
            }
          }
        });
  } catch (...) {
    gWakeFd = -1;
    delete st;
    return false;
  }
  SetDisposition(OnSignal);
  if (onResumeGiven) SetResumeDisposition(OnResumeSignal);
  resumeInstalled_ = onResumeGiven;
  state_ = st;
  return true;
}

void CancelSignalWatcher::Stop() {
  if (!state_) return;
  // The handler may still fire between here and the join; it then writes into a pipe that
  // is still open, which is harmless.
  SetDisposition(SIG_DFL);
  if (resumeInstalled_) SetResumeDisposition(SIG_DFL);
  resumeInstalled_ = false;
  char b = kByteStop;
  (void)!::write(state_->writeFd.get(), &b, 1);
  state_->thread.join();
  gWakeFd = -1;
  delete state_;
  state_ = nullptr;
}

std::string ResumeCommand() {
  return "kill -USR1 " + std::to_string(::getpid());
}

}  // namespace tvc::platform
