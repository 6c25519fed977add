#include "app/job_control.h"

#include "app/stat_format.h"
#include "app/version.h"
#include "log/console.h"
#include "log/log_blocks.h"
#include "platform/signals.h"
#include "platform/time.h"
#include "support/format.h"
#include "support/res_str.h"
#include "support/strings.h"

namespace tvc {

namespace {

constexpr int kJobTimer = 100;
constexpr uint32_t kRunPeriodMs = 250;
constexpr uint32_t kWaitPeriodMs = 500;
// Per-file records are written out once this much has collected (and at the end).
constexpr size_t kListingFlushBytes = 524288;
// The error text taken over is held at this size; the engine stops adding at about the same.
constexpr size_t kErrorTextMax = 4194304;

// Engine wait values of the speed levels 1..9.
constexpr uint32_t kLevelWait[] = {95, 90, 80, 70, 55, 40, 30, 20, 10};

// The waiting line: what the job waits for, and how not to.
std::string WaitingText(const ShareStat& stat, int maxRun) {
  std::string why;
  if (stat.runNum >= maxRun)
    why = LoadFmt(stat.runNum == 1 ? IDS_WAIT_AT_LIMIT_ONE : IDS_WAIT_AT_LIMIT, stat.runNum);
  else if (stat.runShareNum > 0)
    why = LoadStr(IDS_WAIT_SAME_DISK);
  else if (stat.waitShareNum > 0)
    why = LoadStr(IDS_WAIT_EARLIER_FIRST);
  else
    why = LoadStr(IDS_WAIT_TABLE_BUSY);
  return std::string(LoadStr(IDS_WAITING_OTHER)) + LoadFmt(IDS_WAIT_FORCE_START, why.c_str());
}

}  // namespace

bool JobControl::ListingReadsNoData() const {
  // verify reads both trees, verify_read and verify_check read the stored records and files.
  return listing() && info_.mode != MODE_VERIFY && info_.mode != MODE_VERIFY_READ &&
         info_.mode != MODE_VERIFY_CHECK;
}

JobControl::JobControl(EventLoop* loop, const ConfigStore* cfg, JobLog* log, Hooks hooks)
    : loop_(loop), cfg_(cfg), log_(log), hooks_(std::move(hooks)) {}

bool JobControl::Register(const std::vector<std::string>& sources, const std::string& dest,
                          Info* info, const PathArray* include, const PathArray* exclude) {
  jobSucceeded_ = true;
  userCancelled_ = false;
  finished_ = false;
  started_ = false;
  errorText_.clear();
  endedHeader_.clear();
  resultText_.clear();
  lastInfo_ = TransInfo{};
  startFileTime_ = endFileTime_ = 0;
  bool ok = engine_.RegisterInfo(sources, {dest}, info, include, exclude);
  info_ = *info;
  if (!ok) {
    TakeErrorText();
    log_->LogStartFailure(errorText_, listing());
    jobSucceeded_ = false;
  }
  return ok;
}

bool JobControl::RunWhenAllowed(const cmdline::OptionFields& opts, bool listingLog) {
  opts_ = opts;
  listingLog_ = listingLog;
  // A delete job never waits for a run slot: it reads no data and writes none. Nor does a
  // listing that reads no file contents: it lists directories and changes nothing, so taking a
  // slot would only hold back the jobs that do the work.
  if (info_.mode == MODE_DELETE || ListingReadsNoData()) return Launch();
  int maxRun = opts.forceStartLimit ? opts.forceStartLimit : cfg_->maxRunNum;
  ShareStat stat;
  if (engine_.RegisterProc(info_.cpuAffinity, maxRun, opts.forceStart, &stat) ||
      opts.forceStart == 1)
    return Launch();
  if (!engine_.runTableAvailable()) {
    // Not busy: the table cannot be used at all (another user took its name first, say), and
    // waiting for it would never end. The job runs without coordination, and says so.
    if (hooks_.report)
      hooks_.report(
          LoadFmt(IDS_RUN_TABLE_UNUSABLE, EscapeControlChars(engine_.runTableProblem()).c_str()));
    return Launch();
  }
  // Another instance uses one of this job's disks, or the limit of running jobs is reached:
  // ask again every 500 ms.
  waiting_ = true;
  if (hooks_.transient) hooks_.transient(WaitingText(stat, maxRun));
  loop_->StartTimer(kJobTimer, kWaitPeriodMs, [this, maxRun] {
    if (!waiting_) return;
    if (engine_.RegisterProc(info_.cpuAffinity, maxRun, opts_.forceStart, nullptr)) {
      loop_->StopTimer(kJobTimer);
      waiting_ = false;
      if (hooks_.transient) hooks_.transient("");
      if (!Launch()) {
        jobSucceeded_ = false;
        Finish();
      }
    }
  });
  return true;
}

bool JobControl::Launch() {
  startFileTime_ = endFileTime_ = platform::NowFileTime();
  log_->SetStartTime(platform::LocalCalendar(startFileTime_));
  log_->SetEndTime(platform::LocalCalendar(endFileTime_));
  log_->OpenFileLog(listing(), listingLog_);
  status_.Reset();
  progress_.Reset();
  // The progress line is for a person watching a terminal; files and pipes never get it.
  progressShown_ = opts_.runMode >= 3 && opts_.showProgress && StderrIsTerminal();
  if (!engine_.Start(nullptr)) {
    TakeErrorText();
    log_->LogStartFailure(errorText_, listing());
    jobSucceeded_ = false;
    return false;
  }
  launched_ = started_ = true;
  HoldOffSleep();
  tick_ = 0;
  autoSlow_ = AutoSlowState{};
  loop_->StartTimer(kJobTimer, kRunPeriodMs, [this] { OnTick(); });
  ApplySpeed(false);
  if (opts_.speedLevel <= 0 && hooks_.notice) {
    // A suspended job shows nothing else: without this line it looks like a hang.
    std::string how = platform::ResumeCommand();
    hooks_.notice(std::string(LoadStr(IDS_SUSPENDED)) +
                  (how.empty() ? std::string() : LoadFmt(IDS_SUSPENDED_RESUME, how.c_str())) +
                  std::string(LoadStr(IDS_SUSPENDED_STOP)));
  }
  return true;
}

platform::LoginManager* JobControl::Login() {
  if (!loginTried_) {
    loginTried_ = true;
    auto r = platform::LoginManager::Connect();
    if (r.ok()) {
      login_ = std::move(r.value());
    } else {
      Trace("no login manager: %s\n", r.status().ToString().c_str());
    }
  }
  return login_.get();
}

void JobControl::HoldOffSleep() {
  if (cfg_->preventSleep == 0) return;
  platform::LoginManager* lm = Login();
  if (lm == nullptr) return;
  if (Status st = lm->HoldOffSleep(kProgramName, "copying files"); !st) {
    Trace("sleep not held off: %s\n", st.ToString().c_str());
  }
}

uint32_t JobControl::AutoSlowWait(bool periodic) {
  const uint32_t slow = static_cast<uint32_t>(cfg_->waitLv > 0 ? cfg_->waitLv : 1);
  platform::LoginManager* lm = Login();
  std::optional<bool> idle = lm ? lm->UserIdle() : std::nullopt;
  if (!idle) {
    // Without an answer the job stays slowed down all the time, which is the safe side.
    if (!idleUnknownSaid_) Trace("auto slow: whether the user is idle is unknown; always slow\n");
    idleUnknownSaid_ = true;
    return slow;
  }
  return NextAutoSlowWait(&autoSlow_, *idle, periodic, tick_, slow);
}

void JobControl::ApplySpeed(bool periodic) {
  int level = opts_.speedLevel;
  uint32_t wait;
  if (level >= 11)
    wait = 0;
  else if (level <= 0)
    wait = kWaitLvHold;
  else if (level == 10)
    wait = AutoSlowWait(periodic);
  else
    wait = kLevelWait[level - 1];
  engine_.SetWaitLv(wait, opts_.lowIo != 0);
  if (level <= 0)
    engine_.Suspend();
  else
    engine_.Resume();
}

void JobControl::OnTick() {
  ++tick_;
  if (tick_ % 2 == 1) ApplySpeed(true);
  // The status is refreshed on the first tick and every 2^infoSpan2 ticks (250 ms to 1 s).
  uint32_t span = 1u << (cfg_->infoSpan > 0 ? cfg_->infoSpan : 0);
  if (tick_ == 1 || tick_ % span == 0) UpdateStatus(false);
}

void JobControl::UpdateStatus(bool final) {
  engine_.GetTransInfo(&lastInfo_, true);
  if (lastInfo_.tickCount == 0) lastInfo_.tickCount = 1;
  if (lastInfo_.execTickCount == 0) lastInfo_.execTickCount = 1;
  if ((listing() && engine_.ListingSize() > 0) || engine_.ListingSize() > kListingFlushBytes) {
    DrainListing();
  }
  bool grew = TakeErrorText();
  StatusJob job{info_.mode, info_.flags, info_.verifyFlags, cfg_->notate};
  status_.Update(lastInfo_, job, final, grew);
  if (!final && progressShown_ && hooks_.transient) {
    hooks_.transient(progress_.Update(lastInfo_, info_.mode, status_.percentDone(),
                                      status_.remainSeconds(), cfg_->notate));
  }
}

void JobControl::DrainListing() {
  std::string lines;
  engine_.TakeListing(&lines);
  if (lines.empty()) return;
  // A listing run shows its lines on the console as they come.
  if (listing() && hooks_.print) hooks_.print(lines);
  if (!listing() || info_.fileLogFlags != 0) log_->FlushFileLog(lines);
}

void JobControl::OnListingFull() {
  DrainListing();
}

bool JobControl::TakeErrorText() {
  if (errorText_.size() >= kErrorTextMax) return false;
  size_t before = errorText_.size();
  std::string more;
  engine_.CopyErrorText(before, &more);
  if (more.empty()) return false;
  errorText_ += more;
  return errorText_.size() > before;
}

void JobControl::OnEnd() {
  if (!finished_) Finish();
}

void JobControl::Finish() {
  finished_ = true;
  if (login_) login_->ReleaseSleep();
  loop_->StopTimer(kJobTimer);
  if (hooks_.transient) hooks_.transient("");
  if (launched_) {
    endFileTime_ = platform::NowFileTime();
    log_->SetEndTime(platform::LocalCalendar(endFileTime_));
    UpdateStatus(true);
    const TotalTrans& t = lastInfo_.total;
    // Extended data that could not be read or written count as errors as well: a copy that
    // silently dropped an ACL or a stream must not report success.
    jobSucceeded_ = t.errFiles == 0 && t.errDirs == 0 && t.rErrStreams == 0 && t.wErrStreams == 0 &&
                    t.abortErrs + lastInfo_.preTotal.abortErrs == 0;
    DrainListing();
    ResultFields r;
    r.errorTextSeen = !errorText_.empty();
    r.errFiles = t.errFiles;
    r.errDirs = t.errDirs;
    r.statusText = status_.statusText();
    r.resultText = status_.resultText();
    r.endTime = platform::LocalCalendar(endFileTime_);
    log_->WriteJobEnd(errorText_, r, listing(), listingLog_, SyncSummary(t, listing(), info_.mode));
    endedHeader_ = log_->Header(false, true);
    resultText_ = BuildResult(r, true);
    engine_.End();
    engine_.ClearErrorText();
    launched_ = false;
  } else if (userCancelled_) {
    // Cancelled while waiting for a run slot: the waiting entry leaves the run table, so the
    // other instances no longer count this job.
    engine_.ReleaseRunSlot();
    status_.SetCancelled();
    log_->PrintLine(status_.statusText());
  }
  log_->EndJob();
  if (hooks_.finished) hooks_.finished();
}

bool JobControl::Resume() {
  if (!active() || opts_.speedLevel > 0) return false;
  opts_.speedLevel = 11;
  if (launched_) ApplySpeed(false);
  if (hooks_.notice) hooks_.notice(std::string(LoadStr(IDS_RESUMED)));
  return true;
}

bool JobControl::Cancel() {
  if (waiting_) {
    loop_->StopTimer(kJobTimer);
    waiting_ = false;
    userCancelled_ = true;
    if (hooks_.transient) hooks_.transient("");
    Finish();
    return true;
  }
  if (!launched_) return false;
  userCancelled_ = true;
  engine_.Resume();
  engine_.Aborting(false);  // the end notification follows
  return true;
}

}  // namespace tvc
