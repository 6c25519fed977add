#include "cmdline/command_line.h"

#include "cmdline/option_matcher.h"
#include "cmdline/source_list.h"
#include "cmdline/usage.h"
#include "path/path_array.h"
#include "platform/fs.h"
#include "platform/path_style.h"
#include "support/format.h"
#include "support/res_str.h"
#include "support/strings.h"

namespace tvc::cmdline {

namespace {

// What an option handler tells the loop.
enum class Step { kNext, kFail, kEnd };

class Parser {
 public:
  Parser(const std::vector<ModeRow>& modes, JobForm* form, OptionFields* opts,
         CommandLineHost* host)
      : modes_(modes), form_(*form), opts_(*opts), host_(host) {}

  ParseResult Run(const std::vector<std::string>& args);

 private:
  struct Option {
    std::string_view name;
    Step (Parser::*handle)(std::string_view value, std::string_view arg);
  };
  static const Option kOptions[];

  // The usage text in interactive run mode 0, else empty: console messages stay short.
  std::string_view UsageForMessage() const {
    return opts_.runMode == 0 ? std::string_view(UsageTextForMessage()) : std::string_view();
  }
  Step Refuse(std::string_view text, uint16_t titleId) {
    host_->ReportMessage(text, LoadStr(titleId));
    return Step::kFail;
  }
  Step NotRecognized(std::string_view arg) {
    std::string text = Fmt(std::string(LoadStr(IDS_NOT_RECOGNIZED)).c_str(),
                           std::string(arg).c_str(), std::string(UsageForMessage()).c_str());
    return Refuse(text, IDS_ILLEGAL_COMMAND);
  }
  Step HandleOption(std::string_view text, std::string_view arg);
  Step End(ParseOutcome o) {
    result_.outcome = o;
    return Step::kEnd;
  }

