/*
 * Routes every block of a job to the main log, the job's file log, the console and standard error.
 * The main log is opened and closed around each block. The file log stays open from OpenFileLog
 * through FlushFileLog up to WriteJobEnd, which closes it and keeps its name for the next header.
 * Configure must come first, because the run options decide what goes where. EndJob clears the job
 * text and the console-header flag. Write failures pass through MainLogFailed and FileLogFailed,
 * which set logFailed only for logs asked for on the command line.
 */
#include "app/job_log.h"

#include "app/version.h"
#include "platform/error.h"
#include "platform/path_style.h"
#include "support/res_str.h"
#include "support/strings.h"

namespace tvc {

void JobLog::Configure(const cmdline::OptionFields& opts, const std::string& stateDir) {
  opts_ = opts;
  // File logs are created in this folder under the state directory.
  logDir_ = platform::AppendPath(stateDir, "Log");
}

void JobLog::EndJob() {
  jobText_.clear();
  headerOnConsole_ = false;
}

std::string JobLog::Header(bool showFileLog, bool showLastFileLog) const {
  LogHeaderFields f;
  f.programName = kProgramName;
  f.version = kVersion;
  // No elevation suffix: POSIX has no split administrator token to mark.
  f.elevation = "";
  f.startTime = startTime_;
  f.jobText = jobText_;
  // Once WriteJobEnd has closed the file log, the header names it only through lastFileLogName.
  f.fileLogName = fileLog_.isOpen() ? std::string_view(fileLog_.name()) : std::string_view();
  f.lastFileLogName = lastFileLogName_;
  f.finActIndex = finActIndex_;
  f.finActTitle = finActTitle_;
  return BuildHeader(f, showFileLog, showLastFileLog);
}

bool JobLog::OpenMainLog() {
  // A disabled log or an empty name returns false with no warning at all.
  if (!opts_.logEnabled || opts_.logFileName.empty()) return false;
  Status st = mainLog_.Open(opts_.logFileName);
  if (!st.ok()) MainLogFailed(st);
  return st.ok();
}

void JobLog::CloseMainLog() {
  Status st = mainLog_.Close();
  if (!st.ok()) MainLogFailed(st);
}

void JobLog::MainLogFailed(const Status& st) {
  // A main log that only the settings switched on is skipped quietly when it cannot be
  // written; one asked for on the command line must not be lost without a word.
  if (!opts_.logRequested) return;
  logFailed_ = true;
  // The warning is given once for the lifetime of the JobLog: mainLogWarned_ is not reset by
  // EndJob, so later failing jobs only set logFailed.
  if (mainLogWarned_ || !hooks_.warn) return;
  mainLogWarned_ = true;
  hooks_.warn(LoadFmt(IDS_CANT_WRITE_MAIN_LOG, EscapeControlChars(opts_.logFileName).c_str(),
                      platform::ErrorText(st.code()).c_str()));
}

void JobLog::FileLogFailed(const Status& st, std::string_view what) {
  if (opts_.fileLogRequested) logFailed_ = true;
  if (hooks_.warn) {
    hooks_.warn(EscapeControlChars(what) + " (" + platform::ErrorText(st.code()) + ")");
  }
}

void JobLog::ReportMessage(std::string_view text) {
  if (!OpenMainLog()) return;
  mainLog_.Append(Header(console(), console()));
  mainLog_.Append(text);
  mainLog_.Append("\r\n\r\n");
  CloseMainLog();
}

void JobLog::LogStartFailure(std::string_view errorText, bool listingRun) {
  // A listing run never opens the main log, but its header is still built for the console.
  const bool open = !listingRun && OpenMainLog();
  std::string header = Header(console(), console());
  if (open) mainLog_.Append(header);
  // Launch calls this after OpenFileLog has already printed the header; the flag keeps it from
  // appearing twice.
  if (!headerOnConsole_) Print(header);
  headerOnConsole_ = true;
  std::string tail = std::string(LoadStr(IDS_INIT_ERROR)) + "\r\n\r\n";
  if (open) {
    mainLog_.Append(errorText);
    mainLog_.Append(tail);
    CloseMainLog();
  }
  PrintErrors(std::string(errorText) + tail);
}

void JobLog::PrintLine(std::string_view text) const {
  Print(std::string(text) + "\r\n");
}

void JobLog::OpenFileLog(bool listingRun, bool listingLog) {
  // Example: a listing run without listingLog is not wanted, so a file log left open is closed and
  // no header is written to it.
  const bool wanted = opts_.fileLogMode != JobFileLog::kOff && (listingLog || !listingRun);
  if (wanted) {
    Status st = fileLog_.Open(opts_.fileLogMode, opts_.fileLogName, logDir_, startTime_);
    if (!st.ok()) {
      // The status context, when present, is the path that actually failed, so it is named in
      // place of the configured file log name.
      FileLogFailed(st, LoadFmt(IDS_CANT_CREATE_FILE_LOG,
                                (st.context().empty() ? opts_.fileLogName : st.context()).c_str()));
    }
  } else {
    fileLog_.Close();
  }
  std::string header = Header(console(), false);
  if (fileLog_.isOpen()) {
    Status st = fileLog_.Append(header);
    if (!st.ok()) FileLogFailed(st, LoadFmt(IDS_CANT_WRITE_FILE_LOG, fileLog_.name().c_str()));
  }
  // A console run shows the header when its engine starts, with or without a file log.
  if (!listingRun || listingLog) {
    Print(header);
    headerOnConsole_ = true;
  }
}

void JobLog::FlushFileLog(std::string_view records) {
  if (!fileLog_.isOpen() || records.empty()) return;
  Status st = fileLog_.Append(records);
  if (!st.ok()) {
    FileLogFailed(st, LoadFmt(IDS_CANT_WRITE_FILE_LOG, fileLog_.name().c_str()));
    fileLog_.Close();
  }
}

void JobLog::WriteJobEnd(std::string_view errorText, const ResultFields& result, bool listingRun,
                         bool listingLog, std::string_view consoleSummary) {
  // Unlike ReportMessage, the end block always names the file log in the main log's header.
  if (!listingRun && OpenMainLog()) {
    mainLog_.Append(Header(true, false));
    mainLog_.Append(errorText);
    mainLog_.Append(BuildResult(result, false));
    CloseMainLog();
  }
  // With or without a main log, and in a listing run too: an error nobody sees is lost.
  PrintErrors(errorText);
  if (listingLog || !listingRun) {
    // This is the file-log form of the result block, used for both the file log and the console.
    std::string block = BuildResult(result, true);
    if (fileLog_.isOpen()) {
      Status st = fileLog_.Append(block);
      if (!st.ok()) FileLogFailed(st, LoadFmt(IDS_CANT_WRITE_FILE_LOG, fileLog_.name().c_str()));
    }
    if (!consoleSummary.empty()) Print("\r\n" + std::string(consoleSummary) + "\r\n");
    Print(block);
  }
  // This also runs when the log is already closed but still has a name. In kNamed mode,
  // lastFileLogName_ keeps its earlier value.
  if (fileLog_.isOpen() || !fileLog_.name().empty()) {
    fileLog_.Close();
    if (opts_.fileLogMode != JobFileLog::kNamed) lastFileLogName_ = fileLog_.name();
  }
}

}  // namespace tvc
