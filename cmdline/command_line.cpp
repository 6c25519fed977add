#include "cmdline/command_line.h"

#include "cmdline/option_hint.h"
#include "cmdline/option_matcher.h"
#include "cmdline/option_table.h"
#include "cmdline/parse_state.h"
#include "cmdline/usage.h"
#include "platform/fs.h"
#include "platform/path_style.h"
#include "support/res_str.h"

namespace tvc::cmdline {

namespace {

constexpr int32_t kTestMode = 11;  // the engine mode of the "test" command

OptStep HandleOption(ParseState& st, std::string_view text, std::string_view arg) {
  for (const OptionRow& row : OptionTable()) {
    if (!MatchOption(text, row.name)) continue;
    OptStep step = row.handle(st, OptionValue(text, row.name), arg);
    if (step != OptStep::kSkip) return step;
  }
  return st.NotRecognized(arg);
}

ParseOutcome FinishSourcesAndDest(ParseState& st, const std::vector<std::string>& args, size_t i,
                                  bool optionsEnded);

// An argument that looks like a short option ("-v", "-") but is none: taken as a path it would
// copy something the user never named.
bool LooksLikeShortOption(std::string_view arg) {
  return !arg.empty() && arg[0] == '-' && !OptionText(arg);
}

// The row of a single-dash alias such as "-h"; null for any other argument (which may be a
// path: only the aliases in the table are taken from the single-dash space).
const OptionRow* ShortAlias(std::string_view arg) {
  if (arg.size() != 2 || arg[0] != '-' || arg[1] == '-') return nullptr;
  return FindShortOption(arg[1]);
}

ParseResult Run(ParseState& st, const std::vector<std::string>& args) {
  size_t i = 0;
  bool optionsEnded = false;
  for (; i < args.size(); ++i) {
    if (args[i] == "--") {
      optionsEnded = true;
      ++i;
      break;
    }
    OptStep s;
    if (const OptionRow* alias = ShortAlias(args[i])) {
      s = alias->handle(st, "", args[i]);
    } else if (auto text = OptionText(args[i])) {
      s = HandleOption(st, *text, args[i]);
    } else if (LooksLikeShortOption(args[i])) {
      s = st.NotRecognized(args[i]);
    } else {
      break;
    }
    if (s == OptStep::kFail) {
      st.result.outcome = ParseOutcome::kFailed;
      return st.result;
    }
    if (s == OptStep::kEnd) {
      // "--drive_info" takes every argument after it as a path.
      if (st.result.outcome == ParseOutcome::kDriveInfo) {
        for (++i; i < args.size(); ++i) st.result.driveInfoPaths.push_back(args[i]);
      }
      if (st.result.outcome == ParseOutcome::kSumResults) {
        for (++i; i < args.size(); ++i) st.result.sumResultPaths.push_back(args[i]);
      }
      return st.result;
    }
  }
  if (st.opts.runMode != 0) st.opts.noConfirmDel = st.opts.noConfirmStop = true;
  st.result.outcome = FinishSourcesAndDest(st, args, i, optionsEnded);
  return st.result;
}

ParseOutcome FinishSourcesAndDest(ParseState& st, const std::vector<std::string>& args, size_t i,
                                  bool optionsEnded) {
  // An "--ini=" given alone, like an internal "--updated" run, names no job of its own.
  bool iniAlone = st.iniGiven && args.size() == 1;
  if (!st.jobGiven && !st.internalRun && !iniAlone) {
    st.form.sourceText.clear();
    st.form.sources.clear();
    if (!st.toGiven) st.form.destText.clear();
  }
  int32_t mode = st.form.modeIndex >= 0 && st.form.modeIndex < static_cast<int>(st.modes.size())
                     ? st.modes[st.form.modeIndex].mode
                     : 0;
  for (; i < args.size() && (optionsEnded || !OptionText(args[i])); ++i) {
    if (!optionsEnded && LooksLikeShortOption(args[i])) {
      (void)st.NotRecognized(args[i]);
      return ParseOutcome::kFailed;
    }
    // The test command's "source" is its test plan ("w=1M,2,3"), not a path.
    auto abs = platform::AbsolutePath(args[i]);
    bool keep = mode == kTestMode || !abs.ok();
    st.sources.RegisterPath(keep ? args[i] : abs.value());
  }
  if (st.sources.Num() > 0) {
    st.form.sourceText = st.sources.GetMultiPath("\r\n", "", false);
    st.form.sources.clear();
    for (int k = 0; k < st.sources.Num(); ++k) st.form.sources.emplace_back(st.sources.Path(k));
  }

  size_t remaining = args.size() - i;
  if (remaining == 1) {
    auto text = OptionText(args[i]);
    if (!text || !MatchOption(*text, "to=")) remaining = 2;  // not a destination: refused below
  }
  if (remaining >= 2) {
    std::string reason = st.opts.runMode == 0
                             ? UsageText()
                             : TrailingArgumentReason(std::vector<std::string>(
                                   args.begin() + static_cast<std::ptrdiff_t>(i), args.end()));
    st.host->ReportMessage(reason, LoadStr(IDS_TOO_FEW_MANY_ARGS));
    return ParseOutcome::kFailed;
  }
  if (remaining == 1) {
    std::string value(OptionValue(*OptionText(args[i]), "to="));
    if (value.empty()) {
      (void)st.RefuseEmptyDest();
      return ParseOutcome::kFailed;
    }
    auto abs = platform::AbsolutePath(value);
    std::string dest = abs.ok() ? abs.value() : value;
    // A trailing separator changes what is copied (the source directory itself, not only its
    // contents), so it must survive the normalisation.
    bool wantsSep = !value.empty() && (value.back() == '/' || value.back() == '\\');
    if (wantsSep && !dest.empty() && !platform::IsPathSep(dest.back()) && dest.back() != '\\')
      dest += platform::kPathSep;
    st.form.destText = dest;
  }

  if (st.filterGiven) {
    if (st.extFilterGiven) st.form.extendedFilter = true;
    st.form.filterEnabled = true;
  }
  st.form.estimate =
      st.estimateGiven ? st.estimate : (st.opts.runMode == 0 ? st.form.estimate : false);

  bool needsDest = mode != 7 && mode != 9 && mode != 10;
  bool incomplete = st.form.sourceText.empty() || (needsDest && st.form.destText.empty());
  if (incomplete || st.noExec) {
    // What is missing comes first: the usage alone leaves the user to guess.
    std::string missing;
    if (st.form.sourceText.empty()) {
      missing = std::string(LoadStr(IDS_NO_SOURCE_GIVEN)) + "\r\n";
    } else if (incomplete) {
      missing = std::string(LoadStr(IDS_NO_DEST_GIVEN)) + "\r\n";
    }
    if (st.opts.runMode >= 3) st.host->ReportMessage(missing + UsageText(), "");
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

std::string PreScanResultJson(const std::vector<std::string>& args) {
  std::string path;
  for (const std::string& a : args) {
    if (a == "--") break;
    auto text = OptionText(a);
    if (!text) break;
    if (MatchOption(*text, "result_json=")) path = OptionValue(*text, "result_json=");
  }
  return path;
}

ParseResult ParseCommandLine(const std::vector<std::string>& args,
                             const std::vector<ModeRow>& modes, JobForm* form, OptionFields* opts,
                             CommandLineHost* host) {
  ParseState st(modes, form, opts, host);
  return Run(st, args);
}

}  // namespace tvc::cmdline