  // Handlers, in the order of kOptions.
  Step OnHelp(std::string_view, std::string_view) { return End(ParseOutcome::kHelp); }
  Step OnVersion(std::string_view, std::string_view) { return End(ParseOutcome::kVersion); }
  Step OnUpdOnly(std::string_view, std::string_view) {
    opts_.autoClose = 3;
    return End(ParseOutcome::kUpdOnly);
  }
  Step OnCmd(std::string_view v, std::string_view arg) {
    int idx = FindMode(modes_, v);
    if (idx < 0) return NotRecognized(arg);
    form_.modeIndex = idx;
    return Step::kNext;
  }
  Step OnJob(std::string_view v, std::string_view) {
    if (!host_->LoadJob(v, &form_, &opts_)) {
      return Refuse(
          Fmt("%s: %s", std::string(LoadStr(IDS_JOB_NOT_FOUND)).c_str(), std::string(v).c_str()),
          IDS_ILLEGAL_COMMAND);
    }
    jobGiven_ = true;
    return Step::kNext;
  }
  Step OnBufSize(std::string_view v, std::string_view) {
    form_.bufSizeText = v;
    return Step::kNext;
  }
  Step OnFileLog(std::string_view v, std::string_view) {
    if (v.empty() || AsciiCaseEq(v, "TRUE")) {
      opts_.fileLogMode = 1;
    } else if (AsciiCaseEq(v, "FALSE")) {
      opts_.fileLogMode = 0;
    } else {
      opts_.fileLogName = v;
      opts_.fileLogMode = 2;
    }
    return Step::kNext;
  }
  Step OnLogFile(std::string_view v, std::string_view) {
    opts_.logFileName = v;
    return Step::kNext;
  }
  Step OnLog(std::string_view v, std::string_view) {
    opts_.logEnabled = BoolValue(v) != 0;
    return Step::kNext;
  }
  Step OnReparse(std::string_view v, std::string_view) {
    opts_.reparse = static_cast<int>(BoolValue(v));
    return Step::kNext;
  }
  Step OnForceStart(std::string_view v, std::string_view) {
    int64_t n = BoolValue(v);
    opts_.forceStart = static_cast<int>(n);
    if (n > 1) {
      opts_.forceStartLimit = static_cast<int>(n);
      opts_.forceStart = 2;
    }
    return Step::kNext;
  }
  Step OnSkipEmptyDir(std::string_view v, std::string_view) {
    opts_.skipEmptyDir = static_cast<int>(BoolValue(v));
    return Step::kNext;
  }
  Step OnErrorStop(std::string_view v, std::string_view) {
    form_.nonstop = BoolValue(v) == 0;
    return Step::kNext;
  }
  Step OnEstimate(std::string_view v, std::string_view) {
    estimate_ = BoolValue(v) != 0;
    estimateGiven_ = true;
    return Step::kNext;
  }
  Step OnVerify(std::string_view v, std::string_view) {
    form_.verify = BoolValue(v) != 0;
    return Step::kNext;
  }
  Step OnAutoSlow(std::string_view v, std::string_view) {
    opts_.speedLevel = BoolValue(v) != 0 ? 10 : 11;
    return Step::kNext;
  }
  Step OnSpeed(std::string_view v, std::string_view) {
    int64_t level;
    if (AsciiCaseEq(v, "full")) {
      level = 11;
    } else if (AsciiCaseEq(v, "autoslow")) {
      level = 10;
    } else if (AsciiCaseEq(v, "suspend")) {
      level = 0;
    } else {
      if (!v.empty() && v[0] == '=') v.remove_prefix(1);
      if (v.empty()) {
        level = 11;
      } else if (AsciiCaseEq(v, "TRUE")) {
        level = 1;
      } else if (AsciiCaseEq(v, "FALSE")) {
        level = 0;
      } else if (v[0] >= '0' && v[0] <= '9') {
        level = LeadingNumber(v);
      } else {
        level = 11;
      }
    }
    opts_.speedLevel = static_cast<int>(level > 11 ? 11 : level);
    return Step::kNext;
  }
  Step OnLowIo(std::string_view v, std::string_view) {
    opts_.lowIo = static_cast<int>(BoolValue(v));
    return Step::kNext;
  }
  Step OnWipeDel(std::string_view v, std::string_view) {
    form_.wipeDelete = BoolValue(v) != 0;
    return Step::kNext;
  }
  Step OnAcl(std::string_view v, std::string_view) {
    form_.acl = BoolValue(v) != 0;
    return Step::kNext;
  }
  Step OnStream(std::string_view v, std::string_view) {
    form_.stream = BoolValue(v) != 0;
    return Step::kNext;
  }
  Step OnLinkDest(std::string_view v, std::string_view) {
    bool numeric = !v.empty() && ((v[0] >= '0' && v[0] <= '9') ||
                                  (v[0] == '-' && v.size() > 1 && v[1] >= '0' && v[1] <= '9'));
    if (!numeric) {
      opts_.linkDest = AsciiCaseEq(v, "FALSE") ? 0 : 1;
      return Step::kNext;
    }
    int64_t n = LeadingNumber(v);
    if (n == 0 || n == 1) {
      opts_.linkDest = static_cast<int>(n);
    } else if (n >= 300000 && n <= INT32_MAX) {
      opts_.linkHashSize = static_cast<int>(n);
      opts_.linkDest = 1;
    } else {
      return Refuse(LoadStr(IDS_LINKDEST_TOO_SMALL), IDS_ILLEGAL_COMMAND);
    }
    return Step::kNext;
  }
  Step OnRecreate(std::string_view v, std::string_view) {
    opts_.recreate = static_cast<int>(BoolValue(v));
    return Step::kNext;
  }
  Step OnVerifyInfo(std::string_view v, std::string_view) {
    opts_.verifyInfo = static_cast<int>(BoolValue(v));
    return Step::kNext;
  }
  Step ReadList(std::string_view v, bool utf16) {
    if (!ReadSourceList(std::string(v), &sources_, utf16)) {
      return Refuse(Fmt(std::string(LoadStr(IDS_CANT_OPEN)).c_str(), std::string(v).c_str()),
                    IDS_OPTION_ERROR);
    }
    return Step::kNext;
  }
  Step OnSrcFileW(std::string_view v, std::string_view) { return ReadList(v, true); }
  Step OnSrcFile(std::string_view v, std::string_view) { return ReadList(v, false); }
  Step OnIgnored(std::string_view, std::string_view) { return Step::kNext; }
  Step OnAutoClose(std::string_view v, std::string_view) {
    opts_.autoClose = static_cast<int>(BoolValue(v));
    return Step::kNext;
  }
  Step OnForceClose(std::string_view, std::string_view) {
    opts_.autoClose = 2;
    return Step::kNext;
  }
  Step OnNoExec(std::string_view v, std::string_view) {
    noExec_ = BoolValue(v) != 0;
    return Step::kNext;
  }
  Step OnBalloon(std::string_view v, std::string_view) {
    if (BoolValue(v) != 0) {
      opts_.finishNotify |= 1;
    } else {
      opts_.finishNotify &= ~1u;
    }
    return Step::kNext;
  }
  Step OnDiskMode(std::string_view v, std::string_view) {
    opts_.diskMode = AsciiCaseEq(v, "same") ? 1 : AsciiCaseEq(v, "diff") ? 2 : 0;
    return Step::kNext;
  }
  Step OnInclude(std::string_view v, std::string_view) {
    form_.includeText = v;
    filterGiven_ = true;
    return Step::kNext;
  }
  Step OnExclude(std::string_view v, std::string_view) {
    form_.excludeText = v;
    filterGiven_ = true;
    return Step::kNext;
  }
  Step SetExtFilter(std::string* field, std::string_view v) {
    *field = v;
    filterGiven_ = extFilterGiven_ = true;
    return Step::kNext;
  }
  Step OnFromDate(std::string_view v, std::string_view) {
    return SetExtFilter(&form_.fromDateText, v);
  }
  Step OnToDate(std::string_view v, std::string_view) { return SetExtFilter(&form_.toDateText, v); }
  Step OnMinSize(std::string_view v, std::string_view) {
    return SetExtFilter(&form_.minSizeText, v);
  }
  Step OnMaxSize(std::string_view v, std::string_view) {
    return SetExtFilter(&form_.maxSizeText, v);
  }
  Step OnNoConfirmDel(std::string_view v, std::string_view) {
    opts_.noConfirmDel = BoolValue(v) != 0;
    return Step::kNext;
  }
  Step OnNoConfirmStop(std::string_view v, std::string_view) {
    opts_.noConfirmStop = BoolValue(v) != 0;
    return Step::kNext;
  }
  Step OnPostProc(std::string_view v, std::string_view) {
    if (AsciiCaseEq(v, "FALSE")) {
      opts_.finActIndex = -1;
    } else if (int idx = host_->FindFinAct(v); idx >= 0) {
      opts_.finActIndex = idx;
    }
    return Step::kNext;
  }
  Step OnDlsvt(std::string_view v, std::string_view) {
    if (AsciiCaseEq(v, "none")) opts_.dlsvtMode = 0;
    if (AsciiCaseEq(v, "auto")) opts_.dlsvtMode = 1;
    if (AsciiCaseEq(v, "always")) opts_.dlsvtMode = 2;
    return Step::kNext;
  }
  Step OnTimeAllow(std::string_view v, std::string_view) {
    opts_.timeAllowMs = LeadingNumber(v, 10);
    return Step::kNext;
  }
  Step OnUpdated(std::string_view, std::string_view) {
    internalRun_ = true;
    return Step::kNext;
  }
  Step OnSelfInfo(std::string_view, std::string_view) {
    opts_.autoClose = 4;
    return End(ParseOutcome::kSelfInfo);
  }
  Step OnNew(std::string_view, std::string_view arg) {
    // Only the bare option: "--new=x" is not an option of this program.
    return AsciiCaseEq(arg, "--new") ? Step::kNext : NotRecognized(arg);
  }
  Step OnTo(std::string_view v, std::string_view) {
    form_.destText = v;
    toGiven_ = true;
    return Step::kNext;
  }
  Step OnIni(std::string_view, std::string_view) {
    iniGiven_ = true;
    return Step::kNext;
  }

