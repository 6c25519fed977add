#include "cmdline/option_handlers.h"

#include <cstdint>
#include <string>

#include "cmdline/option_hint.h"
#include "cmdline/option_matcher.h"
#include "cmdline/source_list.h"
#include "cmdline/usage.h"
#include "filter/part_share.h"
#include "support/format.h"
#include "support/res_str.h"
#include "support/strings.h"

namespace tvc::cmdline {

std::string_view ParseState::UsageForMessage() const {
  return opts.runMode == 0 ? std::string_view(UsageTextForMessage()) : std::string_view();
}

OptStep ParseState::Refuse(std::string_view text, uint16_t titleId) {
  host->ReportMessage(text, LoadStr(titleId));
  return OptStep::kFail;
}

// "--to=" with nothing after it (an unset variable in a script) names no destination; taking
// it as the working directory would copy to a place the user never chose.
OptStep ParseState::RefuseEmptyDest() {
  return Refuse(Fmt(std::string(LoadStr(IDS_ILLEGAL_PATH)).c_str(),
                    std::string(LoadStr(IDS_TO_IS_EMPTY)).c_str()),
                IDS_OPTION_ERROR);
}

OptStep ParseState::NotRecognized(std::string_view arg) {
  // In a console run the usage text would bury the message; a hint says what was meant.
  std::string tail = opts.runMode == 0 ? std::string(UsageForMessage()) : UnknownOptionHint(arg);
  std::string text =
      Fmt(std::string(LoadStr(IDS_NOT_RECOGNIZED)).c_str(), std::string(arg).c_str(), tail.c_str());
  return Refuse(text, IDS_ILLEGAL_COMMAND);
}

OptStep ParseState::RefuseValue(std::string_view arg, std::string_view value,
                                std::string_view allowed) {
  std::string name(arg.substr(0, arg.find('=')));
  return Refuse(LoadFmt(IDS_VALUE_NOT_ALLOWED, name.c_str(), std::string(value).c_str(),
                        std::string(allowed).c_str()),
                IDS_OPTION_ERROR);
}

bool ParseState::Switch(std::string_view arg, std::string_view value, int64_t* out) {
  if (!IsSwitchValue(value)) {
    (void)RefuseValue(arg, value, kSwitchWords);
    return false;
  }
  *out = BoolValue(value);
  return true;
}

namespace opt {

namespace {

// A switch value read into an int or a bool field; a value that is not a switch is refused.
OptStep SetSwitch(ParseState& st, std::string_view v, std::string_view arg, int* out) {
  int64_t n = 0;
  if (!st.Switch(arg, v, &n)) return OptStep::kFail;
  *out = static_cast<int>(n);
  return OptStep::kNext;
}
OptStep SetSwitch(ParseState& st, std::string_view v, std::string_view arg, bool* out) {
  int64_t n = 0;
  if (!st.Switch(arg, v, &n)) return OptStep::kFail;
  *out = n != 0;
  return OptStep::kNext;
}

bool AllDigits(std::string_view v) {
  if (v.empty()) return false;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The largest main buffer the engine takes, in MiB (1 GiB).
constexpr int64_t kMaxBufSizeMiB = 1024;

OptStep SetExtFilter(ParseState& st, std::string* field, std::string_view v) {
  *field = v;
  st.filterGiven = st.extFilterGiven = true;
  return OptStep::kNext;
}

OptStep ReadList(ParseState& st, std::string_view v, bool utf16) {
  if (!ReadSourceList(std::string(v), &st.sources, utf16)) {
    return st.Refuse(Fmt(std::string(LoadStr(IDS_CANT_OPEN)).c_str(), std::string(v).c_str()),
                     IDS_OPTION_ERROR);
  }
  return OptStep::kNext;
}

}  // namespace

OptStep OnHelp(ParseState& st, std::string_view, std::string_view) {
  return st.End(ParseOutcome::kHelp);
}

OptStep OnVersion(ParseState& st, std::string_view, std::string_view) {
  return st.End(ParseOutcome::kVersion);
}

OptStep OnDriveInfo(ParseState& st, std::string_view v, std::string_view) {
  // Every argument after this one is a path; the parser loop collects them.
  if (!v.empty()) st.result.driveInfoPaths.emplace_back(v);
  return st.End(ParseOutcome::kDriveInfo);
}

OptStep OnUpdOnly(ParseState& st, std::string_view, std::string_view) {
  st.opts.autoClose = 3;
  return st.End(ParseOutcome::kUpdOnly);
}

OptStep OnCmd(ParseState& st, std::string_view v, std::string_view arg) {
  int idx = FindMode(st.modes, v);
  if (idx < 0) {
    std::string tail =
        st.opts.runMode == 0 ? std::string(st.UsageForMessage()) : CommandHint(st.modes, v);
    return st.Refuse(Fmt(std::string(LoadStr(IDS_NOT_RECOGNIZED)).c_str(), std::string(arg).c_str(),
                         tail.c_str()),
                     IDS_ILLEGAL_COMMAND);
  }
  st.form.modeIndex = idx;
  return OptStep::kNext;
}

OptStep OnJob(ParseState& st, std::string_view v, std::string_view) {
  if (!st.host->LoadJob(v, &st.form, &st.opts)) {
    return st.Refuse(
        Fmt("%s: %s", std::string(LoadStr(IDS_JOB_NOT_FOUND)).c_str(), std::string(v).c_str()),
        IDS_ILLEGAL_COMMAND);
  }
  st.jobGiven = true;
  // A stored job's estimate switch is the user's explicit choice, like "--estimate" given at
  // this place; options after it still override it.
  if (AsciiCaseEq(st.form.jobTitle, v)) {
    st.estimate = st.form.estimate;
    st.estimateGiven = true;
  }
  return OptStep::kNext;
}

OptStep OnBufSize(ParseState& st, std::string_view v, std::string_view arg) {
  // Whether the size suits the job's I/O sizes is checked when the job is composed; here only
  // that it is a size at all.
  if (!AllDigits(v) || v.size() > 6 || LeadingNumber(v, 10) < 1 ||
      LeadingNumber(v, 10) > kMaxBufSizeMiB) {
    return st.RefuseValue(arg, v, LoadStr(IDS_ALLOWED_BUFSIZE));
  }
  st.form.bufSizeText = v;
  return OptStep::kNext;
}

OptStep OnFileLog(ParseState& st, std::string_view v, std::string_view) {
  // The switch words and a file name share one value: "on" and "off" (and their synonyms)
  // are switches, anything else (digits included) names the file.
  if (v.empty() || IsTrueWord(v)) {
    st.opts.fileLogMode = 1;
  } else if (IsFalseWord(v)) {
    st.opts.fileLogMode = 0;
  } else {
    st.opts.fileLogName = v;
    st.opts.fileLogMode = 2;
  }
  st.opts.fileLogRequested = st.opts.fileLogMode != 0;
  return OptStep::kNext;
}

OptStep OnLogFile(ParseState& st, std::string_view v, std::string_view) {
  st.opts.logFileName = v;
  st.opts.logRequested = true;
  return OptStep::kNext;
}

OptStep OnLog(ParseState& st, std::string_view v, std::string_view arg) {
  if (SetSwitch(st, v, arg, &st.opts.logEnabled) == OptStep::kFail) return OptStep::kFail;
  st.opts.logRequested = st.opts.logEnabled;
  return OptStep::kNext;
}

OptStep OnReparse(ParseState& st, std::string_view v, std::string_view arg) {
  return SetSwitch(st, v, arg, &st.opts.reparse);
}

OptStep OnForceStart(ParseState& st, std::string_view v, std::string_view arg) {
  int64_t n = 0;
  if (!st.Switch(arg, v, &n)) return OptStep::kFail;
  if (n < 0 || n > INT32_MAX) return st.RefuseValue(arg, v, LoadStr(IDS_ALLOWED_WAIT));
  st.opts.forceStart = static_cast<int>(n);
  if (n > 1) {
    st.opts.forceStartLimit = static_cast<int>(n);
    st.opts.forceStart = 2;
  }
  return OptStep::kNext;
}

OptStep OnSkipEmptyDir(ParseState& st, std::string_view v, std::string_view arg) {
  return SetSwitch(st, v, arg, &st.opts.skipEmptyDir);
}

OptStep OnErrorStop(ParseState& st, std::string_view v, std::string_view arg) {
  bool stop = false;
  if (SetSwitch(st, v, arg, &stop) == OptStep::kFail) return OptStep::kFail;
  st.form.nonstop = !stop;
  return OptStep::kNext;
}

OptStep OnEstimate(ParseState& st, std::string_view v, std::string_view arg) {
  if (SetSwitch(st, v, arg, &st.estimate) == OptStep::kFail) return OptStep::kFail;
  st.estimateGiven = true;
  return OptStep::kNext;
}

OptStep OnVerify(ParseState& st, std::string_view v, std::string_view arg) {
  return SetSwitch(st, v, arg, &st.form.verify);
}

OptStep OnAutoSlow(ParseState& st, std::string_view v, std::string_view arg) {
  bool on = false;
  if (SetSwitch(st, v, arg, &on) == OptStep::kFail) return OptStep::kFail;
  st.opts.speedLevel = on ? 10 : 11;
  return OptStep::kNext;
}

OptStep OnSpeed(ParseState& st, std::string_view v, std::string_view arg) {
  // Only the documented levels: a level the program does not know (or 0, which would wait for
  // ever without a word) is a mistake, not a request for full speed.
  int level;
  if (AsciiCaseEq(v, "full")) {
    level = 11;
  } else if (AsciiCaseEq(v, "autoslow")) {
    level = 10;
  } else if (AsciiCaseEq(v, "suspend")) {
    level = 0;
  } else if (v.size() == 1 && v[0] >= '1' && v[0] <= '9') {
    level = v[0] - '0';
  } else {
    return st.RefuseValue(arg, v, LoadStr(IDS_ALLOWED_SPEED));
  }
  st.opts.speedLevel = level;
  return OptStep::kNext;
}

OptStep OnLowIo(ParseState& st, std::string_view v, std::string_view arg) {
  return SetSwitch(st, v, arg, &st.opts.lowIo);
}

OptStep OnWipeDel(ParseState& st, std::string_view v, std::string_view arg) {
  return SetSwitch(st, v, arg, &st.form.wipeDelete);
}

OptStep OnAcl(ParseState& st, std::string_view v, std::string_view arg) {
  return SetSwitch(st, v, arg, &st.form.acl);
}

OptStep OnStream(ParseState& st, std::string_view v, std::string_view arg) {
  return SetSwitch(st, v, arg, &st.form.stream);
}

OptStep OnLinkDest(ParseState& st, std::string_view v, std::string_view arg) {
  bool numeric = !v.empty() && ((v[0] >= '0' && v[0] <= '9') ||
                                (v[0] == '-' && v.size() > 1 && v[1] >= '0' && v[1] <= '9'));
  if (!numeric) {
    if (!v.empty() && !IsTrueWord(v) && !IsFalseWord(v)) {
      return st.RefuseValue(arg, v, LoadStr(IDS_ALLOWED_LINKDEST));
    }
    st.opts.linkDest = IsFalseWord(v) ? 0 : 1;
    return OptStep::kNext;
  }
  int64_t n = LeadingNumber(v);
  if (n == 0 || n == 1) {
    st.opts.linkDest = static_cast<int>(n);
  } else if (n >= 300000 && n <= INT32_MAX) {
    st.opts.linkHashSize = static_cast<int>(n);
    st.opts.linkDest = 1;
  } else {
    return st.Refuse(LoadStr(IDS_LINKDEST_TOO_SMALL), IDS_ILLEGAL_COMMAND);
  }
  return OptStep::kNext;
}

OptStep OnRecreate(ParseState& st, std::string_view v, std::string_view arg) {
  return SetSwitch(st, v, arg, &st.opts.recreate);
}

OptStep OnReflink(ParseState& st, std::string_view v, std::string_view arg) {
  return SetSwitch(st, v, arg, &st.opts.reflink);
}

OptStep OnVerifyInfo(ParseState& st, std::string_view v, std::string_view arg) {
  return SetSwitch(st, v, arg, &st.opts.verifyInfo);
}

OptStep OnSrcFileW(ParseState& st, std::string_view v, std::string_view) {
  return ReadList(st, v, true);
}

OptStep OnSrcFile(ParseState& st, std::string_view v, std::string_view) {
  return ReadList(st, v, false);
}

OptStep OnIgnored(ParseState&, std::string_view, std::string_view) {
  return OptStep::kNext;
}

OptStep OnAutoClose(ParseState& st, std::string_view v, std::string_view arg) {
  // After "--force_close" this option is no longer matched: the argument falls through to
  // "not recognized".
  if (st.opts.autoClose == 2) return OptStep::kSkip;
  return SetSwitch(st, v, arg, &st.opts.autoClose);
}

OptStep OnForceClose(ParseState& st, std::string_view, std::string_view) {
  st.opts.autoClose = 2;
  return OptStep::kNext;
}

OptStep OnNoExec(ParseState& st, std::string_view v, std::string_view arg) {
  return SetSwitch(st, v, arg, &st.noExec);
}

OptStep OnListing(ParseState& st, std::string_view v, std::string_view arg) {
  return SetSwitch(st, v, arg, &st.opts.listing);
}

OptStep OnBalloon(ParseState& st, std::string_view v, std::string_view arg) {
  bool on = false;
  if (SetSwitch(st, v, arg, &on) == OptStep::kFail) return OptStep::kFail;
  if (on) {
    st.opts.finishNotify |= 1;
  } else {
    st.opts.finishNotify &= ~1u;
  }
  return OptStep::kNext;
}

OptStep OnDiskMode(ParseState& st, std::string_view v, std::string_view arg) {
  if (!AsciiCaseEq(v, "same") && !AsciiCaseEq(v, "diff") && !AsciiCaseEq(v, "auto")) {
    return st.RefuseValue(arg, v, LoadStr(IDS_ALLOWED_SAME_DISK));
  }
  st.opts.diskMode = AsciiCaseEq(v, "same") ? 1 : AsciiCaseEq(v, "diff") ? 2 : 0;
  return OptStep::kNext;
}

OptStep OnInclude(ParseState& st, std::string_view v, std::string_view) {
  st.form.includeText = v;
  st.filterGiven = true;
  return OptStep::kNext;
}

OptStep OnExclude(ParseState& st, std::string_view v, std::string_view) {
  st.form.excludeText = v;
  st.filterGiven = true;
  return OptStep::kNext;
}

OptStep OnFromDate(ParseState& st, std::string_view v, std::string_view) {
  return SetExtFilter(st, &st.form.fromDateText, v);
}

OptStep OnToDate(ParseState& st, std::string_view v, std::string_view) {
  return SetExtFilter(st, &st.form.toDateText, v);
}

OptStep OnMinSize(ParseState& st, std::string_view v, std::string_view) {
  return SetExtFilter(st, &st.form.minSizeText, v);
}

OptStep OnMaxSize(ParseState& st, std::string_view v, std::string_view) {
  return SetExtFilter(st, &st.form.maxSizeText, v);
}

OptStep OnNoConfirmDel(ParseState& st, std::string_view v, std::string_view arg) {
  return SetSwitch(st, v, arg, &st.opts.noConfirmDel);
}

OptStep OnNoConfirmStop(ParseState& st, std::string_view v, std::string_view arg) {
  return SetSwitch(st, v, arg, &st.opts.noConfirmStop);
}

OptStep OnPostProc(ParseState& st, std::string_view v, std::string_view) {
  if (AsciiCaseEq(v, "FALSE")) {
    st.opts.finActIndex = -1;
  } else if (int idx = st.host->FindFinAct(v); idx >= 0) {
    st.opts.finActIndex = idx;
  } else {
    // A title that matches nothing would silently skip the action the user asked for (a
    // shutdown after a night's copy): refuse it before the job starts.
    return st.Refuse(Fmt(std::string(LoadStr(IDS_FINACT_UNKNOWN)).c_str(), std::string(v).c_str(),
                         st.host->FinActTitles().c_str()),
                     IDS_OPTION_ERROR);
  }
  return OptStep::kNext;
}

OptStep OnDlsvt(ParseState& st, std::string_view v, std::string_view arg) {
  if (!AsciiCaseEq(v, "none") && !AsciiCaseEq(v, "auto") && !AsciiCaseEq(v, "always")) {
    return st.RefuseValue(arg, v, LoadStr(IDS_ALLOWED_NONE_AUTO_ALWAYS));
  }
  if (AsciiCaseEq(v, "none")) st.opts.dlsvtMode = 0;
  if (AsciiCaseEq(v, "auto")) st.opts.dlsvtMode = 1;
  if (AsciiCaseEq(v, "always")) st.opts.dlsvtMode = 2;
  return OptStep::kNext;
}

OptStep OnTimeAllow(ParseState& st, std::string_view v, std::string_view arg) {
  if (!AllDigits(v) || v.size() > 15)
    return st.RefuseValue(arg, v, LoadStr(IDS_ALLOWED_MILLISECONDS));
  st.opts.timeAllowMs = LeadingNumber(v, 10);
  return OptStep::kNext;
}

OptStep OnUpdated(ParseState& st, std::string_view, std::string_view) {
  st.internalRun = true;
  return OptStep::kNext;
}

OptStep OnSelfInfo(ParseState& st, std::string_view, std::string_view) {
  st.opts.autoClose = 4;
  return st.End(ParseOutcome::kSelfInfo);
}

OptStep OnNew(ParseState& st, std::string_view, std::string_view arg) {
  // Only the bare option: "--new=x" is not an option of this program.
  return AsciiCaseEq(arg, "--new") ? OptStep::kNext : st.NotRecognized(arg);
}

OptStep OnTo(ParseState& st, std::string_view v, std::string_view) {
  if (v.empty()) return st.RefuseEmptyDest();
  st.form.destText = v;
  st.toGiven = true;
  return OptStep::kNext;
}

OptStep OnNoUi(ParseState& st, std::string_view v, std::string_view arg) {
  // The run mode itself was taken before the parse; here only its value is checked.
  int64_t n = 0;
  if (!st.Switch(arg, v, &n)) return OptStep::kFail;
  return OptStep::kNext;
}

OptStep OnIni(ParseState& st, std::string_view, std::string_view) {
  st.iniGiven = true;
  return OptStep::kNext;
}

OptStep OnNoProgress(ParseState& st, std::string_view v, std::string_view arg) {
  bool off = false;
  if (SetSwitch(st, v, arg, &off) == OptStep::kFail) return OptStep::kFail;
  st.opts.showProgress = !off;
  return OptStep::kNext;
}

OptStep OnResultJson(ParseState& st, std::string_view v, std::string_view arg) {
  // A result that goes nowhere is a mistake on the command line, not a choice.
  if (v.empty()) return st.NotRecognized(arg);
  st.opts.resultJsonPath = v;
  return OptStep::kNext;
}

OptStep OnPart(ParseState& st, std::string_view v, std::string_view arg) {
  JobPart part;
  if (!ParsePartText(v, &part)) {
    return st.RefuseValue(
        arg, v,
        Fmt("K/N with whole numbers 1 <= K <= N <= %d (the part K of N parts)", kMaxPartCount));
  }
  st.opts.partIndex = part.index;
  st.opts.partCount = part.count;
  st.opts.partGiven = true;
  return OptStep::kNext;
}

OptStep OnSumResults(ParseState& st, std::string_view v, std::string_view) {
  // Every argument after this one is a result file; the parser loop collects them.
  if (!v.empty()) st.result.sumResultPaths.emplace_back(v);
  return st.End(ParseOutcome::kSumResults);
}

}  // namespace opt

}  // namespace tvc::cmdline
