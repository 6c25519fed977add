// FinishActionRunner: what the program does after a job, step by step on the controller's
// event loop, in this order: play the sound, run the commands, post the web hook, and put the
// machine to sleep or shut it down after a grace countdown. Which steps run depends on the
// action's flags and on whether the job had errors (finish_action_rules.h).
//
// Nothing here blocks the loop: programs are started and then looked at every 100 ms, the web
// hook is posted from a thread of its own, the countdown ticks once a second. So a
// cancellation (Ctrl+C) is handled at once: it stops the waiting and skips what is left, the
// power action above all. Programs already started keep running.
//
// Failures (a program that cannot be started, a hook that gets no answer or an error status,
// a power command that fails) are reported as messages and do not change the job's exit
// status. No message, trace or log line ever holds the hook URL: it usually carries a secret.
//
// Threads: every member is called on the loop thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/event_loop.h"
#include "app/finish_action_rules.h"
#include "config/config_settings.h"
#include "config/job_record.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace tvc {

class FinishActionRunner {
 public:
  // What the action needs to know about the job that ended.
  struct JobOutcome {
    bool hasErrors = false;
    // The program closes right after the action: a sound is then played to its end first.
    bool closeNow = false;
    // The job's log texts for the web hook: log header, error text, result block.
    std::string header, errorText, result;
  };
  struct Hooks {
    std::function<void(std::string_view)> report;  // a message for the user
    // The countdown line (empty text: clear it); unset: the countdown is not shown.
    std::function<void(std::string_view)> transient;
    // Whether another instance runs or waits for a run slot; unset: never.
    std::function<bool()> othersRunning;
  };

  static constexpr int kTimerId = 101;
  static constexpr uint32_t kPollMs = 100;
  static constexpr uint32_t kCountdownMs = 1000;

  FinishActionRunner(EventLoop* loop, const ConfigSettings* cfg, Hooks hooks);
  // Gives up a hook request in flight and waits for its thread.
  ~FinishActionRunner();
  FinishActionRunner(const FinishActionRunner&) = delete;
  FinishActionRunner& operator=(const FinishActionRunner&) = delete;

  // Starts `action` after a job with `outcome`. `done` runs on the loop thread once every
  // step is over or the action was cancelled (also when there was nothing to do, before Run
  // returns).
  void Run(const FinAct& action, JobOutcome outcome, std::function<void()> done);
  // Stops waiting and skips every step not yet done. True when an action was running.
  bool Cancel();
  bool running() const { return phase_ != Phase::kIdle; }

 private:
  enum class Phase { kIdle, kSound, kCommands, kHook, kCountdown, kPower, kDone };

  void Advance();
  bool StepSound();
  bool StepCommands();
  bool StepHook();
  bool StepCountdown();
  bool StepPower();
  void Finish();
  // Looks at `finished` every `periodMs`; when it gives true, goes on with Advance.
  void PollThen(uint32_t periodMs, std::function<bool()> finished);
  // Starts `argv`; reports a failure with `what`. True when it runs.
  bool Spawn(const std::vector<std::string>& argv, std::string_view what);
  void ReportStartFailure(const std::vector<std::string>& argv, const Status& st,
                          std::string_view what);
  bool WaitForChild(std::string_view what, bool reportStatus);
  void CountdownTick();

  EventLoop* loop_;
  const ConfigSettings* cfg_;
  Hooks hooks_;
  FinAct action_;
  JobOutcome outcome_;
  FinishSteps steps_;
  std::function<void()> done_;
  Phase phase_ = Phase::kIdle;
  std::vector<std::vector<std::string>> commands_;
  size_t nextCommand_ = 0;
  platform::ChildProcess child_;
  platform::Thread hookThread_;
  std::atomic<bool> hookAbort_{false};
  std::string hookError_;  // written by the hook thread, read after it was joined
  int secondsLeft_ = 0;
};

}  // namespace tvc
