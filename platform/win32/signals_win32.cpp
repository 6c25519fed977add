// Cancellation from the console: Ctrl+C, Ctrl+Break, closing the console window, logoff and
// shutdown, through a console control handler.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/signals.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {
namespace {

struct Watch {
  std::function<void()> onCancel;  // guarded by m
  std::mutex m;
  std::condition_variable cv;
  bool fired = false;    // the first event came (onCancel runs or ran)
  bool running = false;  // onCancel is running
  bool stopped = true;   // no watcher, or Stop was called: events find nothing to do
};

// The one watch of the process (the handler is process-wide). It is never freed, so a handler
// that the system started just before Stop can still look at it safely.
Watch gWatch;

BOOL WINAPI OnConsoleEvent(DWORD /*event*/) {
  // The system calls this on a thread of its own, so the receiver may lock and post. Only the
  // first event is ours: the handler removes itself, and a second Ctrl+C gets the system's
  // default handling, which ends the process at once.
  (void)::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  std::function<void()> cb;
  {
    std::lock_guard<std::mutex> lock(gWatch.m);
    if (gWatch.fired || gWatch.stopped) return TRUE;
    gWatch.fired = gWatch.running = true;
    cb = gWatch.onCancel;
  }
  if (cb) cb();
  {
    std::lock_guard<std::mutex> lock(gWatch.m);
    gWatch.running = false;
  }
  gWatch.cv.notify_all();
  return TRUE;
}

}  // namespace

struct CancelSignalWatcher::State {};

CancelSignalWatcher::~CancelSignalWatcher() {
  Stop();
}

bool CancelSignalWatcher::Start(std::function<void()> onCancel, std::function<void()>) {
  if (state_) return false;
  {
    std::lock_guard<std::mutex> lock(gWatch.m);
    if (!gWatch.stopped || gWatch.running) return false;  // another watcher is active
    gWatch.onCancel = std::move(onCancel);
    gWatch.fired = false;
    gWatch.stopped = false;
  }
  if (!::SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
    std::lock_guard<std::mutex> lock(gWatch.m);
    gWatch.stopped = true;
    gWatch.onCancel = nullptr;
    return false;
  }
  state_ = new State;
  return true;
}

void CancelSignalWatcher::Stop() {
  if (!state_) return;
  (void)::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  {
    std::unique_lock<std::mutex> lock(gWatch.m);
    gWatch.stopped = true;
    gWatch.cv.wait(lock, [] { return !gWatch.running; });
    gWatch.onCancel = nullptr;
  }
  delete state_;
  state_ = nullptr;
}

std::string ResumeCommand() {
  return "";
}

}  // namespace tvc::platform
