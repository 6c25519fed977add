// JobControl: the controller's side of one engine job, from the registered job record to the
// end: run-slot waiting, launching the engine, the 250 ms timer (speed control, the status
// refresh with its progress line, draining the per-file records), the end of the job with its
// logs, and cancellation. Everything runs on the event loop's thread; the engine reaches it
// only through the notifications TMainDlg forwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/auto_slow.h"
#include "app/event_loop.h"
#include "app/job_log.h"
#include "app/job_status.h"
#include "app/progress_line.h"
#include "cmdline/job_form.h"
#include "config/config_store.h"
#include "engine/tarvo.h"
#include "platform/login_manager.h"

namespace tvc {

class JobControl {
 public:
  struct Hooks {
    std::function<void(std::string_view)> report;     // a message (main log and stderr)
    std::function<void(std::string_view)> print;      // console output of a console run
    std::function<void(std::string_view)> transient;  // the transient status line
    std::function<void()> finished;                   // the job has ended (close follows)
    std::function<void(std::string_view)> notice;     // a line for the console user (stderr)
  };

  JobControl(EventLoop* loop, const ConfigStore* cfg, JobLog* log, Hooks hooks);

  // Hands the job to the engine (paths, volumes, buffer checks, the filter's pattern lists when
  // given). False when the engine refused it; its reason is in the logs and on the console
  // ("Initialize Error").
  bool Register(const std::vector<std::string>& sources, const std::string& dest, Info* info,
                const PathArray* include = nullptr, const PathArray* exclude = nullptr);
  // Takes a run slot in the table shared by all instances, or waits for one (checking every
  // 500 ms), then launches the engine. False when the launch failed. `listingLog`: a listing
  // run that still writes its file log.
  bool RunWhenAllowed(const cmdline::OptionFields& opts, bool listingLog);
  // The engine posted the end of the job.
  void OnEnd();
  // The engine's listing buffer is full: write it out now.
  void OnListingFull();
  // Stops the running or waiting job. True when a job was stopped.
  bool Cancel();
  // Resumes a job suspended with "--speed=suspend" at full speed. True when it was suspended.
  bool Resume();

  bool active() const { return launched_ || waiting_; }
  // The engine ran (the job was not refused, did not fail to start and was not cancelled
  // while waiting).
  bool started() const { return started_; }
  bool jobSucceeded() const { return jobSucceeded_; }
  bool userCancelled() const { return userCancelled_; }
  Tarvo& engine() { return engine_; }
  const JobStatus& status() const { return status_; }
  // The last snapshot of the job (the final one once it ended).
  const TransInfo& lastInfo() const { return lastInfo_; }
  // The engine's error text of the job, as far as it was taken over.
  const std::string& errorText() const { return errorText_; }
  // What the finish action's web hook carries of the ended job: the log header naming the job's
  // file log as the previous one, and the result block in its file-log form.
  const std::string& endedHeader() const { return endedHeader_; }
  const std::string& resultText() const { return resultText_; }
  // When the engine was started and when the job ended (FILETIME; 0 when not yet).
  int64_t startFileTime() const { return startFileTime_; }
  int64_t endFileTime() const { return endFileTime_; }

 private:
  bool Launch();
  void OnTick();
  void ApplySpeed(bool periodic);
  // The wait value of the automatic slow-down, from whether the user is at the machine.
  uint32_t AutoSlowWait(bool periodic);
  // The login manager, connected at its first use; nullptr when none answers (said once in
  // the debug trace).
  platform::LoginManager* Login();
  // Keeps the machine awake for the job when "prevent_sleep" is on.
  void HoldOffSleep();
  void UpdateStatus(bool final);
  void DrainListing();
  void Finish();
  // Takes over the engine's new error text; true when it grew.
  bool TakeErrorText();
  bool listing() const { return (info_.flags & LISTING_ONLY) != 0; }
  // A listing of a command that copies, moves or deletes: it reads directories only.
  bool ListingReadsNoData() const;

  EventLoop* loop_;
  const ConfigStore* cfg_;
  JobLog* log_;
  Hooks hooks_;
  Tarvo engine_;
  Info info_{};
  cmdline::OptionFields opts_{};
  JobStatus status_;
  ProgressLine progress_;
  TransInfo lastInfo_;
  bool listingLog_ = false;
  bool progressShown_ = false;  // the progress line is refreshed on this terminal
  bool waiting_ = false;
  bool launched_ = false;
  bool started_ = false;
  bool finished_ = false;
  bool jobSucceeded_ = true;
  bool userCancelled_ = false;
  uint32_t tick_ = 0;
  AutoSlowState autoSlow_;
  bool idleUnknownSaid_ = false;
  std::unique_ptr<platform::LoginManager> login_;
  bool loginTried_ = false;
  std::string errorText_;
  std::string endedHeader_, resultText_;
  int64_t startFileTime_ = 0, endFileTime_ = 0;
};

}  // namespace tvc