  ParseOutcome FinishSourcesAndDest(const std::vector<std::string>& args, size_t i,
                                    bool optionsEnded);

  const std::vector<ModeRow>& modes_;
  JobForm& form_;
  OptionFields& opts_;
  CommandLineHost* host_;
  ParseResult result_;
  PathArray sources_;
  bool jobGiven_ = false, toGiven_ = false, iniGiven_ = false, internalRun_ = false;
  bool noExec_ = false, estimate_ = false, estimateGiven_ = false;
  bool filterGiven_ = false, extFilterGiven_ = false;
};

// Matching order: the first row whose name matches handles the argument. Names that are
// prefixes of others come later ("logfile=" before "log", "to_date=" before "to=").
const Parser::Option Parser::kOptions[] = {
    {"help", &Parser::OnHelp},
    {"version", &Parser::OnVersion},
    {"upd_only", &Parser::OnUpdOnly},
    {"cmd=", &Parser::OnCmd},
    {"job=", &Parser::OnJob},
    {"bufsize=", &Parser::OnBufSize},
    {"filelog", &Parser::OnFileLog},
    {"logfile=", &Parser::OnLogFile},
    {"log", &Parser::OnLog},
    {"reparse", &Parser::OnReparse},
    {"force_start", &Parser::OnForceStart},
    {"skip_empty_dir", &Parser::OnSkipEmptyDir},
    {"error_stop", &Parser::OnErrorStop},
    {"estimate", &Parser::OnEstimate},
    {"verify", &Parser::OnVerify},
    {"auto_slow", &Parser::OnAutoSlow},
    {"speed=", &Parser::OnSpeed},
    {"low_io", &Parser::OnLowIo},
    {"overwrite_del", &Parser::OnWipeDel},
    {"wipe_del", &Parser::OnWipeDel},
    {"acl", &Parser::OnAcl},
    {"stream", &Parser::OnStream},
    {"linkdest", &Parser::OnLinkDest},
    {"recreate", &Parser::OnRecreate},
    {"verifyinfo", &Parser::OnVerifyInfo},
    {"srcfile_w=", &Parser::OnSrcFileW},
    {"srcfile=", &Parser::OnSrcFile},
    {"open_window", &Parser::OnIgnored},   // window front end only
    {"auto_close", &Parser::OnAutoClose},  // not matched after "--force_close" (see below)
    {"force_close", &Parser::OnForceClose},
    {"no_exec", &Parser::OnNoExec},
    {"balloon", &Parser::OnBalloon},
    {"disk_mode=", &Parser::OnDiskMode},
    {"include=", &Parser::OnInclude},
    {"exclude=", &Parser::OnExclude},
    {"from_date=", &Parser::OnFromDate},
    {"to_date=", &Parser::OnToDate},
    {"min_size=", &Parser::OnMinSize},
    {"max_size=", &Parser::OnMaxSize},
    {"no_confirm_del", &Parser::OnNoConfirmDel},
    {"no_confirm_stop", &Parser::OnNoConfirmStop},
    {"postproc=", &Parser::OnPostProc},
    {"dlsvt=", &Parser::OnDlsvt},
    {"time_allow=", &Parser::OnTimeAllow},
    {"updated", &Parser::OnUpdated},  // report of a self-update: no effect on the job
    {"selfinfo", &Parser::OnSelfInfo},
    {"new", &Parser::OnNew},
    {"to=", &Parser::OnTo},
    {"runas=", &Parser::OnIgnored},         // elevation relaunch of the window front end
    {"tv_shell_ext1", &Parser::OnIgnored},  // shell-extension entry (Windows only)
    {"no_ui", &Parser::OnIgnored},          // handled by PreScanRunMode
    {"ini=", &Parser::OnIni},               // handled when the configuration is read
};

Step Parser::HandleOption(std::string_view text, std::string_view arg) {
  for (const Option& o : kOptions) {
    if (!MatchOption(text, o.name)) continue;
    if (o.handle == &Parser::OnAutoClose && opts_.autoClose == 2) continue;
    return (this->*o.handle)(OptionValue(text, o.name), arg);
  }
  return NotRecognized(arg);
}

ParseResult Parser::Run(const std::vector<std::string>& args) {
  size_t i = 0;
  bool optionsEnded = false;
  for (; i < args.size(); ++i) {
    if (args[i] == "--") {
      optionsEnded = true;
      ++i;
      break;
    }
    auto text = OptionText(args[i]);
    if (!text) break;
    if (MatchOption(*text, "drive_info")) {
      result_.outcome = ParseOutcome::kDriveInfo;
      std::string_view v = OptionValue(*text, "drive_info");
      if (!v.empty()) result_.driveInfoPaths.emplace_back(v);
      for (++i; i < args.size(); ++i) result_.driveInfoPaths.push_back(args[i]);
      return result_;
    }
    Step s = HandleOption(*text, args[i]);
    if (s == Step::kFail) {
      result_.outcome = ParseOutcome::kFailed;
      return result_;
    }
    if (s == Step::kEnd) return result_;
  }
  if (opts_.runMode != 0) opts_.noConfirmDel = opts_.noConfirmStop = true;
  result_.outcome = FinishSourcesAndDest(args, i, optionsEnded);
  return result_;
}

ParseOutcome Parser::FinishSourcesAndDest(const std::vector<std::string>& args, size_t i,
                                          bool optionsEnded) {
  // An "--ini=" given alone, like an internal "--updated" run, names no job of its own.
  bool iniAlone = iniGiven_ && args.size() == 1;
  if (!jobGiven_ && !internalRun_ && !iniAlone) {
    form_.sourceText.clear();
    if (!toGiven_) form_.destText.clear();
  }
  for (; i < args.size() && (optionsEnded || !OptionText(args[i])); ++i) {
    auto abs = platform::AbsolutePath(args[i]);
    sources_.RegisterPath(abs.ok() ? abs.value() : args[i]);
  }
  if (sources_.Num() > 0) form_.sourceText = sources_.GetMultiPath("\r\n", "", false);

  size_t remaining = args.size() - i;
  if (remaining == 1) {
    auto text = OptionText(args[i]);
    if (!text || !MatchOption(*text, "to=")) remaining = 2;  // not a destination: refused below
  }
  if (remaining >= 2) {
    host_->ReportMessage(UsageForMessage().empty() ? "" : UsageText(),
                         LoadStr(IDS_TOO_FEW_MANY_ARGS));
    return ParseOutcome::kFailed;
  }
  if (remaining == 1) {
    std::string value(OptionValue(*OptionText(args[i]), "to="));
    auto abs = platform::AbsolutePath(value);
    std::string dest = abs.ok() ? abs.value() : value;
    // A trailing separator changes what is copied (the source directory itself, not only its
    // contents), so it must survive the normalisation.
    bool wantsSep = !value.empty() && (value.back() == '/' || value.back() == '\\');
    if (wantsSep && !dest.empty() && !platform::IsPathSep(dest.back()) && dest.back() != '\\')
      dest += platform::kPathSep;
    form_.destText = dest;
  }

  if (filterGiven_) {
    if (extFilterGiven_) form_.extendedFilter = true;
    form_.filterEnabled = true;
  }
  form_.estimate = estimateGiven_ ? estimate_ : (opts_.runMode == 0 ? form_.estimate : false);

  int32_t mode = form_.modeIndex >= 0 && form_.modeIndex < static_cast<int>(modes_.size())
                     ? modes_[form_.modeIndex].mode
                     : 0;
  bool needsDest = mode != 7 && mode != 9 && mode != 10;
  bool incomplete = form_.sourceText.empty() || (needsDest && form_.destText.empty());
  if (incomplete || noExec_) {
    if (opts_.runMode >= 3) host_->ReportMessage(UsageText(), "");
    return incomplete ? ParseOutcome::kNoSource : ParseOutcome::kNoExec;
  }
  return ParseOutcome::kStartJob;
}

}  // namespace

int PreScanRunMode(const std::vector<std::string>& args, int current) {
  for (const std::string& a : args) {
    if (a == "--") break;
    auto text = OptionText(a);
    if (!text) break;
    if (MatchOption(*text, "no_ui"))
      current = static_cast<int>(BoolValue(OptionValue(*text, "no_ui")));
  }
  return current;
}

ParseResult ParseCommandLine(const std::vector<std::string>& args,
                             const std::vector<ModeRow>& modes, JobForm* form, OptionFields* opts,
                             CommandLineHost* host) {
  Parser p(modes, form, opts, host);
  return p.Run(args);
}

}  // namespace tvc::cmdline
