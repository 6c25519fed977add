#include "app/finish_action.h"

#include "app/web_hook_body.h"
#include "log/console.h"
#include "platform/error.h"
#include "platform/http.h"
#include "support/format.h"
#include "support/res_str.h"

namespace tvc {

namespace {

// "(No such file or directory2)": the system's text followed by its number, as every
// message of the program shows a system error.
std::string SystemError(const Status& st) {
  return "(" + platform::ErrorText(st.code()) + std::to_string(st.code()) + ")";
}

// The countdown's two lines side by side: a terminal line can only be replaced as a whole.
std::string OneLine(std::string text) {
  for (size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.replace(pos, 2, " ");
  return text;
}

const std::string& PowerSetting(const ConfigSettings& cfg, uint32_t flags) {
  if (flags & FA_STANDBY) return cfg.standbyCmd;
  if (flags & FA_HIBERNATE) return cfg.hibernateCmd;
  return cfg.shutdownCmd;
}

}  // namespace

FinishActionRunner::FinishActionRunner(EventLoop* loop, const ConfigSettings* cfg, Hooks hooks)
    : loop_(loop), cfg_(cfg), hooks_(std::move(hooks)) {}

FinishActionRunner::~FinishActionRunner() {
  hookAbort_ = true;
  if (hookThread_.running()) hookThread_.Join(-1);
}

void FinishActionRunner::Run(const FinAct& action, JobOutcome outcome, std::function<void()> done) {
  action_ = action;
  outcome_ = std::move(outcome);
  done_ = std::move(done);
  bool hookConfigured = !cfg_->hookUrl.empty() && !cfg_->hookPost.empty();
  steps_ = SelectFinishSteps(action_, outcome_.hasErrors, hookConfigured);
  commands_.clear();
  if (steps_.commands) commands_ = SplitFinActCommands(action_.cmd);
  nextCommand_ = 0;
  hookAbort_ = false;
  phase_ = Phase::kSound;
  Advance();
}

bool FinishActionRunner::Cancel() {
  if (phase_ == Phase::kIdle) return false;
  hookAbort_ = true;
  if (phase_ == Phase::kPower && hooks_.transient) hooks_.transient("");
  Finish();
  return true;
}

void FinishActionRunner::Advance() {
  // Each step either finishes at once (false: go on) or starts something to wait for (true:
  // the poll calls Advance again when it is over). The phase names the step to run next.
  while (phase_ != Phase::kIdle) {
    bool waits = false;
    switch (phase_) {
      case Phase::kSound:
        phase_ = Phase::kCommands;
        waits = steps_.sound && StepSound();
        break;
      case Phase::kCommands:
        waits = StepCommands();
        if (!waits) phase_ = Phase::kHook;
        break;
      case Phase::kHook:
        phase_ = Phase::kCountdown;
        waits = steps_.hook && StepHook();
        break;
      case Phase::kCountdown:
        phase_ = Phase::kPower;
        waits = steps_.power && action_.shutdownTime > 0 && StepCountdown();
        break;
      case Phase::kPower:
        phase_ = Phase::kDone;
        waits = steps_.power && StepPower();
        break;
      case Phase::kDone:
      case Phase::kIdle:
        Finish();
        return;
    }
    if (waits) return;
  }
}

void FinishActionRunner::Finish() {
  loop_->StopTimer(kTimerId);
  phase_ = Phase::kIdle;
  if (auto done = std::move(done_)) done();
}

void FinishActionRunner::PollThen(uint32_t periodMs, std::function<bool()> finished) {
  loop_->StartTimer(kTimerId, periodMs, [this, finished = std::move(finished)] {
    if (!finished()) return;
    loop_->StopTimer(kTimerId);
    Advance();
  });
}

bool FinishActionRunner::Spawn(const std::vector<std::string>& argv, std::string_view what) {
  auto child = platform::SpawnProcess(argv);
  if (!child.ok()) {
    ReportStartFailure(argv, child.status(), what);
    return false;
  }
  child_ = std::move(child.value());
  return true;
}

void FinishActionRunner::ReportStartFailure(const std::vector<std::string>& argv, const Status& st,
                                            std::string_view what) {
  if (!hooks_.report) return;
  hooks_.report(LoadFmt(IDS_FINACT_CANT_START, std::string(what).c_str(),
                        argv.empty() ? "" : argv[0].c_str(), SystemError(st).c_str()));
}

bool FinishActionRunner::WaitForChild(std::string_view what, bool reportStatus) {
  PollThen(kPollMs, [this, what = std::string(what), reportStatus] {
    if (!child_.Wait(0)) return false;
    if (reportStatus && child_.exitStatus() != 0 && hooks_.report) {
      hooks_.report(LoadFmt(IDS_FINACT_EXIT_STATUS, what.c_str(), child_.exitStatus()));
    }
    return true;
  });
  return true;
}

bool FinishActionRunner::StepSound() {
  // The setting lists players to try in turn; the first that exists plays the file.
  for (std::vector<std::string> argv : SplitFinActCommands(cfg_->soundPlayer)) {
    argv.push_back(action_.sound);
    auto child = platform::SpawnProcess(argv);
    if (!child.ok() && platform::IsProgramNotFound(child.status())) continue;
    if (!child.ok()) {
      ReportStartFailure(argv, child.status(), LoadStr(IDS_FINACT_SOUND_PLAYER));
      return false;
    }
    child_ = std::move(child.value());
    // A sound that is still playing when the program closes plays on by itself; only a
    // program that closes right away waits, so that the sound is heard before it returns.
    return outcome_.closeNow && WaitForChild(LoadStr(IDS_FINACT_SOUND_PLAYER), false);
  }
  if (hooks_.report) hooks_.report(LoadFmt(IDS_FINACT_NO_PLAYER, cfg_->soundPlayer.c_str()));
  return false;
}

bool FinishActionRunner::StepCommands() {
  while (nextCommand_ < commands_.size()) {
    const std::vector<std::string>& argv = commands_[nextCommand_++];
    if (Spawn(argv, "command") && (action_.flags & FA_WAIT_CMD))
      return WaitForChild("command", false);
  }
  return false;
}

bool FinishActionRunner::StepHook() {
  std::string body = ExpandHookTemplate(
      cfg_->hookPost, JsonEscape(HookLogText(outcome_.header, outcome_.errorText, outcome_.result)),
      JsonEscape(cfg_->hookIcon));
  // The body may be traced; the URL never is.
  Trace("post=%s\n", body.c_str());
  platform::HttpPostRequest req;
  req.url = cfg_->hookUrl;
  req.contentType = "application/json";
  req.body = std::move(body);
  req.timeoutSeconds = cfg_->hookTimeout;
  req.abort = &hookAbort_;
  hookError_.clear();
  Status started = hookThread_.Start([this, req = std::move(req)] {
    platform::HttpPostResult r = platform::HttpPost(req);
    if (!r.responded) {
      hookError_ = "(" + r.error + ")";
    } else if (r.status < 200 || r.status > 299) {
      hookError_ = "(HTTP status " + std::to_string(r.status) + ")";
    }
  });
  if (!started.ok()) {
    if (hooks_.report)
      hooks_.report(LoadFmt(IDS_FINACT_HOOK_NO_THREAD, SystemError(started).c_str()));
    return false;
  }
  PollThen(kPollMs, [this] {
    if (!hookThread_.Join(0)) return false;
    if (!hookError_.empty() && hooks_.report)
      hooks_.report(LoadFmt(IDS_FINACT_HOOK_FAILED, hookError_.c_str()));
    return true;
  });
  return true;
}

bool FinishActionRunner::StepCountdown() {
  secondsLeft_ = action_.shutdownTime;
  bool others = hooks_.othersRunning && hooks_.othersRunning();
  if (hooks_.transient)
    hooks_.transient(OneLine(CountdownText(action_.flags, secondsLeft_, others)));
  PollThen(kCountdownMs, [this] {
    // While another instance runs or waits, the grace time starts again: the machine must
    // not go to sleep under a job that is still working.
    bool othersNow = hooks_.othersRunning && hooks_.othersRunning();
    secondsLeft_ = othersNow ? action_.shutdownTime : secondsLeft_ - 1;
    if (secondsLeft_ <= 0) {
      if (hooks_.transient) hooks_.transient("");
      return true;
    }
    if (hooks_.transient)
      hooks_.transient(OneLine(CountdownText(action_.flags, secondsLeft_, othersNow)));
    return false;
  });
  return true;
}

bool FinishActionRunner::StepPower() {
  const std::string& setting = PowerSetting(*cfg_, action_.flags);
  std::vector<std::string> argv = PowerCommandArgv(setting, (action_.flags & FA_FORCE) != 0);
  if (argv.empty() || argv[0].empty()) {
    if (hooks_.report) hooks_.report(std::string(LoadStr(IDS_FINACT_NO_POWER_CMD)));
    return false;
  }
  return Spawn(argv, LoadStr(IDS_FINACT_POWER_COMMAND)) &&
         WaitForChild(LoadStr(IDS_FINACT_POWER_COMMAND), true);
}

}  // namespace tvc
