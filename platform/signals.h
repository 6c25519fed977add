// Cancellation requests from outside the process (Ctrl+C in the terminal, `kill`, a closed
// terminal): SIGINT, SIGTERM and SIGHUP; and the request to resume a suspended job: SIGUSR1.
#pragma once

#include <functional>
#include <string>

namespace tvc::platform {

// Watches for the first cancellation signal and reports it once, on a thread of its own, so
// the receiver may lock, allocate and post to its event loop (nothing of that is allowed in a
// signal handler). The handler itself only restores the default disposition of all three
// signals and writes one byte to a pipe: a second signal therefore terminates the process at
// once with the signal's default action, as the user who presses Ctrl+C twice expects.
//
// Only one watcher may be started per process (the handler is process-wide).
class CancelSignalWatcher final {
 public:
  CancelSignalWatcher() = default;
  ~CancelSignalWatcher();  // Stop()
  CancelSignalWatcher(const CancelSignalWatcher&) = delete;
  CancelSignalWatcher& operator=(const CancelSignalWatcher&) = delete;

  // Installs the handlers and starts the watching thread. `onCancel` runs at most once, on
  // the watching thread; `onResume` (when given) runs on the same thread for every SIGUSR1
  // (POSIX only), which otherwise would end the process. Returns false (and installs
  // nothing) when the pipe or the thread cannot be created.
  bool Start(std::function<void()> onCancel, std::function<void()> onResume = nullptr);
  // Restores the default disposition of the signals (when no signal came yet), ends the
  // watching thread and waits for it. When `onCancel` is running, waits until it returns.
  // REQUIRES: not called from inside `onCancel`.
  void Stop();

 private:
  struct State;
  State* state_ = nullptr;
  bool resumeInstalled_ = false;
};

// The command that resumes this process's suspended job from another terminal
// ("kill -USR1 1234"); empty where there is no such signal.
std::string ResumeCommand();

}  // namespace tvc::platform
