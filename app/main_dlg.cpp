#include "app/main_dlg.h"

#include <algorithm>

#include "app/compose_info.h"
#include "app/job_dump.h"
#include "app/result_json.h"
#include "app/self_info.h"
#include "app/sum_results.h"
#include "app/version.h"
#include "cmdline/option_matcher.h"
#include "cmdline/stored_job.h"
#include "cmdline/usage.h"
#include "drive/drive_info.h"
#include "engine/tarvo.h"
#include "filter/path_filter.h"
#include "log/console.h"
#include "path/path_array.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/process_priority.h"
#include "platform/time.h"
#include "support/encoding.h"
#include "support/format.h"
#include "support/res_str.h"
#include "support/strings.h"

namespace tvc {

namespace {

constexpr size_t kMaxMessageUnits = 2047;  // UTF-16 units, as the message routine keeps

// The "--ini=" value among the leading options; empty when there is none.
std::string IniNameFromArgs(const std::vector<std::string>& args) {
  std::string name;
  for (const std::string& a : args) {
    if (a == "--") break;
    auto text = cmdline::OptionText(a);
    if (!text) break;
    if (cmdline::MatchOption(*text, "ini=")) name = cmdline::OptionValue(*text, "ini=");
  }
  return name;
}

// At most `units` UTF-16 units of a UTF-8 text, cut at a character boundary.
std::string CutToUnits(std::string_view text, size_t units) {
  if (U16Length(text) <= units) return std::string(text);
  size_t lo = 0, hi = text.size();
  while (lo < hi) {  // longest prefix that fits
    size_t mid = Utf8CutLength(text, (lo + hi + 1) / 2);
    if (mid <= lo) break;
    if (U16Length(text.substr(0, mid)) <= units) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return std::string(text.substr(0, Utf8CutLength(text, lo)));
}

}  // namespace

TMainDlg::TMainDlg(EventLoop* loop, std::vector<std::string> args)
    : loop_(loop),
      jobLog_(JobLog::Hooks{[this](std::string_view text) { PrintForRun(text); },
                            [this](std::string_view text) { Warn(text); },
                            [this](std::string_view text) {
                              ShowTransient("");
                              ConsoleWriteErr(text);
                            }}),
      job_(loop, &cfg_, &jobLog_,
           JobControl::Hooks{[this](std::string_view text) { ReportMessage(text, ""); },
                             [this](std::string_view text) { PrintForRun(text); },
                             [this](std::string_view text) {
                               if (opts_.runMode >= 3) ShowTransient(std::string(text));
                             },
                             [this] { OnJobEnded(); },
                             [this](std::string_view text) {
                               if (opts_.runMode >= 3) Warn(text);
                             }}),
      finish_(loop, &cfg_,
              FinishActionRunner::Hooks{[this](std::string_view text) { ReportMessage(text, ""); },
                                        [this](std::string_view text) {
                                          if (opts_.runMode >= 3) ShowTransient(std::string(text));
                                        },
                                        [this] { return others_.Running(); }}) {
  if (!args.empty()) args.erase(args.begin());
  // A lone "--install" (left by the Windows installer's shortcut) counts as no argument.
  if (args.size() == 1 && AsciiCaseEq(args[0], "--install")) args.clear();
  args_ = std::move(args);
  resultJsonArg_ = cmdline::PreScanResultJson(args_);
}

bool TMainDlg::Init() {
  opts_.runMode = 3;
  std::string iniName = IniNameFromArgs(args_);
  if (iniName.find_first_of("/\\") != std::string::npos) {
    ReportMessage(LoadStr(IDS_INI_DIRNAME), LoadStr(IDS_MSG_TITLE));
    if (!resultJsonArg_.empty()) (void)WriteResultJsonFile(resultJsonArg_, -1);
    return false;
  }
  if (!cfg_.Init(iniName)) {
    ReportMessage(LoadStr(IDS_CANT_INITIALIZE), kProgramName);
    if (!resultJsonArg_.empty()) (void)WriteResultJsonFile(resultJsonArg_, -1);
    return false;
  }
  if (cfg_.lcid > 0) {
    TSetDefaultLCID(static_cast<uint32_t>(cfg_.lcid));
    cfg_.EnsureBuiltInFinActs();  // built-in titles in the language just chosen
  }
  ApplyPrioritySetting();
  modes_ = cmdline::BuildModeTable(cfg_.moveAttr, cfg_.testMode);
  InitFormDefaults();
  jobLog_.Configure(opts_, cfg_.logDir());
  jobLog_.SetStartTime(platform::LocalNow());
  return true;
}

void TMainDlg::ApplyPrioritySetting() {
  // 1 idle, 2 normal, 3 high; any other value leaves the process as it was started (a job
  // that runs slowed down puts its own threads into the idle I/O class meanwhile).
  using platform::ProcessPriority;
  ProcessPriority p;
  switch (cfg_.priority) {
    case 1:
      p = ProcessPriority::kIdle;
      break;
    case 2:
      p = ProcessPriority::kNormal;
      break;
    case 3:
      p = ProcessPriority::kHigh;
      break;
    default:
      return;
  }
  if (Status st = platform::SetProcessPriority(p); !st) {
    Trace("priority=%d not applied: %s\n", cfg_.priority, st.ToString().c_str());
  }
}

void TMainDlg::InitFormDefaults() {
  form_.modeIndex = cmdline::FindMode(modes_, cfg_.defCopyMode);
  if (form_.modeIndex < 0) form_.modeIndex = cmdline::FindMode(modes_, "diff");
  form_.bufSizeText = std::to_string(cfg_.bufSize);
  form_.nonstop = cfg_.ignoreErr != 0;
  form_.verify = cfg_.enableVerify != 0;
  form_.estimate = cfg_.estimateMode != 0;
  form_.acl = cfg_.enableAcl != 0;
  form_.stream = cfg_.enableStream != 0;
  form_.wipeDelete = cfg_.overwriteDel != 0;
  form_.extendedFilter = cfg_.extendFilter != 0;
  opts_.logEnabled = cfg_.isErrLog != 0;
  opts_.fileLogMode = cfg_.fileLogMode;
  opts_.logFileName = cfg_.logPath();
  opts_.reparse = cfg_.reparse;
  opts_.forceStart = cfg_.forceStart;
  opts_.skipEmptyDir = cfg_.skipEmptyDir;
  opts_.speedLevel = cfg_.speedLevel;
  opts_.lowIo = cfg_.lowIo;
  opts_.linkDest = cfg_.linkDest;
  opts_.linkHashSize = cfg_.maxLinkHash;
  opts_.recreate = cfg_.recreate;
  opts_.reflink = cfg_.reflink;
  opts_.verifyInfo = cfg_.verifyInfo;
  opts_.diskMode = cfg_.diskMode;
  opts_.dlsvtMode = cfg_.dlsvt;
  opts_.timeAllowMs = cfg_.timeDiffGrace;
  opts_.finishNotify = static_cast<uint32_t>(cfg_.finishNotify);
  opts_.finActIndex = 0;
}

void TMainDlg::Start() {
  // Two hops through the queue: the run starts after everything already posted.
  loop_->Post([this] { loop_->Post([this] { HandleCommandLine(); }); });
}

void TMainDlg::RequestResume() {
  loop_->Post([this] { (void)job_.Resume(); });
}

void TMainDlg::RequestCancel() {
  loop_->Post([this] { CancelCopy(); });
}

bool TMainDlg::CancelCopy() {
  if (closing_) return false;
  if (opts_.runMode == 1 || opts_.runMode == 2) ReportMessage(LoadStr(IDS_CANCEL_COPY_LOG), "");
  // A cancelled run never reports success. A running job ends through the engine's end
  // notification; a waiting one (or none) ends the run here.
  // During the finish action a cancellation skips the rest of it (a power action above all);
  // the job itself is over and keeps its status.
  if (finish_.running()) return finish_.Cancel();
  userCancelled_ = true;
  if (job_.active()) return job_.Cancel();
  PostClose();
  return true;
}

void TMainDlg::PostNotify(int kind) {
  loop_->Post([this, kind] {
    if (kind == END_NOTIFY) job_.OnEnd();
  });
}

void TMainDlg::SendNotify(int kind, void* data) {
  loop_->SendAndWait([this, kind, data] {
    // A console job never asks (ignoreErr always has bit 1 set). Should a question arrive all
    // the same, it is reported and answered "abort", the safe answer without a user.
    if (kind == CONFIRM_NOTIFY && data) {
      auto* q = static_cast<ConfirmErrInfo*>(data);
      ReportMessage(q->message, "");
      q->result = ConfirmAnswer::kAbort;
    }
    if (kind == LISTING_NOTIFY) job_.OnListingFull();
  });
}

void TMainDlg::ReportMessage(std::string_view text, std::string_view title) {
  std::string joined =
      title.empty() ? std::string(text) : std::string(title) + ": " + std::string(text);
  joined = CutToUnits(joined, kMaxMessageUnits);
  // The reason a JSON result gives: the message without the usage text that may follow it.
  std::string reason = joined;
  for (const std::string& usage : {cmdline::UsageTextForMessage(), cmdline::UsageText()}) {
    if (size_t at = reason.find(usage); at != std::string::npos) reason.erase(at, usage.size());
  }
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  if (!reason.empty()) reason_ += (reason_.empty() ? "" : "\n") + reason;
  // The options as parsed so far decide about the main log ("--log=false" given earlier).
  jobLog_.Configure(opts_, cfg_.logDir());
  jobLog_.ReportMessage(joined);
  Warn(joined);
}

void TMainDlg::Warn(std::string_view text) {
  ShowTransient("");
  ConsoleWriteErr(std::string(kProgramName) + ": " + std::string(text) + "\r\n");
}

bool TMainDlg::LoadJob(std::string_view title, cmdline::JobForm* form,
                       cmdline::OptionFields* opts) {
  int idx = cfg_.FindJob(title);
  if (idx < 0) return false;
  // A job whose command is not in the mode table is ignored, without a message.
  (void)cmdline::LoadStoredJob(cfg_.jobs[idx], modes_, cfg_.extendFilter != 0, form, opts);
  return true;
}

int TMainDlg::FindFinAct(std::string_view title) {
  return cfg_.FindFinActNamed(title);
}

std::string TMainDlg::FinActTitles() {
  std::string titles;
  for (const FinAct& a : cfg_.finActs) {
    if (!titles.empty()) titles += ", ";
    titles += a.title;
  }
  return titles;
}

void TMainDlg::OnJobEnded() {
  jobSucceeded_ = job_.jobSucceeded();
  userCancelled_ = userCancelled_ || job_.userCancelled();
  const bool started = job_.started();
  const int idx = opts_.finActIndex;
  // A listing only shows what a job would do: no sound, command or power action follows it.
  // verify, verify_read and verify_check are listings by nature and keep their finish action.
  const bool listingOnly = (info_.flags & LISTING_ONLY) && info_.mode != MODE_VERIFY &&
                           info_.mode != MODE_VERIFY_READ && info_.mode != MODE_VERIFY_CHECK;
  if (!started || userCancelled_ || listingOnly || idx < 0 ||
      idx >= static_cast<int>(cfg_.finActs.size())) {
    PostClose();
    return;
  }
  const bool troubled = !jobSucceeded_ || !job_.errorText().empty();
  RunFinishAction(opts_.autoClose == 2 || (opts_.autoClose == 1 && !troubled));
}

void TMainDlg::RunFinishAction(bool closeNow) {
  const int idx = opts_.finActIndex;
  if (idx < 0 || idx >= static_cast<int>(cfg_.finActs.size())) {
    PostClose();
    return;
  }
  FinishActionRunner::JobOutcome outcome;
  outcome.hasErrors = !job_.jobSucceeded();
  outcome.closeNow = closeNow;
  outcome.header = job_.endedHeader();
  outcome.errorText = job_.errorText();
  outcome.result = job_.resultText();
  finish_.Run(cfg_.finActs[idx], std::move(outcome), [this] { PostClose(); });
}

void TMainDlg::PrintForRun(std::string_view text) {
  if (opts_.runMode < 3) return;
  ShowTransient("");
  ConsoleWrite(text);
}

void TMainDlg::HandleCommandLine() {
  if (closing_) return;
  if (args_.empty()) {
    if (opts_.runMode >= 3) PrintForRun(BannerText());
    PauseIfConsoleOwnedAlone();
    PostClose();
    return;
  }
  opts_.runMode = cmdline::PreScanRunMode(args_, opts_.runMode);
  cmdline::ParseResult r = cmdline::ParseCommandLine(args_, modes_, &form_, &opts_, this);
  switch (r.outcome) {
    case cmdline::ParseOutcome::kStartJob:
      if (StartJob(START_COMMAND_LINE | (opts_.listing ? START_LISTING : 0)))
        return;  // the job runs; its end closes the program
      jobSucceeded_ = false;
      break;
    case cmdline::ParseOutcome::kFailed:
    case cmdline::ParseOutcome::kNoSource:
      // A refused option or a job without source or destination did nothing: a script must
      // not see success.
      jobSucceeded_ = false;
      PauseIfConsoleOwnedAlone();
      break;
    case cmdline::ParseOutcome::kNoExec:
      reason_ = LoadStr(IDS_NO_EXEC_DONE);
      break;
    case cmdline::ParseOutcome::kUpdOnly:
      break;
    case cmdline::ParseOutcome::kSelfInfo:
      PrintForRun(SelfInfoText());
      PauseIfConsoleOwnedAlone();
      break;
    case cmdline::ParseOutcome::kHelp:
      PrintForRun(cmdline::HelpText());
      break;
    case cmdline::ParseOutcome::kVersion:
      PrintForRun(VersionLine());
      break;
    case cmdline::ParseOutcome::kSumResults: {
      SumResultsOutput sum = SumResultFiles(r.sumResultPaths);
      PrintForRun(sum.text);
      if (!sum.messages.empty()) {
        ShowTransient("");
        ConsoleWriteErr(sum.messages);
      }
      hasExitOverride_ = true;
      exitOverride_ = sum.exitStatus;
      break;
    }
    case cmdline::ParseOutcome::kDriveInfo:
      hasExitOverride_ = true;
      exitOverride_ = RunDriveInfo(r.driveInfoPaths, cfg_.netDrvMode, cfg_.driveMap, cfg_.raidMap);
      break;
  }
  PostClose();
}

bool TMainDlg::StartJob(int startFlags) {
  if (form_.modeIndex < 0 || form_.modeIndex >= static_cast<int>(modes_.size())) return false;
  const cmdline::ModeRow& row = modes_[form_.modeIndex];
  if (!row.IsMode()) return false;

  info_ = ComposeInfo(form_, opts_, row, cfg_, startFlags, this);
  userCancelled_ = false;
  jobSucceeded_ = true;

  const bool needsDest = ModeNeedsDest(row.mode);
  if (form_.sourceText.empty() || (needsDest && form_.destText.empty())) return false;
  PathArray sources, dest, include, exclude;
  // The list as parsed: splitting the display text again would cut a name at a newline.
  if (form_.sources.empty()) {
    sources.RegisterMultiPath(form_.sourceText, "\r\n");
  } else {
    for (const std::string& s : form_.sources) sources.RegisterPath(s);
  }
  if (needsDest) dest.RegisterPath(form_.destText);
  if (sources.Num() == 0 || (needsDest && dest.Num() == 0)) return false;
  // A malformed date, size or pattern stops the job before anything is touched.
  PathFilter filter;
  std::string filterError, filterTitle;
  if (!ComposeFilters(form_, opts_.runMode, &info_, &include, &exclude, &filter, &filterError,
                      &filterTitle)) {
    ReportMessage(filterError, filterTitle);
    jobSucceeded_ = false;
    return false;
  }
  // A split job shares out the entries a copy, sync or move writes or removes; the other
  // commands have no such work to share.
  if (opts_.partCount > 1 && row.mode != MODE_COPY && row.mode != MODE_EXIST_COPY &&
      row.mode != MODE_SYNC && row.mode != MODE_MOVE) {
    ReportMessage(Fmt("--part=%d/%d: the command %s cannot be split; --part works with the copy "
                      "commands, sync, sync_update, move and move_noexist",
                      opts_.partIndex, opts_.partCount, std::string(row.cmd).c_str()),
                  LoadStr(IDS_OPTION_ERROR));
    jobSucceeded_ = false;
    return false;
  }
  // The names of one file may fall into different shares: no part could make them links of
  // one file again.
  if (opts_.partCount > 1 && (info_.flags & RESTORE_HARDLINK)) {
    ReportMessage(Fmt("--part=%d/%d: hard links cannot be kept (--linkdest) in a split job, "
                      "whose parts see different names of one file",
                      opts_.partIndex, opts_.partCount),
                  LoadStr(IDS_OPTION_ERROR));
    jobSucceeded_ = false;
    return false;
  }
  // The buffer must hold the job's I/O sizes; said here, before any header, rather than by the
  // engine once the job is under way.
  if (!MainBufferFits(info_)) {
    const long long need = std::max<long long>(MainBufferNeedMiB(info_), 1);
    ReportMessage(LoadFmt(IDS_BUFSIZE_TOO_SMALL, form_.bufSizeText.c_str(), need),
                  LoadStr(IDS_OPTION_ERROR));
    jobSucceeded_ = false;
    return false;
  }

  if (DumpJobRequested()) {
    // A diagnostic dry run: the composed job is shown and nothing is started.
    ConsoleWrite(DumpJob(form_, opts_, row, info_, include, exclude, filter));
    PostClose();
    return true;
  }
  std::vector<std::string> srcs;
  for (int i = 0; i < sources.Num(); ++i) srcs.push_back(sources.Path(i));
  std::string dst = needsDest ? std::string(dest.Path(0)) : std::string();
  jobAttempted_ = true;
  jobSources_ = srcs;
  jobDest_ = dst;
  // The job text exists before registration, so that a refused job is logged with it.
  jobLog_.Configure(opts_, cfg_.logDir());
  const bool hasFinAct =
      opts_.finActIndex >= 0 && opts_.finActIndex < static_cast<int>(cfg_.finActs.size());
  jobLog_.SetFinishAction(opts_.finActIndex,
                          hasFinAct ? cfg_.finActs[opts_.finActIndex].title : "");
  jobLog_.SetJobText(BuildJobText(JobTextFor(row, srcs, dst)));
  if (!job_.Register(srcs, dst, &info_, &include, &exclude)) {
    jobSucceeded_ = false;
    return false;
  }
  const bool keepsHistory =
      row.mode != MODE_TEST && row.mode != MODE_VERIFY_READ && row.mode != MODE_VERIFY_CHECK;
  if (keepsHistory) (void)cfg_.AddHistory(JobHistory(form_, row.mode == MODE_DELETE, srcs, dst));
  (void)cfg_.WriteAll();
  const bool listingLog = (info_.flags & LISTING_ONLY) && (startFlags & START_COMMAND_LINE);
  if (!job_.RunWhenAllowed(opts_, listingLog)) {
    jobSucceeded_ = false;
    return false;
  }
  return true;
}

void TMainDlg::PauseIfConsoleOwnedAlone() {
  // A console that exists for this process alone (started from a file manager) closes with
  // it: the text just shown would vanish unread.
  if (opts_.runMode < 3 || !platform::ConsoleOwnedAlone()) return;
  ShowTransient("");
  ConsoleWriteErr("\n Hit Anykey...\n");
  platform::WaitForKey();
}

void TMainDlg::PostClose() {
  if (closing_) return;
  closing_ = true;
  loop_->Post([this] { OnClose(); });
}

JobTextFields TMainDlg::JobTextFor(const cmdline::ModeRow& row,
                                   const std::vector<std::string>& sources,
                                   const std::string& dest) const {
  JobTextFields f;
  f.sources = sources;
  f.dest = dest;
  if (form_.filterEnabled) {
    f.includeText = form_.includeText;
    f.excludeText = form_.excludeText;
  }
  f.commandText = cmdline::DisplayText(row);
  f.deleteMode = row.mode == MODE_DELETE;
  f.verifyMode = row.mode == MODE_VERIFY;
  f.acl = (info_.flags & WITH_ACL) != 0;
  f.altStream = (info_.flags & WITH_ALTSTREAM) != 0;
  f.wipeDelete = (info_.flags & WIPE_DELETE) != 0;
  f.wipeDeleteNsa = (info_.flags & WIPE_DELETE_NSA) != 0;
  f.verify = (info_.verifyFlags & VERIFY) != 0;
  f.verifyFull = (info_.verifyFlags & VERIFY_FULL) != 0;
  f.listingLog = (info_.flags & LISTING_ONLY) != 0;
  f.jobTitle = form_.jobTitle;
  return f;
}

bool TMainDlg::WriteResultJsonFile(const std::string& path, int exitStatus) {
  const cmdline::ModeRow* row =
      form_.modeIndex >= 0 && form_.modeIndex < static_cast<int>(modes_.size())
          ? &modes_[form_.modeIndex]
          : nullptr;
  ResultJsonFields f;
  f.command = row ? std::string(row->cmd) : std::string();
  f.mode = row ? row->mode : 0;
  f.commandText = row ? cmdline::DisplayText(*row) : std::string();
  f.sources = jobSources_;
  f.destination = jobDest_;
  f.startTime = job_.startFileTime();
  f.endTime = job_.endFileTime();
  f.listing = jobAttempted_ ? (info_.flags & LISTING_ONLY) != 0 : opts_.listing;
  f.exitStatus = exitStatus & 0xff;
  f.started = job_.started();
  f.cancelled = userCancelled_;
  f.fileLog = jobLog_.fileLogName();
  f.errorText = job_.errorText();
  f.reason = reason_;
  if (f.reason.empty() && jobAttempted_ && !job_.started() && !userCancelled_) {
    f.reason = LoadStr(IDS_INIT_ERROR);  // the engine refused the job: errorText says why
  }
  f.info = job_.lastInfo();
  f.flags = info_.flags;
  f.verifyFlags = info_.verifyFlags;
  f.notate = cfg_.notate;
  f.partIndex = opts_.partIndex;
  f.partCount = opts_.partCount;
  Status st = WriteResultJson(path, BuildResultJson(f));
  if (st.ok()) return true;
  Warn(LoadFmt(IDS_CANT_WRITE_RESULT, path.c_str(), platform::ErrorText(st.code()).c_str()));
  return false;
}

void TMainDlg::OnClose() {
  ShowTransient("");
  // A log the user asked for that could not be written makes the run fail: the record is
  // part of what was asked.
  int status = hasExitOverride_
                   ? exitOverride_
                   : ExitStatusFor(jobSucceeded_ && !jobLog_.logFailed(), userCancelled_);
  if (!ResultJsonPath().empty() && !WriteResultJsonFile(ResultJsonPath(), status)) status = -1;
  loop_->Quit(status);
}

}  // namespace tvc
