// The controller's logs: the main log (header, errors and result of every job, and every
// reported message), the file log of the running job, and the same header and result block on
// the console of a console run. The job's error lines go to standard error instead (also
// without console output, "--no_ui"), so that a script that discards standard output still
// sees every failure.
//
// A log the user asked for on the command line ("--log", "--logfile=", "--filelog") that cannot
// be written is reported and remembered (logFailed), so that the run does not end in success;
// a main log that is only on by the settings is skipped quietly when it cannot be written.
//
// Loop thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cmdline/job_form.h"
#include "log/job_file_log.h"
#include "log/log_blocks.h"
#include "log/main_log.h"
#include "platform/time.h"

namespace tvc {

class JobLog {
 public:
  struct Hooks {
    std::function<void(std::string_view)> print;   // console output (run mode 3 and above)
    std::function<void(std::string_view)> warn;    // a message for standard error only
    std::function<void(std::string_view)> errors;  // the job's error lines (standard error)
  };
  explicit JobLog(Hooks hooks) : hooks_(std::move(hooks)) {}

  // The run options of the job (log switches and names) and the directory of the "Log" folder.
  void Configure(const cmdline::OptionFields& opts, const std::string& stateDir);

  // ---- The job's texts.
  void SetJobText(std::string text) { jobText_ = std::move(text); }
  void SetStartTime(const platform::CalendarTime& t) { startTime_ = t; }
  void SetEndTime(const platform::CalendarTime& t) { endTime_ = t; }
  void SetFinishAction(int index, std::string title) {
    finActIndex_ = index;
    finActTitle_ = std::move(title);
  }
  // Forgets the job text (end of a job).
  void EndJob();

  // ---- Blocks.
  // A message of the controller (title already joined): header and text into the main log.
  void ReportMessage(std::string_view text);
  // A job that could not start: header, the engine's error text and "Initialize Error" into the
  // main log (not for a listing run, `listingRun`, which keeps no record there) and, in a
  // console run, onto the console (the header only when not shown yet).
  void LogStartFailure(std::string_view errorText, bool listingRun = false);
  // Opens the file log of a starting job and writes the header to it and to the console.
  void OpenFileLog(bool listingRun, bool listingLog);
  // Appends per-file records to the file log.
  void FlushFileLog(std::string_view records);
  // The end of a job: header, error text and result into the main log (unless a listing run),
  // then the result into the file log, which is closed, and onto the console, where
  // `consoleSummary` (a line in words, may be empty) comes first.
  void WriteJobEnd(std::string_view errorText, const ResultFields& result, bool listingRun,
                   bool listingLog, std::string_view consoleSummary = {});

  // The file log of the running job ("" without one), and of the previous job.
  const std::string& fileLogName() const { return fileLog_.name(); }
  const std::string& lastFileLogName() const { return lastFileLogName_; }
  // A log the user asked for could not be written.
  bool logFailed() const { return logFailed_; }

  // One line on the console (run mode 3 and above), CR LF added as for every console block.
  void PrintLine(std::string_view text) const;

  // The header of this job as it is written now.
  std::string Header(bool showFileLog, bool showLastFileLog) const;

 private:
  bool console() const { return opts_.runMode >= 3; }
  void Print(std::string_view text) const {
    if (console() && hooks_.print) hooks_.print(text);
  }
  // Every run mode but the interactive one shows its errors on standard error.
  void PrintErrors(std::string_view text) const {
    if (opts_.runMode != 0 && hooks_.errors && !text.empty()) hooks_.errors(text);
  }
  // Opens the main log when it is on; false when it is off or cannot be opened.
  bool OpenMainLog();
  void CloseMainLog();
  void MainLogFailed(const Status& st);
  void FileLogFailed(const Status& st, std::string_view what);

  Hooks hooks_;
  cmdline::OptionFields opts_;
  std::string logDir_;  // the "Log" folder of file logs
  std::string jobText_;
  platform::CalendarTime startTime_, endTime_;
  int finActIndex_ = 0;
  std::string finActTitle_;
  MainLog mainLog_;
  JobFileLog fileLog_;
  std::string lastFileLogName_;
  bool headerOnConsole_ = false;  // the header of this job has been printed
  bool logFailed_ = false;
  bool mainLogWarned_ = false;
};

}  // namespace tvc
