#include "app/job_control.h"

#include <cstdio>

#include "platform/fs.h"
#include "platform/path_style.h"
#include "platform/time.h"
#include "support/format.h"

namespace tvc {

namespace {

constexpr int kJobTimer = 100;
constexpr uint32_t kRunPeriodMs = 250;
constexpr uint32_t kWaitPeriodMs = 500;
// Per-file records are written out once this much has collected (and at the end).
constexpr size_t kListingFlushBytes = 524288;

// Engine wait values of the speed levels 1..9.
constexpr uint32_t kLevelWait[] = {95, 90, 80, 70, 55, 40, 30, 20, 10};

}  // namespace

JobControl::JobControl(EventLoop* loop, const ConfigStore* cfg, Hooks hooks)
    : loop_(loop), cfg_(cfg), hooks_(std::move(hooks)) {}

bool JobControl::Register(const std::vector<std::string>& sources, const std::string& dest,
                          Info* info) {
  jobSucceeded_ = true;
  userCancelled_ = false;
  finished_ = false;
  errorTextSeen_ = 0;
  bool ok = engine_.RegisterInfo(sources, {dest}, info);
  info_ = *info;
  if (!ok) {
    TakeErrorText();
    jobSucceeded_ = false;
  }
  return ok;
}

bool JobControl::RunWhenAllowed(const cmdline::OptionFields& opts) {
  opts_ = opts;
  int maxRun = opts.forceStartLimit ? opts.forceStartLimit : cfg_->maxRunNum;
  ShareStat stat;
  if (engine_.RegisterProc(info_.cpuAffinity, maxRun, opts.forceStart, &stat) ||
      opts.forceStart == 1)
    return Launch();
  // Another instance uses one of this job's disks, or the limit of running jobs is reached:
  // ask again every 500 ms.
  waiting_ = true;
  if (hooks_.transient) hooks_.transient("Waiting for other tarvo...");
  loop_->StartTimer(kJobTimer, kWaitPeriodMs, [this, maxRun] {
    if (!waiting_) return;
    if (engine_.RegisterProc(info_.cpuAffinity, maxRun, opts_.forceStart, nullptr)) {
      loop_->StopTimer(kJobTimer);
      waiting_ = false;
      if (hooks_.transient) hooks_.transient("");
      if (!Launch()) {
        jobSucceeded_ = false;
        if (hooks_.finished) hooks_.finished();
      }
    }
  });
  return true;
}

bool JobControl::Launch() {
  OpenFileLog();
  if (!engine_.Start(nullptr)) {
    TakeErrorText();
    jobSucceeded_ = false;
    return false;
  }
  launched_ = true;
  tick_ = 0;
  loop_->StartTimer(kJobTimer, kRunPeriodMs, [this] { OnTick(); });
  ApplySpeed(false);
  return true;
}

void JobControl::ApplySpeed(bool /*periodic*/) {
  int level = opts_.speedLevel;
  uint32_t wait;
  if (level >= 11)
    wait = 0;
  else if (level <= 0)
    wait = kWaitLvHold;
  else if (level == 10)
    wait = static_cast<uint32_t>(cfg_->waitLv > 0 ? cfg_->waitLv : 1);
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
  if (engine_.ListingSize() > kListingFlushBytes) FlushFileLog();
}

void JobControl::OpenFileLog() {
  fileLogName_.clear();
  if (opts_.fileLogMode == 0 || (info_.flags & LISTING_ONLY)) return;
  std::string dir = platform::AppendPath(cfg_->logDir(), "Log");
  if (opts_.fileLogMode == 2 && !opts_.fileLogName.empty()) {
    std::string name = opts_.fileLogName;
    if (!platform::HasDirPart(name)) {
      (void)platform::MakeDirectories(dir);
      name = platform::AppendPath(dir, name);
    }
    if (platform::AppendToFile(name, "").ok()) fileLogName_ = name;
    return;
  }
  (void)platform::MakeDirectories(dir);
  platform::CalendarTime t = platform::LocalNow();
  for (int i = 0; i < 100; ++i) {
    char name[64];
    snprintf(name, sizeof name, "%04d%02d%02d-%02d%02d%02d-%d.log", t.year, t.month, t.day, t.hour,
             t.minute, t.second, i);
    std::string path = platform::AppendPath(dir, name);
    if (platform::AppendToFile(path, "", true).ok()) {
      fileLogName_ = path;
      return;
    }
  }
}

void JobControl::FlushFileLog() {
  std::string lines;
  engine_.TakeListing(&lines);
  if (lines.empty() || fileLogName_.empty()) return;
  if (!platform::AppendToFile(fileLogName_, lines).ok()) {
    if (hooks_.report) hooks_.report("Can't write the file log: " + fileLogName_);
    fileLogName_.clear();
  }
}

void JobControl::OnListingFull() {
  FlushFileLog();
}

void JobControl::TakeErrorText() {
  std::string text;
  errorTextSeen_ = engine_.CopyErrorText(errorTextSeen_, &text);
  if (!text.empty() && hooks_.report) {
    // The lines end in CR LF; the report adds its own line end.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    hooks_.report(text);
  }
}

void JobControl::OnEnd() {
  if (!finished_) Finish();
}

void JobControl::Finish() {
  finished_ = true;
  loop_->StopTimer(kJobTimer);
  if (launched_) {
    TransInfo ti;
    engine_.GetTransInfo(&ti, true);
    const TotalTrans& t = ti.total;
    jobSucceeded_ = t.errFiles == 0 && t.errDirs == 0 && t.abortErrs + ti.preTotal.abortErrs == 0;
    FlushFileLog();
    TakeErrorText();
    engine_.End();
    engine_.ClearErrorText();
    launched_ = false;
    if (hooks_.print) {
      hooks_.print("Result : (ErrFiles : " + CommaNum(t.errFiles) +
                   " / ErrDirs : " + CommaNum(t.errDirs) + ")\r\n");
    }
  }
  if (hooks_.finished) hooks_.finished();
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
