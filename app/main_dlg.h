// TMainDlg: the controller of one run. It reads the configuration, parses the command line
// into the job form, composes the engine's job record and sees the job through, on one thread
// driven by the event loop. It is also the receiver of the engine's notifications.
//
// Run sequence: Init (configuration) -> Start (posts the deferred command-line run) -> the
// loop delivers the command-line run, timer ticks, engine notifications and finally the close
// request, which ends the loop with the exit status: 0 when the run did what was asked, -1
// (255 as a process status) when an option was refused, the command line named no job, the
// job failed or was cancelled.
//
// Threads: everything runs on the loop thread except PostNotify and SendNotify, which engine
// threads call, and RequestCancel, which the signal watcher calls.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/event_loop.h"
#include "app/finish_action.h"
#include "app/job_control.h"
#include "app/job_log.h"
#include "app/other_instances.h"
#include "cmdline/command_line.h"
#include "cmdline/job_form.h"
#include "cmdline/mode_table.h"
#include "config/config_store.h"
#include "engine/info.h"

namespace tvc {

class TMainDlg final : public NotifyTarget, public cmdline::CommandLineHost {
 public:
  // `args` is the whole argument vector, program name first.
  TMainDlg(EventLoop* loop, std::vector<std::string> args);
  ~TMainDlg() override = default;

  // Reads the configuration ("--ini=NAME" among the leading options names the file) and
  // takes the defaults of the job form from it. Reports the failure and returns false when
  // the name has a directory part or the configuration cannot be initialised; the process
  // then ends with -1.
  bool Init();
  // Posts the deferred start of the command-line run (two steps, so that it runs only after
  // everything posted during start-up has been handled).
  void Start();

  // Asks for CancelCopy on the loop thread. Any thread.
  void RequestCancel();
  // Asks the loop thread to resume a suspended job. Any thread.
  void RequestResume();
  // Stops the job (or the run, when no job is active). Loop thread.
  bool CancelCopy();

  // NotifyTarget: engine notifications, delivered on the loop thread.
  void PostNotify(int kind) override;
  void SendNotify(int kind, void* data) override;

  // CommandLineHost.
  void ReportMessage(std::string_view text, std::string_view title) override;
  bool LoadJob(std::string_view title, cmdline::JobForm* form,
               cmdline::OptionFields* opts) override;
  int FindFinAct(std::string_view title) override;
  std::string FinActTitles() override;

  // Runs the selected finish action (opts.finActIndex; -1 runs none) after a job whose engine
  // had started; `closeNow` tells that the program closes right afterwards. The close request
  // follows when the action is over.
  void RunFinishAction(bool closeNow);

  // Composes the job record and checks the form; ends a command-line run (START_COMMAND_LINE)
  // or a listing request (START_LISTING). Returns whether the job runs.
  bool StartJob(int startFlags);

  // Exit status of a run: -1 unless it succeeded and was not cancelled.
  static int ExitStatusFor(bool jobSucceeded, bool userCancelled) {
    return jobSucceeded && !userCancelled ? 0 : -1;
  }

  const cmdline::JobForm& form() const { return form_; }
  const cmdline::OptionFields& options() const { return opts_; }
  const ConfigStore& config() const { return cfg_; }
  const Info& info() const { return info_; }
  bool jobSucceeded() const { return jobSucceeded_; }
  bool userCancelled() const { return userCancelled_; }
  JobControl& job() { return job_; }
  const JobLog& jobLog() const { return jobLog_; }

 private:
  void HandleCommandLine();
  // Prints to standard output in console run modes (3 and above), clearing a transient line.
  void PrintForRun(std::string_view text);
  void PrintBanner();
  void PrintSelfInfo();
  // The pause rule of a console run: waits for a key after "Hit Anykey..." when the console
  // belongs to this process alone; does nothing otherwise (never on POSIX).
  void PauseIfConsoleOwnedAlone();
  void PostClose();
  void OnClose();
  // Sets the process's CPU and I/O priority from the "priority" setting.
  void ApplyPrioritySetting();
  void InitFormDefaults();
  // A message for standard error alone (a log that cannot be written reports itself here).
  void Warn(std::string_view text);
  JobTextFields JobTextFor(const cmdline::ModeRow& row, const std::vector<std::string>& sources,
                           const std::string& dest) const;
  // Writes the "--result_json=" file of the run to `path`; false (reported) when it cannot be
  // written.
  bool WriteResultJsonFile(const std::string& path, int exitStatus);
  // Where the result goes: the parsed option, else the one found before the parse.
  const std::string& ResultJsonPath() const {
    return opts_.resultJsonPath.empty() ? resultJsonArg_ : opts_.resultJsonPath;
  }
  void OnJobEnded();

  EventLoop* loop_;
  std::vector<std::string> args_;  // without the program name
  ConfigStore cfg_;
  std::vector<cmdline::ModeRow> modes_;
  cmdline::JobForm form_;
  cmdline::OptionFields opts_;
  Info info_;
  JobLog jobLog_;  // before job_, which writes through it
  JobControl job_;
  bool jobAttempted_ = false;  // StartJob handed a job to the engine (a result is due)
  std::vector<std::string> jobSources_;
  std::string jobDest_;
  OtherInstances others_;
  FinishActionRunner finish_;
  bool jobSucceeded_ = true;
  bool userCancelled_ = false;
  bool closing_ = false;
  std::string resultJsonArg_;  // "--result_json=" found before the parse
  std::string reason_;         // the messages of a refusal, for the JSON result
  bool hasExitOverride_ = false;
  int exitOverride_ = 0;  // status of a diagnostic run that has its own
};

}  // namespace tvc
