// JobControl: the controller's side of one engine job, from the registered job record to the
// end: run-slot waiting, launching the engine, the 250 ms timer (speed control and draining
// the per-file records), the end of the job and cancellation. Everything runs on the event
// loop's thread; the engine reaches it only through the notifications TMainDlg forwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/event_loop.h"
#include "cmdline/job_form.h"
#include "config/config_store.h"
#include "engine/tarvo.h"

namespace tvc {

class JobControl {
 public:
  struct Hooks {
    std::function<void(std::string_view)> report;     // a message for standard error
    std::function<void(std::string_view)> print;      // console output of a console run
    std::function<void(std::string_view)> transient;  // the transient status line
    std::function<void()> finished;                   // the job has ended (close follows)
  };

  JobControl(EventLoop* loop, const ConfigStore* cfg, Hooks hooks);

  // Hands the job to the engine (paths, volumes, buffer checks). False when the engine refused
  // it; its reason has been reported.
  bool Register(const std::vector<std::string>& sources, const std::string& dest, Info* info);
  // Takes a run slot in the table shared by all instances, or waits for one (checking every
  // 500 ms), then launches the engine. False when the launch failed.
  bool RunWhenAllowed(const cmdline::OptionFields& opts);
  // The engine posted the end of the job.
  void OnEnd();
  // The engine's listing buffer is full: write it out now.
  void OnListingFull();
  // Stops the running or waiting job. True when a job was stopped.
  bool Cancel();

  bool active() const { return launched_ || waiting_; }
  bool jobSucceeded() const { return jobSucceeded_; }
  bool userCancelled() const { return userCancelled_; }
  Tarvo& engine() { return engine_; }
  // Name of the file log of the last job ("" without one).
  const std::string& fileLogName() const { return fileLogName_; }
  // Whether the engine of the last job had started (false for a job cancelled while waiting
  // for a run slot or one whose launch failed).
  bool engineStarted() const { return engineStarted_; }
  // The whole error text of the last job (lines ending in CR LF).
  const std::string& errorText() const { return errorText_; }
  // The result block of the last job as printed at its end.
  const std::string& resultText() const { return resultText_; }

 private:
  bool Launch();
  void OnTick();
  void ApplySpeed(bool periodic);
  void Finish();
  void OpenFileLog();
  void FlushFileLog();
  void TakeErrorText();

  EventLoop* loop_;
  const ConfigStore* cfg_;
  Hooks hooks_;
  Tarvo engine_;
  Info info_{};
  cmdline::OptionFields opts_{};
  bool waiting_ = false;
  bool launched_ = false;
  bool finished_ = false;
  bool jobSucceeded_ = true;
  bool userCancelled_ = false;
  uint32_t tick_ = 0;
  size_t errorTextSeen_ = 0;
  bool engineStarted_ = false;
  std::string errorText_;
  std::string resultText_;
  int fileLogFd_ = -1;
  std::string fileLogName_;
  std::string pendingLog_;
};

}  // namespace tvc
