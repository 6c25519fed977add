// The controller's event loop: one thread runs every handler, in a fixed order of kinds.
//
// Handlers come from three sources. Posted calls (Post) run in the order they were posted.
// Sent calls (SendAndWait) come from other threads whose caller must wait for the answer, as
// the engine does for its error questions and full listing buffers; they run before posted
// calls, because the sender is blocked. Timer ticks (periodic timers by id) run when no posted
// or sent call is waiting, and a timer that fell behind ticks once, not once per missed period.
//
// Threads: Post, SendAndWait, StartTimer, StopTimer and Quit may be called from any thread.
// Run is called once, on the controller thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace tvc {

class EventLoop final {
 public:
  using Handler = std::function<void()>;

  EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Queues `h` to run on the loop thread after everything posted before it.
  void Post(Handler h);
  // Runs `h` on the loop thread and returns when it has run. Called on the loop thread itself,
  // it runs `h` at once. When the loop has ended (or ends before `h` runs), `h` does not run
  // and the call returns false, so an engine thread never waits for a controller that is gone.
  bool SendAndWait(const Handler& h);
  // Starts (or restarts) timer `id`: `h` runs every `periodMs` milliseconds.
  void StartTimer(int id, uint32_t periodMs, Handler h);
  // Stops timer `id`; a tick that is not yet running will not run.
  void StopTimer(int id);
  bool TimerActive(int id) const;
  // Ends the loop: Run returns `exitCode` after the handler that is running now returns.
  // Calls posted but not yet run are dropped.
  void Quit(int exitCode);

  // Runs handlers until Quit. Returns the exit code given to Quit.
  int Run();
  // Whether the caller is the thread inside Run.
  bool OnLoopThread() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    std::chrono::milliseconds period;
    Clock::time_point due;
    Handler handler;
  };
  struct Sent {
    const Handler* handler;
    bool done = false;
    bool ran = false;
  };

  mutable std::mutex mu_;
  std::condition_variable cv_;      // the loop waits for work here
  std::condition_variable sentCv_;  // senders wait for their call here
  std::deque<Handler> posted_;      // guarded by mu_
  std::deque<Sent*> sent_;          // guarded by mu_
  std::map<int, Timer> timers_;     // guarded by mu_
  bool quit_ = false;               // guarded by mu_
  bool ended_ = false;              // guarded by mu_
  int exitCode_ = 0;                // guarded by mu_
  std::thread::id loopThread_;      // set by Run before the first handler
};

}  // namespace tvc
